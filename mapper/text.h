// Small text helpers of the report: padding, unpadding, two-digit numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvi {

// s filled with spaces on the right to w characters, or cut to w.
std::string PADRT(std::string_view s, int w);
// s up to, not including, its first pair of spaces.
std::string CUTPAD(std::string_view s);
// The last two decimal digits of n (0..899), with a leading zero.
std::string TWODIGIT(int n);
// n in decimal, right-aligned with spaces in `width` columns; a wider number
// is written in full.
std::string RIGHTNUM(int64_t n, int width);
// "a".."z" to capitals; every other byte unchanged.
std::string UPCASESTR(std::string_view s);

}  // namespace zorvi
