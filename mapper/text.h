// Small text helpers of the report and the screens: fitting to a width,
// centring, numbers, capitals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvi {

// s filled with spaces on the right to `width` characters, or cut to them.
std::string fit_to_width(std::string_view s, int width);
// `line` with `text` laid over its middle, (line width - text width) / 2
// characters in. A text wider than the line starts at the line's start and
// is cut at its end: the result always keeps the line's width.
std::string centred_over(std::string line, std::string_view text);
// The last two decimal digits of n (0..899), with a leading zero.
std::string two_digits(int n);
// n in decimal, right-aligned with spaces in `width` columns; a wider number
// is written in full.
std::string right_aligned(int64_t n, int width);
// "a".."z" to capitals; every other byte unchanged.
std::string ascii_upper_case(std::string_view s);

}  // namespace zorvi
