// Everything the viewer keeps while it runs, in one object, so that its
// logic can run many times in one process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "viewer/tabrec.h"

namespace tavrin {

// A key as CTRLKEY returns it: a plain character is its code; an extended
// key is EXTKEY plus its scan code, so that a Linux user's plain letters
// ("G", "Q", ";") are never taken for Home, PgDn or F1.
using KEYCODE = uint16_t;
constexpr KEYCODE EXTKEY = 0x100;

constexpr KEYCODE CTRLC = 3;
constexpr KEYCODE ENTK = 13;
constexpr KEYCODE ESCK = 27;
constexpr KEYCODE FNK1 = EXTKEY + 59;
constexpr KEYCODE FNK6 = EXTKEY + 64;
constexpr KEYCODE FNK9 = EXTKEY + 67;
constexpr KEYCODE HOME = EXTKEY + 71;
constexpr KEYCODE ARUP = EXTKEY + 72;
constexpr KEYCODE PGUP = EXTKEY + 73;
constexpr KEYCODE ENDF = EXTKEY + 79;
constexpr KEYCODE ARDN = EXTKEY + 80;
constexpr KEYCODE PGDN = EXTKEY + 81;

constexpr int BODYROWS = 23;

struct VIEWER {
    // `ownpath` is the program file that the self-update rewrites; `start`
    // the block the run begins with (the shipped one in the program).
    VIEWER(plat::Console& con, std::string ownpath, const TABREC& start = BLOCK.TAB);
    VIEWER(const VIEWER&) = delete;
    VIEWER& operator=(const VIEWER&) = delete;

    plat::Console& CON;
    std::string OWNPATH;

    // The in-memory block; the names below lie over its fields.
    TABREC TAB;
    ShortStr<30>& KEYTAG = TAB.KEYIDREC;
    ShortStr<TXTWIDTH> (&TXTEQU)[TXTLINES] = TAB.TXTSTRREC;
    LE16 (&COLORS)[7] = TAB.EGAATTR;   // slot n is [n - 1]
    LE16 (&ATTRIB)[7] = TAB.MONATTR;
    LE32& CONFIGOFFSET = TAB.OFFCNFG;
    LE16& MAXENT = TAB.MAXENTREC;

    // Behind the block in the program; read-only.
    const ShortStr<30>& KEYID = BLOCK.KEYID;
    const uint8_t (&TAGLEN)[2] = BLOCK.TAGLEN;

    int16_t ACTATTR[8] = {};   // slots 1..7

    // Document line `i`; a line index outside the block (an edited MAXENTREC)
    // reads as an empty line rather than past the block.
    std::string TXTLINE(int i) const;

    // Viewer loop.
    int16_t SEX = 1;
    int16_t KEX = 0;
    KEYCODE KBKEY = 0;
    std::string STATLINE;
    std::string STATDUMP;
    bool UPDATED = false;
    std::string TMPNAME;
    std::string TMPPATH;

    // Screen helpers.
    uint16_t VIDEOSEG = 0xB800;
    uint8_t OLDSCREEN[plat::Console::kVideoBytes] = {};
    int16_t ROW = 1, COL = 1;

    // The exit code of Ctrl-C: 0, but a failed write-back must not end as a
    // success.
    int ctrl_c_exit_code = 0;
    // Text files are UTF-8 (the user's locale), not code page 437 bytes.
    bool utf8_text = false;

    // A message to repeat on the user's own screen once the viewer's screen
    // is gone (the self-update's failure exit).
    std::string EXITNOTE;
};

}  // namespace tavrin
