// The document as a plain text file in the current directory: dumped with
// F6, loaded back with F9. Lines end with CR LF; bytes stay code page 437.
#pragma once

#include <string_view>

#include "viewer/state.h"

namespace tavrin {

// Whether the file exists and can be opened for reading and writing.
bool FILEOF(std::string_view PATHNAME);
// Writes lines 0 to MAXENT into TMPPATH, the previous dump kept as .BAK.
void DUMPTEXT(VIEWER& S);
// Reads TMPPATH into the document: at most 277 lines of at most 79
// characters; a line ends with CR (and one LF after it) or a lone LF; a
// Ctrl-Z or the end of the file ends the text.
void LOADTEXT(VIEWER& S);

}  // namespace tavrin
