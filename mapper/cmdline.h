// The command line: switch words and the drive word.
#pragma once

#include <iosfwd>
#include <string>

namespace plat {
class Args;
}

namespace zorvi {

// What the words ask for.
struct Options {
    bool help = false;                   // /H
    bool standard_output = false;        // /S: the report goes to standard output
    bool extended_ascii = false;         // /X: frames drawn with box characters
    bool form_feed = false;              // /F: pages end with a form feed
    bool eight_lines_per_inch = false;   // /8 (/6 is the default)
    std::string drive_word;              // the last word without "/", upper case: its first letter names the drive
};

// The options of `args`; a switch word with letters that are no switch is
// named on `errors`.
Options parse_command_line(const plat::Args& args, std::ostream& errors);

}  // namespace zorvi
