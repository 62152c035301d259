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
    // The progress goes to the terminal, so a redirected standard output
    // carries nothing but the report. Declared after the console: it paints
    // the final picture when it goes.
    std::unique_ptr<plat::Display> display = plat::open_tty_display();
    con.attach(display.get());
    plat::Dos dos(plat::DriveTable::from_environment(), clock, plat::Args(argc, argv));
    zorvi::MapperState st(con, dos);
    st.stdout_was_closed = closed_fds & (1u << STDOUT_FILENO);
    return zorvi::MAPPERMAIN(st);
}
