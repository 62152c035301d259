#include "state.h"

namespace tavrin {

Viewer::Viewer(plat::Console& console, std::string program_path, const DocumentBlock& start)
    : console(console), program_path(std::move(program_path)), document(start) {}

std::string Viewer::line_text(int i) const {
    if (i < 0 || i >= kDocumentLines) return {};
    return document.lines[i].str();
}

}  // namespace tavrin
