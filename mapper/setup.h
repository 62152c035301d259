// What main wires up for one run of the mapper: the console and the
// terminal it is shown on, the DOS services, the command line, and where
// notes and the report go. Tests build one per run, so the mapper can run
// many times in one process; what a run finds and writes flows between its
// phases as values (driver.cpp).
#pragma once

#include <iostream>

#include "sink.h"
#include "core/args.h"

namespace plat {
class Console;
class Dos;
class TextScreenDisplay;
}  // namespace plat

namespace zorvi {

struct MapperSetup {
    MapperSetup(plat::Console& console, plat::Dos& dos_services, plat::Args command_line)
        : con(console), dos(dos_services), args(std::move(command_line)) {}

    plat::Console& con;
    plat::Dos& dos;
    plat::Args args;
    std::ostream* errors = &std::cerr;   // notes about the command line and the drive
    ReportPlace report_place;
    // Without a terminal the last screen is written as plain text here.
    plat::TextScreenDisplay* text_screen = nullptr;
};

}  // namespace zorvi
