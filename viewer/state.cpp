/*
 * Gives each viewer its own copy of the document block and reads lines from it within bounds.
 */
#include "state.h"

namespace tavrin {

Viewer::Viewer(plat::Console& con, std::string program_file, const DocumentBlock& start)
    : console(con), program_path(std::move(program_file)), document(start) {}

std::string Viewer::line_text(int i) const {
    if (i < 0 || i >= kDocumentLines) return {};
    return document.lines[i].str();
}

}  // namespace tavrin
