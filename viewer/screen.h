// The viewer's screen and keyboard routines. Everything the viewer draws goes
// through these, apart from the document rows the loop writes itself and the
// update's one message written at the cursor.
#pragma once

#include <string_view>

#include "state.h"

namespace tavrin {

void clear_screen(Viewer& viewer);
// The black block in cell (column, row), with the cursor moved onto it.
void park_cursor(Viewer& viewer, int column, int row);
void save_user_screen(Viewer& viewer);
void restore_user_screen(Viewer& viewer);
// Waits for one key; Ctrl-C restores the user's screen and ends the program
// with ctrl_c_exit_code (plat::halt), without the write-back.
KeyCode wait_for_key(Viewer& viewer);
bool monochrome_display(const Viewer& viewer);
void beep(Viewer& viewer);
// Title row (line 0) on row 1 and text on row 25, both 79 wide, in slot 5;
// leaves text_attr at slot 7.
void show_title_and_status(Viewer& viewer, std::string_view text);
void show_message_and_wait(Viewer& viewer, std::string_view message);

}  // namespace tavrin
