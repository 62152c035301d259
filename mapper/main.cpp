#include <iostream>
#include <malloc.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "driver.h"
#include "json_export.h"
#include "screens.h"
#include "setup.h"
#include "console/console.h"
#include "console/screen_text.h"
#include "core/args.h"
#include "core/fileio.h"
#include "core/halt.h"
#include "core/held_errors.h"
#include "core/message_lines.h"
#include "core/standard_options.h"
#include "dos/dos.h"
#include "terminal/tty_display.h"

namespace {
constexpr const char* kHelp =
    "Usage: zorvi [drive-letter] [switches]\n"
    "Walks every directory of a drive and writes a printer-ready catalogue of it,\n"
    "appended to ZORVI.SPF in the current directory.\n"
    "\n"
    "Switches, in one word or several, in either case (/sxf sets three):\n"
    "  /H  show the help screen          /S  send the report to standard output\n"
    "  /6  6 lines per inch (default)    /X  draw frames with box characters\n"
    "  /8  8 lines per inch              /F  end pages with a form feed\n"
    "Any other word names the drive by its first letter: C, c: and C:\\DOS all\n"
    "mean drive C. DOSDRIVE_<letter>=<directory or disk image> sets a drive; drive\n"
    "C is / unless set. Print the report at 12 characters per inch, or make a PDF\n"
    "of it with zorvi-pdf. See man zorvi.\n"
    "  --json     write the drive's tree for ncdu -f - or gdu -f instead of the report\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";
}  // namespace

int main(int argc, char** argv) {
    // Whole words only: no DOS-style command line changes its meaning, and
    // nothing (terminal, drive) is touched first.
    // The package's version; the title box keeps the program's own.
    const std::string version = std::string("zorvi ") + ZT_VERSION + "\n";
    if (std::optional<int> code = plat::answer_help_or_version(argc, argv, kHelp, version)) return *code;
    // Before anything else is opened: the terminal or a report must never
    // land on a standard descriptor the caller closed.
    const unsigned closed_fds = plat::reopen_closed_standard_fds();
    // One heap for every thread: what the volume's readers kept is let go
    // while the tables grow, and the tables can reuse it only in the same heap.
    mallopt(M_ARENA_MAX, 1);
    std::string clock_error;
    plat::Clock clock = plat::Clock::from_environment(clock_error);
    if (!clock_error.empty()) {
        std::cerr << "zorvi: " << clock_error << std::endl;
        return 1;
    }
    zorvi::prepare_signals();
    if (zorvi::asks_for_json(argc, argv))
        return zorvi::run_json_from_main(argc, argv, clock, closed_fds & (1u << STDOUT_FILENO), ZT_VERSION);
    plat::Console con;
    zorvi::stop_on_break(con);
    // Messages wait for the final picture when they would land inside it.
    // Declared before the display, so it writes them after the display's end.
    plat::HeldErrors held_errors;
    // Every line on standard error, from the drive table and the volumes
    // too, names the program and shows names from disk harmlessly.
    plat::MessageLines messages(std::cerr, "zorvi: ");
    // The progress goes to the terminal standard error is on, so a
    // redirected standard output carries nothing but the report, and with
    // standard error redirected too nothing is drawn over a pager. Declared
    // after the console: it paints the final picture when it goes. Without
    // a usable terminal the last screen is written as plain text instead.
    std::unique_ptr<plat::TtyDisplay> tty = plat::open_tty_display();
    std::unique_ptr<plat::TextScreenDisplay> text_screen;
    if (tty) {
        con.attach(tty.get());
        if (tty->shares_terminal_with(STDERR_FILENO)) held_errors.hold();
    } else {
        text_screen = std::make_unique<plat::TextScreenDisplay>(plat::locale_is_utf8());
        con.attach(text_screen.get());
    }
    plat::Dos dos(plat::DriveTable::from_environment(), clock);
    dos.drives().set_error_stream(&messages);
    zorvi::MapperSetup setup(con, dos, plat::Args(argc, argv));
    setup.errors = &messages;
    setup.report_place.stdout_was_closed = closed_fds & (1u << STDOUT_FILENO);
    setup.report_place.tty = tty.get();
    setup.text_screen = text_screen.get();
    return zorvi::run_mapper_to_exit_code(setup);
}
