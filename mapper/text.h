// Small text helpers of the report and the screens: fitting to a width,
// centring, numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/fit_to_width.h"

namespace zorvi {

using plat::fit_to_width;
// `line` with `text` laid over its middle, (line width - text width) / 2
// characters in. A text wider than the line starts at the line's start and
// is cut at its end: the result always keeps the line's width.
std::string centred_over(std::string line, std::string_view text);
// The last two decimal digits of n (0..899), with a leading zero.
std::string two_digits(int n);
// n in decimal, right-aligned with spaces in `width` columns; a wider number
// is written in full.
std::string right_aligned(int64_t n, int width);

}  // namespace zorvi
