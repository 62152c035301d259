#include "mapper/body.h"

#include "mapper/pages.h"
#include "mapper/progress.h"
#include "mapper/sink.h"
#include "mapper/state.h"
#include "mapper/text.h"
#include "platform/clock.h"
#include "platform/volume.h"

namespace zorvi {
namespace {
// COLRULE with the title text laid over its middle.
std::string heading_line(const MapperState& st, const std::string& title) {
    std::string line = st.REPCHARS.COLRULE;
    size_t p = (97 - title.size()) / 2;
    line.replace(p, title.size(), title);
    return line;
}

std::string summary_text(const MapperState& st) {
    return "Files:" + RIGHTNUM(st.DIRFILES, 6) + " Bytes:" + RIGHTNUM(st.DIRBYTES, 10);
}

void entry_cell(MapperState& st) {
    const RepChars& rc = st.REPCHARS;
    std::string e = ENTRYTEXT(st, st.ENTRYNO);
    switch (st.CELLNO % 3) {
    case 1:
        PUTREP(st, std::string(1, rc.BORDERCH));
        PUTREP(st, " ");
        PUTREP(st, e);
        PUTREP(st, " ");
        PUTREP(st, std::string(1, rc.SEPCH));
        PUTREP(st, " ");
        break;
    case 2:
        PUTREP(st, e);
        PUTREP(st, " ");
        PUTREP(st, std::string(1, rc.SEPCH));
        PUTREP(st, " ");
        break;
    default:
        PUTREP(st, e);
        PUTREP(st, " ");
        PUTREP(st, std::string(1, rc.BORDERCH));
        ENDLINE(st);
        break;
    }
}

void summary_cell(MapperState& st) {
    const RepChars& rc = st.REPCHARS;
    st.CELLNO += 1;
    std::string s = summary_text(st) + " " + rc.BORDERCH;
    switch (st.CELLNO % 3) {
    case 1: PUTREP(st, rc.SUMFILL2 + s); break;
    case 2: PUTREP(st, rc.SUMFILL1 + s); break;
    default: PUTREP(st, s); break;
    }
    st.REPEATHEAD = false;
    ENDLINE(st);
}

// The path in a heading, without drive letter and colon. Within DOS's own
// limit (65 characters, trailing backslash included) it is shown as it always
// was; a longer one, which only a host directory or a foreign image can hold,
// keeps both ends, so different directories never share a heading.
std::string heading_path(const std::string& path) {
    const std::string rest = path.substr(2);
    if (rest.size() <= 65) return rest.substr(0, 64);
    return rest.substr(0, 30) + "..." + rest.substr(rest.size() - 31);
}

void directory_heading(MapperState& st) {
    std::string title = " " + heading_path(st.DIRLIST[st.CURDIR]) + " ";
    st.HEADLINE = heading_line(st, title);
    if (st.REPEATHEAD) TEEHEADLINE(st);
    PUTREP(st, st.HEADLINE);
    st.REPEATHEAD = true;
    ENDLINE(st);
}
}  // namespace

std::string ENTRYTEXT(const MapperState& st, int64_t n) {
    const ENTRYREC& e = st.FILELIST[n];
    std::string text(e.name());
    if (e.ENTATTR & plat::kDirectory) {
        text += "   <dir> ";
    } else {
        text += RIGHTNUM(e.ENTSIZE, 8);
        text += ' ';
    }
    plat::DateTime dt = plat::unpack_stamp(e.ENTTIME);
    text += TWODIGIT(dt.month) + "-" + TWODIGIT(dt.day) + "-" + TWODIGIT(dt.year - 1900);
    return text;
}

void GENERATEMAP(MapperState& st) {
    PHASELABEL(st, "Generating Disk Map      :  ");
    OPENREP(st);
    st.HEADLINE = heading_line(st, " Root Directory ");
    PAGEHEADER(st);

    st.CELLNO = 0;
    st.DIRFILES = 0;
    st.DIRBYTES = 0;
    st.ENTRYNO = 1;
    if (st.FILECOUNT >= 1) st.CURDIR = st.FILELIST[1].ENTDIR;
    while (st.ENTRYNO <= st.FILECOUNT) {
        SHOWCOUNT(st, st.ENTRYNO);
        const ENTRYREC& e = st.FILELIST[st.ENTRYNO];
        if (e.ENTDIR == st.CURDIR) {
            st.DIRBYTES += e.ENTSIZE;
            st.DIRFILES += 1;
            st.CELLNO += 1;
            entry_cell(st);
            st.ENTRYNO += 1;
        } else {
            summary_cell(st);
            st.CURDIR = e.ENTDIR;
            directory_heading(st);
            st.DIRBYTES = 0;
            st.DIRFILES = 0;
            st.CELLNO = 0;
        }
    }
    summary_cell(st);
    CLOSEPAGE(st);
    CLOSEREP(st);
}

}  // namespace zorvi
