/*
 * Carries one command line through to a finished report and an exit code. A request for help, or a
 * command line without a drive word, shows the help screen and returns 0 before the drive is
 * touched. Otherwise the phases of run_mapper fill one ScanResult in turn: measure, collect and
 * sort directories, collect and sort entries, then print. Failures and breaks travel as
 * plat::Halt, which run_mapper_to_exit_code turns into a return value.
 */
#include "driver.h"

#include <csignal>
#include <new>
#include <unistd.h>

#include "body.h"
#include "cmdline.h"
#include "progress.h"
#include "scan.h"
#include "screens.h"
#include "setup.h"
#include "sink.h"
#include "sort.h"
#include "console/console.h"
#include "console/screen_text.h"
#include "core/ctrl_break.h"
#include "core/ending_signals.h"
#include "core/halt.h"
#include "dos/dos.h"

namespace zorvi {
namespace {
constexpr int kBreakExitCode = 255;
}  // namespace

void show_options_summary(plat::Console& con, const Options& options) {
    con.text_attr = kSummaryColour;
    con.write("Options:  ");
    con.write(options.standard_output ? ">StdOut" : "ZORVI.SPF");
    con.write(options.eight_lines_per_inch ? ", 8 LPI" : ", 6 LPI");
    con.write(options.form_feed ? ", Formfeed" : ", Blank Lines");
    con.writeln(options.extended_ascii ? ", Extended Ascii Characters" : ", No Extended Ascii Characters");
}

int run_mapper(MapperSetup& setup) {
    plat::Console& con = setup.con;
    const Options options = parse_command_line(setup.args, *setup.errors);
    const bool help = options.help || options.drive_word.empty();
    // Without a terminal the help screen is the program's output; a run's
    // last screen is a note on what it did.
    if (setup.text_screen) setup.text_screen->set_fd(help ? STDOUT_FILENO : STDERR_FILENO);
    if (help) {
        show_title_box(con);
        show_help_screen(con);
        return 0;
    }
    show_title_box(con);
    show_options_summary(con, options);

    ScanResult scan;
    scan.drive = measure_drive(setup.dos, options.drive_word, *setup.errors, con);
    Progress progress(con);
    scan.directories = collect_directories(setup.dos, scan.drive, progress);
    sort_directories_phase(scan.directories, progress);
    // Entries come after the directory sort because an entry's directory_slot indexes
    // scan.directories; sorting the directories later would leave the slots pointing at the wrong
    // paths.
    collect_entries(setup.dos, scan, progress);
    sort_entries_phase(scan.entries, progress);

    progress.show_label("Generating Disk Map      :  ");
    OpenedReport report = open_report(options.standard_output, setup.report_place, con);
    write_disk_map(options, scan, *report.sink, setup.dos.clock(), progress);
    // Closed and released before the completion line, so that line appears only once the sink's
    // close has returned.
    report.sink->close();
    report.sink.reset();

    con.text_attr = kSummaryColour;
    con.writeln();
    con.writeln();
    con.writeln("** Completed, File Name  :  " + report.name);
    return scan.drive.exists ? 0 : kInvalidDriveExitCode;
}

int run_mapper_to_exit_code(MapperSetup& setup) {
    // Two nested blocks are needed: a handler can't catch what a sibling handler of the same try
    // throws, so the Halt raised for exhausted memory has to meet an outer catch.
    try {
        try {
            return run_mapper(setup);
        } catch (const std::bad_alloc&) {
            plat::runtime_error(plat::kHeapOverflow);
        }
    } catch (const plat::Halt& h) {
        return h.code;
    }
}

void prepare_signals() {
    plat::install_break_handler();
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    plat::catch_ending_signals();
}

void stop_on_break(plat::Console& con) {
    con.set_break_handler([](plat::Console& c) {
        c.writeln("^C");
        plat::halt(kBreakExitCode);
    });
}

}  // namespace zorvi
