// zorvi <drive> --json: the drive's tree in the ncdu JSON export format
// (version 1.2), streamed to standard output as the walk goes, for disk
// usage browsers that read such a scan (ncdu -f, gdu -f).
//
// The walk lists each directory once, depth first, and writes its object
// and its entries as soon as it is listed, so memory holds the directories
// on the way down, never the tree. Nothing is written after a failure, so a
// run that ends early leaves arrays unclosed, which readers reject.
//
// Example:
//   if (zorvi::asks_for_json(argc, argv))
//       return zorvi::run_json_from_main(argc, argv, clock, false, "1.0.0");
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "core/args.h"

namespace plat {
class Clock;
class DriveTable;
class Volume;
}  // namespace plat

namespace zorvi {

// The word that asks for the export instead of the report.
constexpr std::string_view kJsonWord = "--json";

// Whether a word of the command line is exactly --json.
bool asks_for_json(int argc, const char* const* argv);

// The words of the command line other than --json, as the report's parser
// takes them.
plat::Args words_besides_json(int argc, const char* const* argv);

// What the export says about itself in the format's metadata.
struct JsonMetadata {
    std::string progver;
    int64_t timestamp = 0;
};

// Readers look at the directories of a tree this far ahead of the walk.
constexpr size_t kJsonReadAhead = 64 * 1024;

// Writes the export of `vol` (null: the drive does not exist) as drive
// `letter` to `out_fd`. Returns the exit code: 0, or 15 when the drive does
// not exist; a failed write or Ctrl-C ends it as plat::Halt.
int write_json_export(plat::Volume* vol, char letter, const JsonMetadata& meta, int out_fd);

// One --json run, as the program runs it.
struct JsonRun {
    JsonRun(plat::DriveTable& drive_table, plat::Args command_line)
        : drives(drive_table), args(std::move(command_line)) {}

    plat::DriveTable& drives;
    plat::Args args;                 // without the --json word
    JsonMetadata meta;
    int out_fd = STDOUT_FILENO;
    bool stdout_was_closed = false;  // closed at start, now /dev/null
    std::ostream* errors = nullptr;  // notes about the command line and the drive
};

// The run from its command line to its exit code; every way out (a halt,
// heap exhaustion) becomes the exit code.
int run_json_export(JsonRun& run);

// The program's --json run: the drives from the environment, the time from
// `clock`, Ctrl-C noticed as for the report, a reader that goes away no
// signal. No screen is drawn: the browser reading the export takes the
// terminal.
int run_json_from_main(int argc, const char* const* argv, const plat::Clock& clock, bool stdout_was_closed,
                       std::string progver);

}  // namespace zorvi
