// The console model as plain text, for places that cannot be drawn on: no
// usable terminal, or a terminal that was handed to other output.
//
// TextScreenDisplay draws nothing while the program runs; its flush (from a
// halt hook, or at its end) writes the final screen once, as plain text, to
// the descriptor chosen by then:
//     plat::TextScreenDisplay text(plat::locale_is_utf8());
//     con.attach(&text);
//     text.set_fd(STDERR_FILENO);   // the run's last screen goes here
//     ...                           // the program runs; at the end the text is written
#pragma once

#include <string>

#include "console/console.h"

namespace plat {

// Rows 1 to the last that holds a character other than a space, each
// without its trailing spaces and ended by LF; code page 437 as UTF-8 when
// `utf8`, else as ASCII stand-ins. Empty for a blank screen.
std::string screen_as_text(const Console& con, bool utf8);

// Whether the locale's character set (LC_CTYPE) is UTF-8, asked without
// touching the program's own locale.
bool locale_is_utf8();

class TextScreenDisplay final : public Display {
public:
    explicit TextScreenDisplay(bool utf8);
    ~TextScreenDisplay() override;
    TextScreenDisplay(const TextScreenDisplay&) = delete;
    TextScreenDisplay& operator=(const TextScreenDisplay&) = delete;

    // Where the final screen goes; -1 (the start) writes nothing.
    void set_fd(int fd) { fd_ = fd; }

    void changed(const Console& con) override { con_ = &con; }
    void flush(const Console& con) override;

private:
    bool utf8_;
    int fd_ = -1;
    int hook_;
    bool written_ = false;
    const Console* con_ = nullptr;
};

}  // namespace plat
