// Holds back what the program writes to std::cerr while a display draws on
// the terminal that standard error also goes to, so that no message lands
// inside the picture; the messages follow the final picture.
//
// Construct it before the display: at its end, and in a halt (its hook runs
// after those registered later), it writes what it held to standard error.
//     plat::HeldErrors held;
//     auto display = plat::open_tty_display();
//     if (display && display->shares_terminal_with(STDERR_FILENO)) held.hold();
#pragma once

#include <sstream>
#include <streambuf>

namespace plat {

class HeldErrors {
public:
    HeldErrors();
    ~HeldErrors();
    HeldErrors(const HeldErrors&) = delete;
    HeldErrors& operator=(const HeldErrors&) = delete;

    void hold();      // from now on std::cerr is kept back
    void release();   // writes what was kept and lets std::cerr through again

private:
    std::stringbuf held_;
    std::streambuf* saved_ = nullptr;
    int hook_;
};

}  // namespace plat
