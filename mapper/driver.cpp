#include "mapper/driver.h"

#include "mapper/body.h"
#include "mapper/cmdline.h"
#include "mapper/repchars.h"
#include "mapper/scan.h"
#include "mapper/screens.h"
#include "mapper/sort.h"
#include "mapper/sink.h"
#include "mapper/state.h"
#include "platform/halt.h"

#include <new>
#include <unistd.h>

namespace zorvi {

void OPTIONSSUMMARY(MapperState& st) {
    plat::Console& con = st.con;
    con.text_attr = 10;
    con.write("Options:  ");
    con.write(st.OPTSTDOUT ? ">StdOut" : "ZORVI.SPF");
    con.write(st.OPT8LPI ? ", 8 LPI" : ", 6 LPI");
    con.write(st.OPTFORMFEED ? ", Formfeed" : ", Blank Lines");
    con.writeln(st.OPTEXTASCII ? ", Extended Ascii Characters" : ", No Extended Ascii Characters");
    PAGESETUP(st);
    st.PAGELINE = 0;
    st.LINESLEFT = st.BODYLEN;
}

int RUNMAPPER(MapperState& st) {
    PARSECMDLINE(st);
    const bool help = st.OPTHELP || st.DRIVESPEC.empty();
    // Without a terminal the help screen is the program's output; a run's
    // last screen is a note on what it did.
    if (st.text_screen) st.text_screen->set_fd(help ? STDOUT_FILENO : STDERR_FILENO);
    if (help) {
        TITLEBOX(st);
        HELPSCREEN(st);
        return 0;
    }
    TITLEBOX(st);
    OPTIONSSUMMARY(st);

    MEASUREDISK(st);
    EXTRACTDIRS(st);
    SORTDIRSPHASE(st);
    EXTRACTFILES(st);
    SORTFILESPHASE(st);
    GENERATEMAP(st);

    st.con.text_attr = 10;
    st.con.writeln();
    st.con.writeln();
    st.con.writeln("** Completed, File Name  :  " + st.REPNAME);
    return 0;
}

int MAPPERMAIN(MapperState& st) {
    try {
        try {
            return RUNMAPPER(st);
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
