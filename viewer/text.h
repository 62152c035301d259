// Fitting text to a fixed width through a work string of 80 characters.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// `text` padded with spaces on the right to `width` characters, or cut to
// them. The work string holds 80 characters, so no result is wider.
std::string pad_right(std::string_view text, int width);

// `text` centred in `width` characters: (width - length) / 2 spaces in
// front, then pad_right. A text longer than `width` is only cut.
std::string center(std::string_view text, int width);

}  // namespace tavrin
