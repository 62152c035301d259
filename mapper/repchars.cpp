/*
 * Builds the fixed lines and separator characters of the report as one RepChars value, in a plain
 * or an extended set. Both sets share the same column layout, so text placed by column fits
 * either. PAGESETUP reads the options in MapperState and stores the page lengths and, for the
 * extended set, the characters back into it.
 */
#include "repchars.h"

#include "state.h"
#include "text.h"

namespace zorvi {
namespace {
constexpr char BAR = '|', EQ = '=', STAR = '*', DASH = '-';

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Three 31-column cells between an outer frame and two inner separators.
std::string three_cells(char left, char sep, char right, char fill) {
    // Three cells of 31, two separators and two frame characters make 97 columns.
    return std::string(1, left) + rep(fill, 31) + sep + rep(fill, 31) + sep + rep(fill, 31) + right;
}

// The credits of the last page's title row; the widths are fixed.
const std::string kTitleField = PADRT("ZORVI", 21);
const std::string kCredit2 = PADRT("   catalogue of a whole drive", 31);
const std::string kCredit3 = PADRT("zorvi project, MIT", 25);

std::string titlerow(char frame, char sep, const std::string& orn, const std::string& open,
                     const std::string& close) {
    // Both outer cells must come to 31 columns: 5 + 21 + 5 here and 3 + 25 + 3 below. An ornament
    // of another length would shift the separators.
    std::string cell1 = orn + kTitleField + orn;
    std::string cell3 = open + kCredit3 + close;
    return std::string(1, frame) + cell1 + sep + kCredit2 + sep + cell3 + frame;
}
}  // namespace

RepChars plain_repchars() {
    RepChars r;
    r.TOPLINE = STAR + rep(EQ, 95) + STAR;
    r.TITLEROW = titlerow(BAR, BAR, " =+= ", " > ", " < ");
    r.FULLRULE = BAR + rep(EQ, 95) + BAR;
    r.COLRULE = three_cells(BAR, BAR, BAR, DASH);
    r.EMPTYROW = three_cells(BAR, BAR, BAR, ' ');
    r.BOTTOMLINE = three_cells(STAR, STAR, STAR, EQ);
    // 1 + 31 + 1 + 31 + 1 + 1 gives the 66 columns; the line below has 30 + 1 + 1, or 32.
    r.SUMFILL2 = BAR + rep(' ', 31) + BAR + rep(' ', 31) + BAR + ' ';
    r.SUMFILL1 = rep(' ', 30) + BAR + ' ';
    r.SEPCH = BAR;
    r.BORDERCH = BAR;
    r.CROSSCH = BAR;
    r.TEECH = STAR;
    return r;
}

RepChars extended_repchars() {
    // Each glyph is a single byte, so string lengths equal columns; multi-byte characters would
    // break every width here.
    const char DBL_TL = '\xC9', DBL_H = '\xCD', DBL_TR = '\xBB', DBL_V = '\xBA', DBL_L = '\xCC',
               DBL_R = '\xB9', SGL_V = '\xB3', SGL_H = '\xC4', CROSS = '\xC5', VL = '\xC7', VR = '\xB6',
               DBL_BL = '\xC8', DBL_BR = '\xBC', BTEE = '\xCF', TTEE = '\xC2', LQ = '\xAE', RQ = '\xAF';
    RepChars r;
    r.TOPLINE = DBL_TL + rep(DBL_H, 95) + DBL_TR;
    r.TITLEROW = titlerow(DBL_V, SGL_V, std::string{' ', LQ, DBL_H, RQ, ' '}, std::string{' ', RQ, ' '},
                          std::string{' ', LQ, ' '});
    r.FULLRULE = DBL_L + rep(DBL_H, 95) + DBL_R;
    r.COLRULE = VL + rep(SGL_H, 31) + CROSS + rep(SGL_H, 31) + CROSS + rep(SGL_H, 31) + VR;
    r.EMPTYROW = three_cells(DBL_V, SGL_V, DBL_V, ' ');
    r.BOTTOMLINE = DBL_BL + rep(DBL_H, 31) + BTEE + rep(DBL_H, 31) + BTEE + rep(DBL_H, 31) + DBL_BR;
    r.SUMFILL2 = DBL_V + rep(' ', 31) + SGL_V + rep(' ', 31) + SGL_V + ' ';
    r.SUMFILL1 = rep(' ', 30) + SGL_V + ' ';
    r.SEPCH = SGL_V;
    r.BORDERCH = DBL_V;
    r.CROSSCH = CROSS;
    r.TEECH = TTEE;
    return r;
}

void PAGESETUP(MapperState& st) {
    // Both page lengths are 11 inches of paper: 8 x 11 = 88 and 6 x 11 = 66 lines. The body is
    // shorter, which leaves room below it.
    if (st.OPT8LPI) {
        st.BODYLEN = 77;
        st.PAGELEN = 88;
    } else {
        st.BODYLEN = 57;
        st.PAGELEN = 66;
    }
    // Without the option, REPCHARS keeps whatever the state already holds.
    if (st.OPTEXTASCII) st.REPCHARS = extended_repchars();
}

}  // namespace zorvi
