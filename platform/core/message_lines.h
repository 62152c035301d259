// A stream for the lines a program writes about its work (notes, drives
// that cannot be used, directories not read in full), whoever writes them:
// each line reaches `target` begun with the program's name, as "zorvi: ",
// unless it already begins so, and with any control byte or stray byte
// escaped (core/escaped_text.h), so that a name inside it can neither break
// the line nor act on the terminal.
//
//     plat::MessageLines messages(std::cerr, "zorvi: ");
//     drives.set_error_stream(&messages);
//     messages << "C:\\X\\ (/x) not read in full" << std::endl;   // zorvi: C:\X\ (/x) not read in full
//
// A line goes on at its line end; an unfinished last line goes when the
// stream ends.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace plat {

class MessageLines : public std::ostream {
public:
    MessageLines(std::ostream& target, std::string prefix);
    ~MessageLines() override;
    MessageLines(const MessageLines&) = delete;
    MessageLines& operator=(const MessageLines&) = delete;

private:
    class Lines : public std::streambuf {
    public:
        Lines(std::ostream& target, std::string prefix) : target_(target), prefix_(std::move(prefix)) {}
        void finish();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

    private:
        void put(char c);
        std::ostream& target_;
        std::string prefix_;
        std::string line_;
    };
    Lines lines_;
};

}  // namespace plat
