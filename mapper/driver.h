// One run of the mapper, from the command line to the completion line.
#pragma once

namespace plat {
class Console;
}

namespace zorvi {
struct MapperState;
// Ctrl-Break ends a run where it is noticed: "^C" and a new row on the
// screen, then exit code 255.
void stop_on_break(plat::Console& con);
// Returns the exit code of a run that ends normally; a halt (run-time
// error, Ctrl-Break) leaves as plat::Halt.
int RUNMAPPER(MapperState& st);
// RUNMAPPER with every way out turned into an exit code: a halt, and heap
// exhaustion anywhere in the run (run-time error 203).
int MAPPERMAIN(MapperState& st);
// The options summary row; fixes the page geometry and character set.
void OPTIONSSUMMARY(MapperState& st);
}  // namespace zorvi
