// The report's ruled template lines and frame glyphs, plain or extended.
#pragma once

#include <string>

namespace zorvi {

struct RepChars {
    std::string TOPLINE, TITLEROW, FULLRULE, COLRULE, EMPTYROW, BOTTOMLINE;   // 97 columns
    std::string SUMFILL2;   // 66 columns
    std::string SUMFILL1;   // 32 columns
    char SEPCH, BORDERCH, CROSSCH, TEECH;
};

RepChars plain_repchars();
RepChars extended_repchars();   // EXTCHARS

struct MapperState;
// Fixes the page geometry and the character set from /8 and /X.
void PAGESETUP(MapperState& st);

}  // namespace zorvi
