// Everything one run of the mapper knows, from the command line to the last
// page. Tests build one of these per run, so the logic can run many times in
// one process.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>

#include "repchars.h"
#include "sink.h"
#include "tables.h"
#include "console/console.h"
#include "dos/dos.h"
#include "console/screen_text.h"
#include "terminal/tty_display.h"

namespace zorvi {

struct MapperState {
    MapperState(plat::Console& console, plat::Dos& dos_services) : con(console), dos(dos_services) {}

    plat::Console& con;
    plat::Dos& dos;
    std::ostream* errors = &std::cerr;   // notes about the command line

    // Command line.
    bool OPTHELP = false;
    bool OPTSTDOUT = false;
    bool OPTEXTASCII = false;
    bool OPTFORMFEED = false;
    bool OPT8LPI = false;
    std::string DRIVESPEC;

    // Progress counter position.
    int COUNTX = 1;
    int COUNTY = 1;

    // Volume scan.
    DirTable DIRLIST;
    FileTable FILELIST;
    int64_t DIRCOUNT = 0;
    int64_t FILECOUNT = 0;
    int DRIVENUM = 0;
    std::string DRIVEPREFIX;
    int64_t TOTALBYTES = 0;
    int64_t FREEBYTES = 0;
    int64_t USEDBYTES = 0;
    std::string VOLNAME;

    // Report character set and page geometry.
    RepChars REPCHARS = plain_repchars();
    int PAGELEN = 66;
    int BODYLEN = 57;

    // Page state.
    int64_t LINESLEFT = 0;
    int PAGELINE = 0;
    int64_t PAGENO = 0;
    bool SHOWSTATS = true;
    bool REPEATHEAD = true;
    std::string HEADLINE;

    // Report body.
    int64_t ENTRYNO = 0;
    int64_t CURDIR = 0;
    int64_t CELLNO = 0;
    int64_t DIRFILES = 0;
    int64_t DIRBYTES = 0;

    // Report sink.
    std::string REPNAME;
    std::unique_ptr<ReportSink> sink;
    int report_dir_fd = AT_FDCWD;   // where ZORVI.SPF lives
    int stdout_fd = 1;              // where /S sends the report
    bool stdout_was_closed = false; // closed at start, now /dev/null

    // Where the screen is shown, when the program runs on a terminal (tty)
    // or without one (text_screen, the last screen as plain text).
    plat::TtyDisplay* tty = nullptr;
    plat::TextScreenDisplay* text_screen = nullptr;

};

}  // namespace zorvi
