// What one run of the mapper knows, from the command line to the sorted
// tables and where the report goes; the pages keep their own state while
// they are written (ReportPages). Tests build one of these per run, so the
// logic can run many times in one process.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>

#include "cmdline.h"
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
    Options options;
    std::string drive_word;   // the first letter names the drive

    // Progress counter position.
    int count_column = 1;
    int count_row = 1;

    // Volume scan.
    DirTable directories;
    FileTable entries;
    int64_t directory_count = 0;
    int64_t entry_count = 0;
    int drive_number = 0;
    std::string drive_prefix;
    int64_t total_bytes = 0;
    int64_t free_bytes = 0;
    int64_t used_bytes = 0;
    std::string volume_label;

    // Report sink.
    std::string report_name;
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
