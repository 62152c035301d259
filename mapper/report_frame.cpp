/*
 * Draws the fixed lines of a report page from a table of glyphs. report_frame picks one of two
 * tables and frame_from assembles every line from it, so the layout is written once and both sets
 * give the same widths. A full line has 97 columns: two frame characters around three 31-column
 * cells and two separators. The result also carries the single characters that callers need to
 * draw or patch lines of their own.
 */
#include "report_frame.h"

#include "box_glyphs.h"
#include "text.h"

namespace zorvi {
namespace {
// Every glyph a report frame is drawn with; the two sets differ only here.
struct FrameGlyphs {
    // The tables below fill these fields by position, and nearly all are plain char, so a changed
    // order would still compile and draw wrong corners or rules. Reorder the fields and both
    // tables together.
    char top_left, top_right, bottom_left, bottom_right;
    char outer_horizontal, outer_vertical;
    char full_rule_left, full_rule_right;
    char column_rule_left, column_rule_right, inner_horizontal, inner_vertical, cross;
    char bottom_tee;    // where a cell separator meets the bottom line
    char heading_tee;   // a heading's cross directly under a page header
    const char* title_ornament;   // around the program name of the last page
    const char* credit_open;
    const char* credit_close;
};

// The cross looks like the cell separator in this set, so a heading shows a joint only where the
// cross is replaced by the * of heading_tee.
constexpr FrameGlyphs kAsciiGlyphs{'*', '*', '*', '*', '=', '|', '|', '|', '|', '|', '-', '|', '|', '*', '*',
                                   " =+= ", " > ", " < "};

using namespace glyph;
// The closing zero is needed because title_row reads these arrays as C strings. Each has the
// length of its ASCII counterpart, 5 or 3 characters, which keeps the title row at full width.
constexpr char kBoxOrnament[] = {' ', kLeftGuillemet, kDoubleHorizontal, kRightGuillemet, ' ', '\0'};
constexpr char kBoxCreditOpen[] = {' ', kRightGuillemet, ' ', '\0'};
constexpr char kBoxCreditClose[] = {' ', kLeftGuillemet, ' ', '\0'};
constexpr FrameGlyphs kBoxGlyphs{kDoubleTopLeft,
                                 kDoubleTopRight,
                                 kDoubleBottomLeft,
                                 kDoubleBottomRight,
                                 kDoubleHorizontal,
                                 kDoubleVertical,
                                 kDoubleTeeRight,
                                 kDoubleTeeLeft,
                                 kDoubleVerticalSingleRight,
                                 kDoubleVerticalSingleLeft,
                                 kSingleHorizontal,
                                 kSingleVertical,
                                 kSingleCross,
                                 kDoubleHorizontalSingleUp,
                                 kSingleTeeDown,
                                 kBoxOrnament,
                                 kBoxCreditOpen,
                                 kBoxCreditClose};

// The 95-column rules, the credit widths and the columns where ReportPages patches a heading all
// follow from this width, but are written as numbers of their own. Change them together.
constexpr int kCellWidth = 31;

std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Three cells between an outer frame and two inner separators.
std::string three_cells(char left, char separator, char right, char fill) {
    const std::string cell = repeated(fill, kCellWidth);
    return left + cell + separator + cell + separator + cell + right;
}

// The credits of the last page's title row; the widths are fixed.
const std::string kTitleField = fit_to_width("ZORVI", 21);
// Fills the middle cell alone, so it takes all 31 columns.
const std::string kCredit2 = fit_to_width("   catalogue of a whole drive", 31);
const std::string kCredit3 = fit_to_width("zorvi project, MIT", 25);

std::string title_row(const FrameGlyphs& g) {
    // Made a std::string first, because adding a char to a C string pointer would move the pointer
    // instead of joining text. The outer cells come to 5 + 21 + 5 and 3 + 25 + 3 columns, 31 each.
    const std::string ornament = g.title_ornament;
    return g.outer_vertical + ornament + kTitleField + ornament + g.inner_vertical + kCredit2 + g.inner_vertical +
           g.credit_open + kCredit3 + g.credit_close + g.outer_vertical;
}

ReportFrame frame_from(const FrameGlyphs& g) {
    const std::string blank_cell = repeated(' ', kCellWidth);
    ReportFrame r;
    // 95 is three cells of 31 and the two separator columns, which this line runs straight
    // through.
    r.top_line = g.top_left + repeated(g.outer_horizontal, 95) + g.top_right;
    r.title_row = title_row(g);
    r.full_rule = g.full_rule_left + repeated(g.outer_horizontal, 95) + g.full_rule_right;
    r.column_rule = three_cells(g.column_rule_left, g.cross, g.column_rule_right, g.inner_horizontal);
    r.empty_row = three_cells(g.outer_vertical, g.inner_vertical, g.outer_vertical, ' ');
    r.bottom_line = three_cells(g.bottom_left, g.bottom_tee, g.bottom_right, g.outer_horizontal);
    // 1 + 31 + 1 + 31 + 1 + 1 makes 66 columns, so text put after it starts in the third cell, one
    // space in.
    r.two_empty_cells = g.outer_vertical + blank_cell + g.inner_vertical + blank_cell + g.inner_vertical + ' ';
    r.one_empty_cell = repeated(' ', kCellWidth - 1) + g.inner_vertical + ' ';
    r.cell_separator = g.inner_vertical;
    r.border = g.outer_vertical;
    // ReportPages looks for rule_cross in a heading and puts rule_tee in its place directly under
    // a page header.
    r.rule_cross = g.cross;
    r.rule_tee = g.heading_tee;
    return r;
}
}  // namespace

ReportFrame report_frame(bool box_characters) { return frame_from(box_characters ? kBoxGlyphs : kAsciiGlyphs); }

}  // namespace zorvi
