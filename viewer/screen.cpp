#include "screen.h"

#include <cstring>

#include "core/halt.h"
#include "text.h"

namespace tavrin {
namespace {
uint8_t low_byte(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }
}  // namespace

void CLSALL(VIEWER& S) {
    S.CON.TEXTATTR = 7;
    S.CON.WINDOW(1, 1, 80, 25);
    S.CON.CLRSCR();
}

void HIDECURSOR(VIEWER& S, int COL, int ROW) {
    uint8_t* cell = S.CON.video_buffer() + ((ROW - 1) * 80 + (COL - 1)) * 2;
    cell[0] = 219;   // full block, black on light grey
    cell[1] = 112;
    S.CON.touched();
    S.CON.GOTOXY(COL, ROW);
}

void PUSHSCREEN(VIEWER& S) {
    std::memcpy(S.OLDSCREEN, S.CON.video_buffer(), sizeof S.OLDSCREEN);
    S.ROW = static_cast<int16_t>(S.CON.WHEREY());
    S.COL = static_cast<int16_t>(S.CON.WHEREX());
}

void POPSCREEN(VIEWER& S) {
    std::memcpy(S.CON.video_buffer(), S.OLDSCREEN, sizeof S.OLDSCREEN);
    S.CON.touched();
    S.CON.GOTOXY(S.COL, S.ROW);
}

KEYCODE CTRLKEY(VIEWER& S) {
    while (!S.CON.KEYPRESSED()) {
    }
    KEYCODE CH = S.CON.READKEY();
    if (CH == 0) CH = EXTKEY + S.CON.READKEY();
    if (CH == CTRLC) {
        POPSCREEN(S);
        plat::halt(S.ctrl_c_exit_code);
    }
    return CH;
}

bool MONOCHROME(const VIEWER& S) { return S.CON.video_mode() == 7; }

// The tone's length is the terminal's business: waiting here would make
// keys typed meanwhile, Ctrl-C among them, queue behind every beep.
void BEEP(VIEWER& S) {
    S.CON.SOUND(250);
    S.CON.NOSOUND();
}

void DISPLAYSTATUS(VIEWER& S, std::string_view ARGSTR) {
    S.CON.TEXTATTR = low_byte(S.ACTATTR[5]);
    S.CON.GOTOXY(1, 1);
    S.CON.write_glyphs(PADRT(S.TXTLINE(0), 79));
    S.CON.GOTOXY(1, 25);
    S.CON.write_glyphs(PADRT(ARGSTR, 79));
    S.CON.TEXTATTR = low_byte(S.ACTATTR[7]);
    // Messages that do not wait for a key must still reach the terminal.
    if (plat::Display* d = S.CON.display()) d->flush(S.CON);
}

void DISPLAYERROR(VIEWER& S, std::string_view ERRMSG) {
    DISPLAYSTATUS(S, ERRMSG);
    S.KBKEY = CTRLKEY(S);
}

}  // namespace tavrin
