#include "viewer/textfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/halt.h"
#include "viewer/screen.h"

namespace tavrin {
namespace {

constexpr std::string_view MARK = "\xAF\xAF\xCD\xCD\xAF";   // »»══»
constexpr uint8_t CTRLZ = 0x1A;

// Reads a text file byte by byte through a buffer; the end of the text is
// the end of the file or its first Ctrl-Z.
class TextReader {
public:
    explicit TextReader(int fd) : fd_(fd) {}
    bool at_end() { return peek() < 0; }
    int peek() {
        if (pos_ == len_ && !done_) fill();
        if (pos_ == len_) return -1;
        return buf_[pos_] == CTRLZ ? -1 : buf_[pos_];
    }
    void skip() { ++pos_; }

private:
    void fill() {
        ssize_t n;
        do n = ::read(fd_, buf_, sizeof buf_);
        while (n < 0 && errno == EINTR);
        if (n < 0) plat::runtime_error_errno(errno);
        pos_ = 0;
        len_ = static_cast<size_t>(n);
        if (n == 0) done_ = true;
    }

    int fd_;
    uint8_t buf_[4096];
    size_t pos_ = 0, len_ = 0;
    bool done_ = false;
};

// One text line: its first 79 characters; the rest up to the line end is skipped.
std::string read_line(TextReader& in) {
    std::string line;
    int c;
    while ((c = in.peek()) >= 0 && c != '\r' && c != '\n') {
        if (line.size() < size_t(TXTWIDTH)) line += static_cast<char>(c);
        in.skip();
    }
    if (c == '\r') {
        in.skip();
        if (in.peek() == '\n') in.skip();
    } else if (c == '\n') {
        in.skip();
    }
    return line;
}

void close_checked(int fd) {
    if (::close(fd) != 0) plat::runtime_error_errno(errno);
}

}  // namespace

bool FILEOF(std::string_view PATHNAME) {
    if (PATHNAME.empty()) return false;
    int fd = ::open(std::string(PATHNAME).c_str(), O_RDWR);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void DUMPTEXT(VIEWER& S) {
    DISPLAYSTATUS(S, " " + std::string(MARK) + " Dumping Text To: " + S.TMPPATH);
    std::string BAKPATH = (S.TMPNAME + ".BAK").substr(0, 79);
    if (FILEOF(BAKPATH) && ::unlink(BAKPATH.c_str()) != 0) plat::runtime_error_errno(errno);
    if (FILEOF(S.TMPPATH) && ::rename(S.TMPPATH.c_str(), BAKPATH.c_str()) != 0)
        plat::runtime_error_errno(errno);
    int fd = ::open(S.TMPPATH.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        DISPLAYERROR(S, " " + std::string(MARK) + " Error: Unable to open: " + S.TMPPATH);
        return;
    }
    std::string text;
    for (int k = 0; k <= S.MAXENT; ++k) {
        S.KEX = static_cast<int16_t>(k);
        text += S.TXTLINE(k);
        text += "\r\n";
    }
    plat::write_fully_or_stop(fd, text.data(), text.size());
    close_checked(fd);
}

void LOADTEXT(VIEWER& S) {
    DISPLAYSTATUS(S, " " + std::string(MARK) + " Loading Text From: " + S.TMPPATH);
    int fd = ::open(S.TMPPATH.c_str(), O_RDONLY);
    // A directory opens on Linux but cannot be read as text: it is no file.
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        DISPLAYERROR(S, " " + std::string(MARK) + " File Not Found: " + S.TMPPATH +
                            ", Press \"ENTER\".");
        S.KBKEY = ENTK;
        return;
    }
    TextReader in(fd);
    int kex = -1;
    while (!in.at_end() && kex < TXTLINES - 1) {
        ++kex;
        S.TXTEQU[kex].assign(read_line(in));
    }
    if (!in.at_end())
        DISPLAYERROR(S, " " + std::string(MARK) + " Warning: Text may be lost!  Press \"ENTER\".");
    close_checked(fd);
    while (kex < BODYROWS) S.TXTEQU[++kex].LEN = 0;
    S.MAXENT = kex;
    S.KEX = static_cast<int16_t>(kex);
    // The lines up to the next multiple of 23 are emptied too, unshown and
    // uncounted: they only reach the program file.
    while (kex % BODYROWS != 0) S.TXTEQU[++kex].LEN = 0;
    S.UPDATED = true;
}

}  // namespace tavrin
