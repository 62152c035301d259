// The ToUnicode map of a font whose character codes are the characters'
// own Unicode values (two bytes each), so that PDF readers can extract and
// search the text.
#pragma once

#include <string>

namespace zorvi_pdf {

// Maps the codes of every code page 437 character to themselves.
std::string code_page_437_to_unicode_cmap();

}  // namespace zorvi_pdf
