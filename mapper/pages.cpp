#include "mapper/pages.h"

#include "mapper/sink.h"
#include "mapper/state.h"
#include "mapper/text.h"

namespace zorvi {
namespace {
void count_lines(MapperState& st, int n) {
    st.LINESLEFT -= n;
    st.PAGELINE = (st.PAGELINE + n) % st.PAGELEN;
}

void count_physical(MapperState& st) { st.PAGELINE = (st.PAGELINE + 1) % st.PAGELEN; }

}  // namespace

void TEEHEADLINE(MapperState& st) {
    for (size_t col : {size_t{33}, size_t{65}})
        if (st.HEADLINE.size() >= col && st.HEADLINE[col - 1] == st.REPCHARS.CROSSCH)
            st.HEADLINE[col - 1] = st.REPCHARS.TEECH;
}

void PAGEHEADER(MapperState& st) {
    const RepChars& rc = st.REPCHARS;
    PUTREPLN(st, rc.TOPLINE);
    count_lines(st, 1);

    plat::DateTime now = st.dos.now();
    int year = now.year - 1900;
    st.PAGENO += 1;

    std::string title;
    title += rc.BORDERCH;
    title += " Volume Name:  ";
    title += PADRT(st.VOLNAME, 19);
    title += " Report Generated:  ";
    title += TWODIGIT(now.month) + "/" + TWODIGIT(now.day) + "/" + TWODIGIT(year);
    title += "  ";
    title += TWODIGIT(now.hour) + ":" + TWODIGIT(now.minute) + ":" + TWODIGIT(now.second);
    title += "            Page:";
    title += RIGHTNUM(st.PAGENO, 5);
    title += ' ';
    title += rc.BORDERCH;
    PUTREPLN(st, title);
    PUTREPLN(st, rc.FULLRULE);
    count_lines(st, 2);

    if (st.SHOWSTATS) {
        std::string stats;
        stats += rc.BORDERCH;
        stats += " Space Statistics:       Total: ";
        stats += RIGHTNUM(st.TOTALBYTES, 12);
        stats += "       Free: ";
        stats += RIGHTNUM(st.FREEBYTES, 12);
        stats += "       Used: ";
        stats += RIGHTNUM(st.USEDBYTES, 12);
        stats += ' ';
        stats += rc.BORDERCH;
        PUTREPLN(st, stats);
        PUTREPLN(st, rc.FULLRULE);
        count_lines(st, 2);
        st.SHOWSTATS = false;
    }

    if (st.REPEATHEAD) {
        TEEHEADLINE(st);
        PUTREPLN(st, st.HEADLINE);
        count_lines(st, 1);
    }
    st.REPEATHEAD = true;
}

void ENDLINE(MapperState& st) {
    count_lines(st, 1);
    if (st.LINESLEFT >= 1) {
        PUTREPLN(st, "");
        return;
    }
    st.LINESLEFT = st.BODYLEN;
    PUTREPLN(st, "");
    PUTREPLN(st, st.REPCHARS.BOTTOMLINE);
    count_physical(st);
    EJECTPAGE(st);
    PAGEHEADER(st);
}

void EJECTPAGE(MapperState& st) {
    if (st.OPTFORMFEED) {
        PUTREPLN(st, "\x0C");
        return;
    }
    while (st.PAGELINE != 0) {
        PUTREPLN(st, "");
        count_physical(st);
    }
}

void CLOSEPAGE(MapperState& st) {
    const RepChars& rc = st.REPCHARS;
    while (st.LINESLEFT > 3) {
        PUTREPLN(st, rc.EMPTYROW);
        count_lines(st, 1);
    }
    if (st.LINESLEFT > 2) {
        PUTREPLN(st, rc.COLRULE);
        count_lines(st, 1);
    }
    if (st.LINESLEFT > 1) {
        PUTREPLN(st, rc.TITLEROW);
        count_physical(st);
    }
    PUTREPLN(st, rc.BOTTOMLINE);
    count_physical(st);
    EJECTPAGE(st);
}

}  // namespace zorvi
