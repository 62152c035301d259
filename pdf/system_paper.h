// The paper the system prints on, found as Debian's printing tools find it
// (libpaper): PAPERSIZE, else the first word of the file PAPERCONF names
// or of /etc/papersize, else Letter.
#pragma once

#include <string>

#include "page_layout.h"

namespace zorvi_pdf {

// A paper the system names that is neither Letter nor A4 gives Letter,
// and a note in `warning` saying so and where the name came from.
Paper system_paper(std::string& warning);

}  // namespace zorvi_pdf
