// tavrin: shows the document kept inside its own program file.
#include <cstdio>
#include <optional>
#include <string>

#include "core/cp437.h"
#include "core/program_path.h"
#include "terminal/fullscreen_terminal.h"
#include "core/halt.h"
#include "core/standard_options.h"
#include "loop.h"
#include "state.h"

namespace {
constexpr const char* kHelp =
    "Usage: tavrin\n"
    "Shows, full screen, the document kept inside this program file: the manual\n"
    "of the disk mapper zorvi.\n"
    "\n"
    "Keys: PgUp, PgDn, Home, End, Up, Down move; F1 opens a prompt where F6 dumps\n"
    "the document to tavrin.TXT in the current directory (the previous dump kept\n"
    "as tavrin.BAK) and F9 loads an edited tavrin.TXT back; Esc ends, and after a\n"
    "load writes the new document into the program file. See man tavrin.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";
}  // namespace

int main(int argc, char** argv) {
    // Answered before the terminal is taken over.
    const std::string version = std::string("tavrin ") + ZT_VERSION + "\n";
    if (std::optional<int> code = plat::answer_help_or_version(argc, argv, kHelp, version)) return *code;
    plat::FullscreenTerminal term;
    if (!term.open()) {
        std::fprintf(stderr, "tavrin: %s\n", term.error().c_str());
        return 1;
    }
    plat::Console con;
    con.attach(static_cast<plat::Display*>(&term));
    con.attach(static_cast<plat::KeySource*>(&term));
    con.set_monochrome(term.monochrome());
    // Esc and Ctrl-C, the ways out, work even while the screen is too small
    // to be seen; every other key would act unseen.
    term.set_delivered_while_hidden([](uint8_t code) { return code == tavrin::kEscape || code == tavrin::kCtrlC; });
    // Every way out gives the user's terminal back before anything is
    // written to it (the run-time error message included).
    plat::add_flush_hook([&term] { term.close(); });

    tavrin::Viewer viewer(con, plat::own_path());
    viewer.utf8_text = term.utf8();
    int code;
    try {
        code = tavrin::run_viewer(viewer);
    } catch (const plat::Halt& h) {
        code = h.code;
    }
    term.close();
    if (!viewer.exit_note.empty()) {
        std::string note;
        for (char c : viewer.exit_note) plat::append_cp437_utf8(note, static_cast<uint8_t>(c));
        std::printf("%s\n", note.c_str());
    }
    return code;
}
