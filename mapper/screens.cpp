/*
 * Draws the title box and the help screen as rows of box glyphs and text, setting the console's
 * colour before each part. Small helpers build rows of fixed width, and the cursor carries the
 * position from one row to the next. The help screen redraws the title box's last row, so the
 * title box has to be on the screen first.
 */
#include "screens.h"

#include <string>

#include "box_glyphs.h"
#include "console/console.h"
#include "text.h"

namespace zorvi {
namespace {
using namespace glyph;
const std::string kMark = {kLeftGuillemet, '*', kRightGuillemet};   // «*»

// Text attributes of the screens' parts.
constexpr uint8_t kFrameColour = 6, kCellColour = 13, kDescriptionColour = 10, kTextColour = 15,
                  kClosingColour = 12;

std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The title box's four cell widths between its bars.
std::string box_row(char left, char join, char right) {
    const char h = kDoubleHorizontal;
    // 19 + 14 + 13 + 27 cells, three joins and two ends make 78 columns, the same as a 76-column
    // field between its two bars.
    return left + repeated(h, 19) + join + repeated(h, 14) + join + repeated(h, 13) + join + repeated(h, 27) + right;
}

std::string centred(const std::string& s, int width) {
    return centred_over(std::string(static_cast<size_t>(width), ' '), s);
}

// A 76-column help field: each piece at its 1-based position.
std::string field(std::initializer_list<std::pair<int, const char*>> pieces) {
    std::string f(76, ' ');
    // Position 2 is index 1. Replacing as many characters as are put in keeps the field 76 wide; a
    // piece running past the end would lengthen the row and push the right bar out.
    for (auto [pos, text] : pieces) f.replace(static_cast<size_t>(pos - 1), std::string(text).size(), text);
    return f;
}

void framed_row(plat::Console& con, const std::string& text, uint8_t attr) {
    con.text_attr = kFrameColour;
    con.write(std::string(1, kDoubleVertical));
    con.text_attr = attr;
    con.write(text);
    con.text_attr = kFrameColour;
    con.writeln(std::string(1, kDoubleVertical));
}

// The box under the help screen: version, date and credits.
void show_closing_box(plat::Console& con) {
    con.text_attr = kClosingColour;
    const std::string lead(15, ' ');
    auto boxed = [&](const std::string& inner) { con.writeln(lead + kDoubleVertical + inner + kDoubleVertical); };
    con.writeln(lead + kDoubleTopLeft + repeated(kDoubleHorizontal, 49) + kDoubleTopRight);
    // This row is not padded as a whole, so its parts must add up to 49: 1 + 3 + 15 + 3 + 5 + 3 +
    // 1 + 3 + 1 + 9 + 1 + 3 + 1. A longer version or date would shift the right bar.
    boxed(" " + kMark + fit_to_width(" ZORVI", 15) + kMark + " Ver " + kShortVersion + " " + kMark + " " + kShortDate +
          " " + kMark + " ");
    boxed(centred("Written by the zorvi project contributors", 49));
    con.writeln(lead + kDoubleTeeRight + repeated(kDoubleHorizontal, 49) + kDoubleTeeLeft);
    boxed(centred("The zorvi project", 49));
    boxed(centred("Free software under the MIT licence", 49));
    boxed(centred("Source, issues and manual: see its README", 49));
    con.writeln(lead + kDoubleBottomLeft + repeated(kDoubleHorizontal, 49) + kDoubleBottomRight);
}
}  // namespace

void show_title_box(plat::Console& con) {
    con.clear_screen();
    con.text_attr = kFrameColour;
    con.writeln(box_row(kDoubleTopLeft, kDoubleTeeDown, kDoubleTopRight));
    // Only the first cell is padded; the others fill 14, 13 and 27 columns by their own length, as
    // in 9 + 4 + 1 for the version. Text of another length needs box_row's widths changed too.
    const std::string cells[4] = {
        fit_to_width(" ZORVI", 19),
        std::string(" Version ") + kLongVersion + " ",
        std::string(" ") + kLongDate + " ",
        " by the zorvi project team ",
    };
    for (const std::string& c : cells) {
        con.text_attr = kFrameColour;
        con.write(std::string(1, kDoubleVertical));
        con.text_attr = kCellColour;
        con.write(c);
    }
    con.text_attr = kFrameColour;
    con.writeln(std::string(1, kDoubleVertical));
    con.writeln(box_row(kDoubleBottomLeft, kDoubleTeeUp, kDoubleBottomRight));
    con.writeln(" ");
    con.text_attr = kTextColour;
}

void show_help_screen(plat::Console& con) {
    // Row 3 holds the title box's bottom edge. Writing side tees over its corners joins the two
    // boxes into one frame, and the upward tees stay under the cell bars.
    con.go_to(1, 3);
    con.text_attr = kFrameColour;
    con.writeln(box_row(kDoubleTeeRight, kDoubleTeeUp, kDoubleTeeLeft));
    framed_row(con, field({{2, "This program will generate a report showing all files on a disk/diskette."}}),
               kDescriptionColour);
    con.text_attr = kFrameColour;
    con.writeln(kDoubleTeeRight + repeated(kDoubleHorizontal, 76) + kDoubleTeeLeft);
    const std::string rows[6] = {
        field({{2, "Syntax : ZORVI [drive-letter] [switches] [>StdOut]"}}),
        field({{6, "/6 : Print at 6 Lines/Inch"}, {39, "/H : display this Help Screen"}}),
        field({{6, "/8 : Print at 8 Lines/Inch"}, {39, "/X : Use eXtended ascii characters"}}),
        field({{6, "/S : Send report to Standard Output (instead of file:  ZORVI.SPF)"}}),
        field({{6, "/F : Use Formfeed (instead of blank lines) at end of the report."}}),
        field({{6, "(Default is 6 Lines/Inch)"}, {39, "Should be printed at 12 Chars/Inch."}}),
    };
    for (const std::string& r : rows) framed_row(con, r, kTextColour);
    con.text_attr = kFrameColour;
    con.writeln(kDoubleBottomLeft + repeated(kDoubleHorizontal, 76) + kDoubleBottomRight);
    show_closing_box(con);
}

}  // namespace zorvi
