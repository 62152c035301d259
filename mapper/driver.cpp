#include "driver.h"

#include "body.h"
#include "cmdline.h"
#include "scan.h"
#include "screens.h"
#include "sort.h"
#include "sink.h"
#include "state.h"
#include "core/halt.h"

#include <new>
#include <unistd.h>

namespace zorvi {

void show_options_summary(MapperState& st) {
    plat::Console& con = st.con;
    con.text_attr = 10;
    con.write("Options:  ");
    con.write(st.options.standard_output ? ">StdOut" : "ZORVI.SPF");
    con.write(st.options.eight_lines_per_inch ? ", 8 LPI" : ", 6 LPI");
    con.write(st.options.form_feed ? ", Formfeed" : ", Blank Lines");
    con.writeln(st.options.extended_ascii ? ", Extended Ascii Characters" : ", No Extended Ascii Characters");
}

int run_mapper(MapperState& st) {
    parse_command_line(st);
    const bool help = st.options.help || st.drive_word.empty();
    // Without a terminal the help screen is the program's output; a run's
    // last screen is a note on what it did.
    if (st.text_screen) st.text_screen->set_fd(help ? STDOUT_FILENO : STDERR_FILENO);
    if (help) {
        show_title_box(st);
        show_help_screen(st);
        return 0;
    }
    show_title_box(st);
    show_options_summary(st);

    measure_drive(st);
    collect_directories(st);
    sort_directories_phase(st);
    collect_entries(st);
    sort_entries_phase(st);
    write_disk_map(st);

    st.con.text_attr = 10;
    st.con.writeln();
    st.con.writeln();
    st.con.writeln("** Completed, File Name  :  " + st.report_name);
    return 0;
}

int run_mapper_to_exit_code(MapperState& st) {
    try {
        try {
            return run_mapper(st);
        } catch (const std::bad_alloc&) {
            plat::runtime_error(plat::kHeapOverflow);
        }
    } catch (const plat::Halt& h) {
        return h.code;
    }
}

void stop_on_break(plat::Console& con) {
    con.set_break_handler([](plat::Console& c) {
        c.writeln("^C");
        plat::halt(255);
    });
}

}  // namespace zorvi
