// The viewer's main body: start-up, the key loop, the F1 prompt and the exit.
#pragma once

#include <string_view>

#include "state.h"

namespace tavrin {

// Status-row texts of the main loop, 79 characters each.
inline constexpr std::string_view kStatusAtTop =
    " Top Of File:       End,       PgDn,          DnArrow,     F1:Switch, Esc:Exit ";
inline constexpr std::string_view kStatusInMiddle =
    " Mid Of File: Home, End, PgUp, PgDn, UpArrow, DnArrow,     F1:Switch, Esc:Exit ";
inline constexpr std::string_view kStatusAtEnd =
    " End Of File: Home,      PgUp,       UpArrow,              F1:Switch, Esc:Exit ";

// Sets a run up: the attribute slots for the display, the user's screen
// saved, the text file's name and the prompt row, the first page due.
void start_up(Viewer& viewer);
// Runs the viewer to its end and returns its exit code; the other exits
// (Ctrl-C, run-time errors, a failed write-back) end with plat::Halt.
int run_viewer(Viewer& viewer);

}  // namespace tavrin
