// The document as a plain text file in the current directory: dumped with
// F6, loaded back with F9. Lines end with CR LF; the text is code page 437,
// or UTF-8 where the terminal takes UTF-8 (Viewer::utf8_text) or code page
// 437 cannot hold the document (then behind a byte order mark).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state.h"

namespace tavrin {

// Whether the file exists and can be opened for reading and writing.
bool text_file_writable(std::string_view path);
// Writes lines 0 to document.last_line into text_file_path, the previous
// dump kept as .BAK.
void dump_text(Viewer& viewer);
// Reads text_file_path into the document: at most 277 lines of at most 79
// characters; a line ends with CR (and one LF after it) or a lone LF; a
// Ctrl-Z or the end of the file ends the text. Tells when this user cannot
// keep the text in the program file.
void load_text(Viewer& viewer);

// What load_text makes of a text file's bytes, without the screen or the file.
struct LoadedText {
    std::vector<std::string> lines;   // at most kDocumentLines, each at most kLineWidth bytes
    bool lost = false;                // text beyond the last line kept, or `raw` cut short
    int replaced = 0;                 // characters outside code page 437, now "?"
};
// `raw`: the file's first bytes; `cut`: more followed them; `utf8`: the text
// is UTF-8 to be converted (a text that is not valid UTF-8 stays as it is).
// A text behind a byte order mark is taken as UTF-8 either way.
LoadedText parse_text(std::string_view raw, bool cut, bool utf8);

}  // namespace tavrin
