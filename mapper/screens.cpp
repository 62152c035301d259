#include "mapper/screens.h"

#include <string>

#include "mapper/state.h"
#include "mapper/text.h"

namespace zorvi {
namespace {
constexpr char TL = '\xC9', TR = '\xBB', BL = '\xC8', BR = '\xBC', H = '\xCD', V = '\xBA', TDN = '\xCB',
               TUP = '\xCA', LJ = '\xCC', RJ = '\xB9';
const std::string MARK = "\xAE*\xAF";   // «*»

constexpr int FRAME = 6, CELL = 13, DESCRIPTION = 10, TEXT = 15, CLOSING = 12;

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The title box's four cell widths between its bars.
std::string box_row(char left, char join, char right) {
    return left + rep(H, 19) + join + rep(H, 14) + join + rep(H, 13) + join + rep(H, 27) + right;
}

std::string centred(const std::string& s, int width) {
    int lead = (width - static_cast<int>(s.size())) / 2;
    return PADRT(std::string(static_cast<size_t>(lead > 0 ? lead : 0), ' ') + s, width);
}

// A 76-column help field: each piece at its 1-based position.
std::string field(std::initializer_list<std::pair<int, const char*>> pieces) {
    std::string f(76, ' ');
    for (auto [pos, text] : pieces) f.replace(static_cast<size_t>(pos - 1), std::string(text).size(), text);
    return f;
}

void framed_row(plat::Console& con, const std::string& text, int attr) {
    con.text_attr = FRAME;
    con.write(std::string(1, V));
    con.text_attr = static_cast<uint8_t>(attr);
    con.write(text);
    con.text_attr = FRAME;
    con.writeln(std::string(1, V));
}
}  // namespace

void TITLEBOX(MapperState& st) {
    plat::Console& con = st.con;
    con.clear_screen();
    con.text_attr = FRAME;
    con.writeln(box_row(TL, TDN, TR));
    const std::string cells[4] = {
        PADRT(" ZORVI", 19),
        std::string(" Version ") + LONGVER + " ",
        std::string(" ") + LONGDATE + " ",
        " by the zorvi project team ",
    };
    for (const std::string& c : cells) {
        con.text_attr = FRAME;
        con.write(std::string(1, V));
        con.text_attr = CELL;
        con.write(c);
    }
    con.text_attr = FRAME;
    con.writeln(std::string(1, V));
    con.writeln(box_row(BL, TUP, BR));
    con.writeln(" ");
    con.text_attr = TEXT;
}

void HELPSCREEN(MapperState& st) {
    plat::Console& con = st.con;
    con.go_to(1, 3);
    con.text_attr = FRAME;
    con.writeln(box_row(LJ, TUP, RJ));
    framed_row(con, field({{2, "This program will generate a report showing all files on a disk/diskette."}}),
               DESCRIPTION);
    con.text_attr = FRAME;
    con.writeln(LJ + rep(H, 76) + RJ);
    const std::string rows[6] = {
        field({{2, "Syntax : ZORVI [drive-letter] [switches] [>StdOut]"}}),
        field({{6, "/6 : Print at 6 Lines/Inch"}, {39, "/H : display this Help Screen"}}),
        field({{6, "/8 : Print at 8 Lines/Inch"}, {39, "/X : Use eXtended ascii characters"}}),
        field({{6, "/S : Send report to Standard Output (instead of file:  ZORVI.SPF)"}}),
        field({{6, "/F : Use Formfeed (instead of blank lines) at end of the report."}}),
        field({{6, "(Default is 6 Lines/Inch)"}, {39, "Should be printed at 12 Chars/Inch."}}),
    };
    for (const std::string& r : rows) framed_row(con, r, TEXT);
    con.text_attr = FRAME;
    con.writeln(BL + rep(H, 76) + BR);
    HELPENDBOX(st);
}

void HELPENDBOX(MapperState& st) {
    plat::Console& con = st.con;
    con.text_attr = CLOSING;
    const std::string lead(15, ' ');
    auto boxed = [&](const std::string& inner) { con.writeln(lead + V + inner + V); };
    con.writeln(lead + TL + rep(H, 49) + TR);
    boxed(" " + MARK + PADRT(" ZORVI", 15) + MARK + " Ver " + SHORTVER + " " + MARK + " " + SHORTDATE +
          " " + MARK + " ");
    boxed(centred("Written by the zorvi project contributors", 49));
    con.writeln(lead + LJ + rep(H, 49) + RJ);
    boxed(centred("The zorvi project", 49));
    boxed(centred("Free software under the MIT licence", 49));
    boxed(centred("Source, issues and manual: see its README", 49));
    con.writeln(lead + BL + rep(H, 49) + BR);
}

}  // namespace zorvi
