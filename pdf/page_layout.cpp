#include "page_layout.h"

#include <cctype>
#include <string>

namespace zorvi_pdf {

std::optional<Paper> paper_from_name(std::string_view name) {
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "letter") return Paper::letter;
    if (lower == "a4") return Paper::a4;
    return std::nullopt;
}

SheetSize sheet_size(Paper paper) {
    switch (paper) {
        case Paper::a4: return {595.276, 841.89};   // 210 x 297 mm
        case Paper::letter: break;
    }
    return {612, 792};   // 8.5 x 11 in
}

PageLayout lay_out_page(Paper paper, int lines_per_inch, const FontMetrics& font) {
    const SheetSize sheet = sheet_size(paper);
    PageLayout layout;
    layout.pitch = kPointsPerInch / lines_per_inch;
    const double character_width = kPointsPerInch / kCharactersPerInch;
    layout.font_size = character_width / font.advance;
    layout.vertical_scale = layout.pitch / ((font.ascent + font.descent) * layout.font_size);
    layout.left = (sheet.width - kReportColumns * character_width) / 2;
    const double top = (sheet.height + kPageBlockHeight) / 2;
    layout.first_baseline = top - font.ascent * layout.font_size * layout.vertical_scale;
    return layout;
}

}  // namespace zorvi_pdf
