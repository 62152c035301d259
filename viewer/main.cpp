// tavrin: shows the document kept inside its own program file.
#include <cstdio>
#include <string>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/fullscreen_terminal.h"
#include "platform/halt.h"
#include "viewer/loop.h"
#include "viewer/state.h"

int main() {
    plat::FullscreenTerminal term;
    if (!term.open()) {
        std::fprintf(stderr, "tavrin: %s\n", term.error().c_str());
        return 1;
    }
    plat::Console con;
    con.attach(static_cast<plat::Display*>(&term));
    con.attach(static_cast<plat::KeySource*>(&term));
    con.set_monochrome(term.monochrome());
    // Every way out gives the user's terminal back before anything is
    // written to it (the run-time error message included).
    plat::add_flush_hook([&term] { term.close(); });

    tavrin::VIEWER S(con, plat::OWNPATH());
    S.utf8_text = term.utf8();
    int code;
    try {
        code = tavrin::RUNVIEWER(S);
    } catch (const plat::Halt& h) {
        code = h.code;
    }
    term.close();
    if (!S.EXITNOTE.empty()) {
        std::string note;
        for (unsigned char c : S.EXITNOTE) plat::append_cp437_utf8(note, c);
        std::printf("%s\n", note.c_str());
    }
    return code;
}
