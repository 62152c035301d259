// Ctrl-Break on Linux: SIGINT only raises a flag; the program notices it at
// its next screen write (Console) or report character (standard output).
#pragma once

namespace plat {

void install_break_handler();   // SIGINT sets the flag instead of killing
bool break_pending();
void clear_break();
void raise_break_for_test();

}  // namespace plat
