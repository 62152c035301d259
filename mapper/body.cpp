#include "mapper/body.h"

#include <charconv>
#include <cstring>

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

void put_two_digits(char* out, unsigned n) {
    out[0] = static_cast<char>('0' + (n / 10) % 10);
    out[1] = static_cast<char>('0' + n % 10);
}

// The entry's text, built in place because it runs for every entry of the
// drive: padded name, size right-justified in 8 (a wider one pushes the rest
// along) or "<dir>", date as MM-DD-YY. Returns its length.
constexpr size_t kEntryTextMax = 48;

size_t entry_text(const ENTRYREC& e, char* out) {
    std::memcpy(out, e.ENTNAME, sizeof e.ENTNAME);
    char* p = out + sizeof e.ENTNAME;
    if (e.ENTATTR & plat::DIRECTORY) {
        std::memcpy(p, "   <dir> ", 9);
        p += 9;
    } else {
        char digits[24];
        auto res = std::to_chars(digits, digits + sizeof digits, e.ENTSIZE);
        size_t len = static_cast<size_t>(res.ptr - digits);
        if (len < 8) {
            std::memset(p, ' ', 8 - len);
            p += 8 - len;
        }
        std::memcpy(p, digits, len);
        p += len;
        *p++ = ' ';
    }
    // Month, day and years since 1900 of a packed stamp are never negative
    // and never reach 900: their last two digits are what is shown.
    plat::DATETIME dt = plat::UNPACKSTAMP(e.ENTTIME);
    put_two_digits(p, dt.MONTH);
    p[2] = '-';
    put_two_digits(p + 3, dt.DAY);
    p[5] = '-';
    put_two_digits(p + 6, static_cast<unsigned>(dt.YEAR - 1900));
    return static_cast<size_t>(p + 8 - out);
}

// One cell of three across, handed to the report in one piece.
void entry_cell(MapperState& st) {
    const RepChars& rc = st.REPCHARS;
    char cell[kEntryTextMax + 8];
    char* p = cell;
    const int column = static_cast<int>(st.CELLNO % 3);
    if (column == 1) {
        *p++ = rc.BORDERCH;
        *p++ = ' ';
    }
    p += entry_text(st.FILELIST[st.ENTRYNO], p);
    *p++ = ' ';
    if (column == 0) {
        *p++ = rc.BORDERCH;
        PUTREP(st, std::string_view(cell, static_cast<size_t>(p - cell)));
        ENDLINE(st);
        return;
    }
    *p++ = rc.SEPCH;
    *p++ = ' ';
    PUTREP(st, std::string_view(cell, static_cast<size_t>(p - cell)));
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
    std::string title(1, ' ');
    title += heading_path(st.DIRLIST[st.CURDIR]);
    title += ' ';
    st.HEADLINE = heading_line(st, title);
    if (st.REPEATHEAD) TEEHEADLINE(st);
    PUTREP(st, st.HEADLINE);
    st.REPEATHEAD = true;
    ENDLINE(st);
}
}  // namespace

std::string ENTRYTEXT(const MapperState& st, int64_t n) {
    char text[kEntryTextMax];
    return std::string(text, entry_text(st.FILELIST[n], text));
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
