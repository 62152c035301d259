// Code page 437 bytes as Unicode, and PC text attributes as terminal colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The Unicode character shown for a code page 437 byte. Bytes below 0x20
// are the PC's graphic glyphs (0x00 and 0x20 are both a blank).
char32_t cp437_to_unicode(uint8_t byte);

// The same as UTF-8, appended to `out`.
void append_cp437_utf8(std::string& out, uint8_t byte);

// The code page 437 byte for a Unicode character, or -1 when the code page
// has none. Both the PC glyphs of the bytes below 0x20 and 0x7F (what
// append_cp437_utf8 writes for them) and the control characters themselves
// map back to those bytes, so a dump read back keeps every byte.
int unicode_to_cp437(char32_t c);

// Decodes `text` as UTF-8 into code points. False, leaving `out`
// unspecified, when it is not valid UTF-8 (overlong forms, surrogates and
// values past U+10FFFF are invalid).
bool decode_utf8(std::string_view text, std::u32string& out);

// A plain ASCII stand-in for terminals that cannot show UTF-8.
char cp437_to_ascii(uint8_t byte);

// The terminal's colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white; +8 bright) for a PC colour number (0 black,
// 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey; +8
// bright). The two orders swap blue and red, cyan and yellow.
int pc_to_terminal_colour(int pc_colour);

}  // namespace plat
