#include <csignal>
#include <iostream>
#include <unistd.h>

#include "mapper/driver.h"
#include "mapper/state.h"
#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/fileio.h"
#include "platform/halt.h"
#include "platform/held_errors.h"
#include "platform/screen_text.h"
#include "platform/tty_display.h"

int main(int argc, char** argv) {
    // Before anything else is opened: the terminal or a report must never
    // land on a standard descriptor the caller closed.
    const unsigned closed_fds = plat::reopen_closed_standard_fds();
    std::string clock_error;
    plat::Clock clock = plat::Clock::from_environment(clock_error);
    if (!clock_error.empty()) {
        std::cerr << "zorvi: " << clock_error << std::endl;
        return 1;
    }
    plat::install_break_handler();
    // A reader that goes away must not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    plat::Console con;
    con.set_break_check(true);
    // Messages wait for the final picture when they would land inside it.
    // Declared before the display, so it writes them after the display's end.
    plat::HeldErrors held_errors;
    // The progress goes to the terminal, so a redirected standard output
    // carries nothing but the report. Declared after the console: it paints
    // the final picture when it goes. Without a usable terminal the last
    // screen is written as plain text instead.
    std::unique_ptr<plat::TtyDisplay> tty = plat::open_tty_display();
    std::unique_ptr<plat::TextScreenDisplay> text_screen;
    if (tty) {
        con.attach(tty.get());
        if (tty->shares_terminal_with(STDERR_FILENO)) held_errors.hold();
    } else {
        text_screen = std::make_unique<plat::TextScreenDisplay>(plat::locale_is_utf8());
        con.attach(text_screen.get());
    }
    plat::Dos dos(plat::DriveTable::from_environment(), clock, plat::Args(argc, argv));
    zorvi::MapperState st(con, dos);
    st.stdout_was_closed = closed_fds & (1u << STDOUT_FILENO);
    st.tty = tty.get();
    st.text_screen = text_screen.get();
    return zorvi::MAPPERMAIN(st);
}
