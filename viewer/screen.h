// The viewer's screen and keyboard routines. Everything the viewer draws goes
// through these, apart from the document rows the loop writes itself.
#pragma once

#include <string_view>

#include "viewer/state.h"

namespace tavrin {

void CLSALL(VIEWER& S);
void HIDECURSOR(VIEWER& S, int COL, int ROW);
void PUSHSCREEN(VIEWER& S);
void POPSCREEN(VIEWER& S);
// Waits for one key; Ctrl-C restores the user's screen and ends the program
// with exit code 0 (plat::halt), without the write-back.
KEYCODE CTRLKEY(VIEWER& S);
bool MONOCHROME(const VIEWER& S);
void BEEP(VIEWER& S);
// Title row (line 0) on row 1 and ARGSTR on row 25, both 79 wide, in slot 5;
// leaves text_attr at slot 7.
void DISPLAYSTATUS(VIEWER& S, std::string_view ARGSTR);
void DISPLAYERROR(VIEWER& S, std::string_view ERRMSG);

}  // namespace tavrin
