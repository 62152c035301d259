// The command line: switch words and the drive word.
#pragma once

namespace zorvi {
struct MapperState;

// What the switches ask for.
struct Options {
    bool help = false;                   // /H
    bool standard_output = false;        // /S: the report goes to standard output
    bool extended_ascii = false;         // /X: frames drawn with box characters
    bool form_feed = false;              // /F: pages end with a form feed
    bool eight_lines_per_inch = false;   // /8 (/6 is the default)
};

void parse_command_line(MapperState& st);
}  // namespace zorvi
