#include "viewer/screen.h"

#include <cstring>

#include "platform/halt.h"
#include "viewer/text.h"

namespace tavrin {
namespace {
uint8_t low_byte(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }

// The next key code. Without a keyboard no key can ever come, and the
// program ends with exit code 0.
KEYCODE next_key_code(VIEWER& S) {
    std::optional<uint8_t> code = S.CON.read_key();
    if (!code) plat::halt(0);
    return *code;
}
}  // namespace

void CLSALL(VIEWER& S) {
    S.CON.text_attr = 7;
    S.CON.set_window(1, 1, 80, 25);
    S.CON.clear_screen();
}

void HIDECURSOR(VIEWER& S, int COL, int ROW) {
    uint8_t* cell = S.CON.video_buffer() + ((ROW - 1) * 80 + (COL - 1)) * 2;
    cell[0] = 219;   // full block, black on light grey
    cell[1] = 112;
    S.CON.touched();
    S.CON.go_to(COL, ROW);
}

void PUSHSCREEN(VIEWER& S) {
    std::memcpy(S.OLDSCREEN, S.CON.video_buffer(), sizeof S.OLDSCREEN);
    S.ROW = static_cast<int16_t>(S.CON.where_y());
    S.COL = static_cast<int16_t>(S.CON.where_x());
}

void POPSCREEN(VIEWER& S) {
    std::memcpy(S.CON.video_buffer(), S.OLDSCREEN, sizeof S.OLDSCREEN);
    S.CON.touched();
    S.CON.go_to(S.COL, S.ROW);
}

KEYCODE CTRLKEY(VIEWER& S) {
    while (!S.CON.key_pressed()) {
    }
    KEYCODE CH = next_key_code(S);
    if (CH == 0) CH = EXTKEY + next_key_code(S);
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
    S.CON.sound(250);
    S.CON.stop_sound();
}

void DISPLAYSTATUS(VIEWER& S, std::string_view ARGSTR) {
    S.CON.text_attr = low_byte(S.ACTATTR[5]);
    S.CON.go_to(1, 1);
    S.CON.write_glyphs(PADRT(S.TXTLINE(0), 79));
    S.CON.go_to(1, 25);
    S.CON.write_glyphs(PADRT(ARGSTR, 79));
    S.CON.text_attr = low_byte(S.ACTATTR[7]);
    // Messages that do not wait for a key must still reach the terminal.
    if (plat::Display* d = S.CON.display()) d->flush(S.CON);
}

void DISPLAYERROR(VIEWER& S, std::string_view ERRMSG) {
    DISPLAYSTATUS(S, ERRMSG);
    S.KBKEY = CTRLKEY(S);
}

}  // namespace tavrin
