#include "viewer/loop.h"

#include "platform/dos.h"
#include "viewer/screen.h"
#include "viewer/text.h"
#include "viewer/textfile.h"
#include "viewer/update.h"

namespace tavrin {
namespace {

void DRAWPAGE(VIEWER& S) {
    CLSALL(S);
    S.CON.go_to(1, 2);
    S.CON.text_attr = static_cast<uint8_t>(S.ACTATTR[7] & 0xFF);
    for (int k = S.SEX; k <= S.SEX + BODYROWS - 1; ++k) {
        S.KEX = static_cast<int16_t>(k);
        if (k <= S.MAXENT) {
            S.CON.write_glyphs(S.TXTLINE(k));
            S.CON.writeln();
        }
    }
    DISPLAYSTATUS(S, S.STATLINE);
}

// Rows 2 to 24 move by one; the title row stays and the status row, pushed
// off by the first step, comes back to row 25 with the second.
void SCROLLUP(VIEWER& S) {
    if (S.SEX <= 1) return;
    S.CON.go_to(1, 24);
    S.CON.delete_line();
    S.CON.go_to(1, 2);
    S.CON.insert_line();
    --S.SEX;
    S.CON.go_to(1, 2);
    S.CON.write_glyphs(S.TXTLINE(S.SEX));
}

void SCROLLDOWN(VIEWER& S) {
    if (S.SEX + BODYROWS - 1 >= S.MAXENT) return;
    S.CON.go_to(1, 2);
    S.CON.delete_line();
    S.CON.go_to(1, 24);
    S.CON.insert_line();
    ++S.SEX;
    S.CON.go_to(1, 24);
    S.CON.write_glyphs(S.TXTLINE(S.SEX + BODYROWS - 1));
}

void F1PROMPT(VIEWER& S) {
    do {
        DISPLAYERROR(S, S.STATDUMP);
        if (S.KBKEY == FNK6) DUMPTEXT(S);
        if (S.KBKEY == FNK9) LOADTEXT(S);
    } while (S.KBKEY != FNK6 && S.KBKEY != FNK9 && S.KBKEY != FNK1 && S.KBKEY != ESCK &&
             S.KBKEY != ENTK);
    if (S.KBKEY == FNK9) S.SEX = 1;
}

void SETSTATUS(VIEWER& S) {
    S.STATLINE = STATDFLT;
    if (S.SEX < 1) S.SEX = 1;
    if (S.SEX > S.MAXENT) S.SEX = static_cast<int16_t>(S.MAXENT - (BODYROWS - 1));
    if (S.SEX == 1) S.STATLINE = STATPGDN;
    if (S.SEX == S.MAXENT - (BODYROWS - 1)) S.STATLINE = STATPGUP;
}

}  // namespace

void STARTUP(VIEWER& S) {
    if (MONOCHROME(S)) {
        S.VIDEOSEG = 0xB000;
        for (int i = 1; i <= 7; ++i) S.ACTATTR[i] = S.ATTRIB[i - 1];
    } else {
        S.VIDEOSEG = 0xB800;
        for (int i = 1; i <= 7; ++i) S.ACTATTR[i] = S.COLORS[i - 1];
    }
    PUSHSCREEN(S);
    S.CON.text_attr = static_cast<uint8_t>(S.ACTATTR[7] & 0xFF);
    DISPLAYSTATUS(S, "");
    std::string dir, ext;
    plat::split_path(S.OWNPATH, dir, S.TMPNAME, ext);
    S.TMPPATH = (S.TMPNAME + ".TXT").substr(0, 79);
    S.STATDUMP = PADRT(" " + S.TMPPATH + ": F6:Dump Text, F9:Load Text (79 X 276),", 59) +
                 "F1:Switch, Esc:Exit ";
    S.SEX = 1;
    S.KBKEY = HOME;
    S.STATLINE = STATPGDN;
    S.UPDATED = false;
}

int RUNVIEWER(VIEWER& S) {
    STARTUP(S);
    do {
        if (S.KBKEY != ARUP && S.KBKEY != ARDN) DRAWPAGE(S);
        HIDECURSOR(S, 80, 25);
        S.KBKEY = CTRLKEY(S);
        switch (S.KBKEY) {
        case PGUP: S.SEX = static_cast<int16_t>(S.SEX - BODYROWS); break;
        case PGDN: S.SEX = static_cast<int16_t>(S.SEX + BODYROWS); break;
        case HOME: S.SEX = 1; break;
        case ENDF: S.SEX = static_cast<int16_t>(S.MAXENT - (BODYROWS - 1)); break;
        case ARUP: SCROLLUP(S); break;
        case ARDN: SCROLLDOWN(S); break;
        case FNK1: F1PROMPT(S); break;
        case ESCK: break;
        default: BEEP(S); break;
        }
        SETSTATUS(S);
    } while (S.KBKEY != ESCK);
    if (S.UPDATED) UPDATECONFIG(S);
    POPSCREEN(S);
    return 0;
}

}  // namespace tavrin
