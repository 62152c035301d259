// Code page 437 bytes as Unicode, and PC text attributes as terminal colours.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The Unicode character shown for a code page 437 byte. Bytes below 0x20
// are the PC's graphic glyphs (0x00 and 0x20 are both a blank).
char32_t cp437_to_unicode(uint8_t byte);

// The same as UTF-8, appended to `out`.
void append_cp437_utf8(std::string& out, uint8_t byte);

// A plain ASCII stand-in for terminals that cannot show UTF-8.
char cp437_to_ascii(uint8_t byte);

// The terminal's colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white; +8 bright) for a PC colour number (0 black,
// 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey; +8
// bright). The two orders swap blue and red, cyan and yellow.
int pc_to_terminal_colour(int pc_colour);

}  // namespace plat
