// Finding the font the pages are drawn with.
#pragma once

#include <string>

namespace zorvi_pdf {

// DejaVu Sans Mono: at its Debian path, or wherever fontconfig knows it.
// Empty, with a message in `error` naming the package, when it is missing.
std::string find_report_font(std::string& error);

}  // namespace zorvi_pdf
