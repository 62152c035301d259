/*
 * Computes, without any state, where a page's text goes, in points measured from the sheet's lower
 * left corner. lay_out_page settles the character pitch and the scale first, and derives font
 * size, stretch and position from them.
 */
#include "page_layout.h"

#include <algorithm>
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

PageLayout lay_out_page(Paper paper, Pitch mode, const PageShape& shape, const FontMetrics& font) {
    const SheetSize sheet = sheet_size(paper);
    // Narrower pages count as 97 columns too, so their left edges agree.
    const double columns = static_cast<double>(std::max(shape.columns, kReportColumns));
    const double exact_character_pitch = kPointsPerInch / kCharactersPerInch;
    const double exact_line_pitch = kPointsPerInch / shape.lines_per_inch;

    double scale = 1;              // of the whole block
    double character_pitch = exact_character_pitch;
    if (mode == Pitch::exact) {
        // The line pitch stays; a wide line takes the room of 97 columns.
        character_pitch = std::min(exact_character_pitch, static_cast<double>(kReportColumns) * exact_character_pitch / columns);
    } else {
        const double room_width = sheet.width - 2 * kSheetMargin;
        const double room_height = sheet.height - 2 * kSheetMargin;
        // For 97 columns on letter the width allows 583.65 / 582 and the height 763.65 / 792, so
        // the scale is 0.964. On A4 the width decides: 566.93 / 582 = 0.974.
        scale = std::min({1.0, room_width / (columns * exact_character_pitch), room_height / kPageBlockHeight});
        character_pitch = exact_character_pitch * scale;
    }

    PageLayout layout;
    layout.character_pitch = character_pitch;
    layout.pitch = exact_line_pitch * scale;
    layout.font_size = character_pitch / font.advance;
    layout.vertical_scale = layout.pitch / ((font.ascent + font.descent) * layout.font_size);
    layout.left = (sheet.width - columns * character_pitch) / 2;
    const double top = (sheet.height + kPageBlockHeight * scale) / 2;
    // Heights grow upwards, so the first baseline lies one stretched ascent below the block's top.
    layout.first_baseline = top - font.ascent * layout.font_size * layout.vertical_scale;
    return layout;
}

}  // namespace zorvi_pdf
