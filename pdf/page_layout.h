// Where the lines of a report page go on a sheet: 12 characters per inch,
// 6 or 8 lines per inch, the 11-inch page block centred on the sheet.
#pragma once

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

// A monospaced font's metrics, in units of the font size.
struct FontMetrics {
    double advance = 0;   // width of every character
    double ascent = 0;    // above the baseline, positive
    double descent = 0;   // below the baseline, positive
};

// How one page's text is set: the font size makes every character exactly
// 1/12 inch wide, and the text matrix stretches the height so that a
// character cell (ascent plus descent) is one line pitch high and box
// frames join from line to line.
struct PageLayout {
    double font_size = 0;
    double vertical_scale = 0;
    double left = 0;            // left edge of column 1
    double first_baseline = 0;  // baseline of line 1
    double pitch = 0;           // distance between baselines
    double baseline(size_t line_index) const { return first_baseline - pitch * static_cast<double>(line_index); }
};

inline constexpr double kPointsPerInch = 72;
inline constexpr double kCharactersPerInch = 12;
inline constexpr double kReportColumns = 97;
inline constexpr double kPageBlockHeight = 11 * kPointsPerInch;   // 66 lines at 6, 88 at 8 per inch

PageLayout lay_out_page(Paper paper, int lines_per_inch, const FontMetrics& font);

}  // namespace zorvi_pdf
