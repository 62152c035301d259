// Where the lines of a report page go on a sheet. The page block is the
// report's own page: 97 columns at 12 characters per inch, 66 or 88 lines
// at 6 or 8 lines per inch, 11 inches high, centred on the sheet.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zorvi_pdf {

enum class Paper { letter, a4 };

// "letter" or "a4", in any case.
std::optional<Paper> paper_from_name(std::string_view name);

struct SheetSize {
    double width = 0, height = 0;   // points
};
SheetSize sheet_size(Paper paper);

// How the block meets the sheet.
enum class Pitch {
    // Scaled down alike in both directions where the block would come
    // nearer than kSheetMargin to an edge: printers cannot print there.
    within_margins,
    // Exactly 12 characters and 6 or 8 lines per inch, the printer's own
    // pitch, to the sheet's edge if need be.
    exact,
};

// A monospaced font's metrics, in units of the font size.
struct FontMetrics {
    double advance = 0;   // width of every character
    double ascent = 0;    // above the baseline, positive
    double descent = 0;   // below the baseline, positive
};

// What a page's layout depends on.
struct PageShape {
    int lines_per_inch = 6;
    size_t columns = 97;   // its widest line, where that is wider than the report's 97 columns
};

// How one page's text is set: the font size gives every character the
// character pitch, and the text matrix stretches the height so that a
// character cell (ascent plus descent) is one line pitch high and box
// frames join from line to line.
struct PageLayout {
    double font_size = 0;
    double vertical_scale = 0;
    double character_pitch = 0;   // distance between characters
    double left = 0;              // left edge of column 1
    double first_baseline = 0;    // baseline of line 1
    double pitch = 0;             // distance between baselines
    double baseline(size_t line_index) const { return first_baseline - pitch * static_cast<double>(line_index); }
};

inline constexpr double kPointsPerInch = 72;
inline constexpr double kCharactersPerInch = 12;
inline constexpr size_t kReportColumns = 97;
inline constexpr double kPageBlockHeight = 11 * kPointsPerInch;   // 66 lines at 6, 88 at 8 per inch
inline constexpr double kSheetMargin = 5 / 25.4 * kPointsPerInch;  // 5 mm

// A page whose widest line is longer than 97 columns is set at the
// character pitch that fits that line into the room 97 columns take (with
// Pitch::exact) or that the margins leave (with Pitch::within_margins):
// no character falls off the sheet.
PageLayout lay_out_page(Paper paper, Pitch mode, const PageShape& shape, const FontMetrics& font);

}  // namespace zorvi_pdf
