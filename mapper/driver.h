// One run of the mapper, from the command line to the completion line.
#pragma once

namespace plat {
class Console;
}

namespace zorvi {
struct MapperSetup;
struct Options;

// Ctrl-Break ends a run where it is noticed: "^C" and a new row on the
// screen, then exit code 255.
void stop_on_break(plat::Console& con);
// Returns the exit code of a run that ends normally; a halt (run-time
// error, Ctrl-Break) leaves as plat::Halt.
int run_mapper(MapperSetup& setup);
// run_mapper with every way out turned into an exit code: a halt, and heap
// exhaustion anywhere in the run (run-time error 203).
int run_mapper_to_exit_code(MapperSetup& setup);
// The options summary row under the title box.
void show_options_summary(plat::Console& con, const Options& options);

}  // namespace zorvi
