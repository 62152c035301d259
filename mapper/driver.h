// One run of the mapper, from the command line to the completion line.
#pragma once

namespace plat {
class Console;
}

namespace zorvi {
struct MapperSetup;
struct Options;

// What the process does with signals, once, before a run: Ctrl-Break
// (SIGINT) raises the break flag; a reader that went away (SIGPIPE) and a
// file-size limit (SIGXFSZ) make the write fail, which the run reports;
// every other signal that ends a process first gives back the terminal and
// the report file (their ending hooks), then ends the process by itself.
void prepare_signals();

// A run whose drive does not exist still writes its report, and then ends
// with DOS's "invalid drive" so that a script can tell.
constexpr int kInvalidDriveExitCode = 15;

// Ctrl-Break ends a run where it is noticed: "^C" and a new row on the
// screen, then exit code 255.
void stop_on_break(plat::Console& con);
// Returns the exit code of a run that ends normally (0, or
// kInvalidDriveExitCode); a halt (run-time
// error, Ctrl-Break) leaves as plat::Halt.
int run_mapper(MapperSetup& setup);
// run_mapper with every way out turned into an exit code: a halt, and heap
// exhaustion anywhere in the run (run-time error 203).
int run_mapper_to_exit_code(MapperSetup& setup);
// The options summary row under the title box.
void show_options_summary(plat::Console& con, const Options& options);

}  // namespace zorvi
