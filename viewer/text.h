// Fitting text to a fixed width through a work string of 80 characters.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// ARGSTR padded with spaces on the right to ARGNUM characters, or cut to
// them. The work string holds 80 characters, so no result is wider.
std::string PADRT(std::string_view ARGSTR, int ARGNUM);

// ARGSTR centred in ARGNUM characters: (ARGNUM - length) / 2 spaces in
// front, then PADRT. A string longer than ARGNUM is only cut.
std::string CENTER(std::string_view ARGSTR, int ARGNUM);

}  // namespace tavrin
