// tavrin in a real terminal: tmux at 80x25, keys sent through tmux, the
// screen read back from it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "harness.h"
#include "support/run_command.h"
#include "support/tmux.h"
#include "core/cp437.h"

namespace {

using namespace vt;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string utf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) plat::append_cp437_utf8(out, static_cast<uint8_t>(c));
    return out;
}

// A shell in `dir`, fed lines as a user types them.
bool start_shell(zt::Tmux& t, const fs::path& dir) { return t.start({"sh"}, {"LANG=C.UTF-8"}, dir); }

const std::string kBlockCell = "\xE2\x96\x88";   // the full block of cell (80, 25)

TEST(Terminal, ShowsTheManualPagesThroughItAndRestoresTheScreen) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    WorkDir dir;
    zt::Tmux t(80, 25);
    ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
    t.type_line("clear; echo BEFORE-TAVRIN; " + zt::shell_quoted(built_tavrin()) + "; echo rc=$?");

    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[0], rtrim(manual_line(0)));
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(t.last_screen()[static_cast<size_t>(r)], rtrim(manual_line(r)));
    EXPECT_EQ(t.last_screen()[24], std::string(tavrin::kStatusAtTop) + kBlockCell);

    struct Step {
        const char* key;
        const char* status;
        int row2;   // the document line on row 2 afterwards
    };
    const Step steps[] = {
        {"PageDown", " Mid Of File:", 24},
        {"End", " End Of File:", 47},
        {"PageUp", " Mid Of File:", 24},
        {"Home", " Top Of File:", 1},
        {"Down", " Top Of File:", 2},   // scrolled, the status row not redrawn
        {"Up", " Top Of File:", 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        t.send_keys({s.key});
        EXPECT_TRUE(t.wait_for([&](const auto& rows) {
            return rows[1] == rtrim(manual_line(s.row2)) && rows[24].rfind(s.status, 0) == 0;
        })) << t.last_screen_text();
        EXPECT_EQ(t.last_screen()[0], rtrim(manual_line(0)));
    }

    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT: F6:Dump Text, F9:Load Text (79 X 276),")) << t.last_screen_text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();

    // Alt with a key, Ctrl-Space and a plain letter sharing a scan code's
    // value only beep: none ends the viewer or moves the page.
    t.send_keys({"M-x"});
    t.send_keys({"C-Space"});
    t.send_keys({"Q"});
    t.send_keys({"Down"});
    EXPECT_TRUE(t.wait_for([&](const auto& rows) { return rows[1] == rtrim(manual_line(2)); }))
        << t.last_screen_text();
    EXPECT_EQ(t.last_screen_text().find("rc="), std::string::npos);
    t.send_keys({"Up"});
    ASSERT_TRUE(t.wait_for([&](const auto& rows) { return rows[1] == rtrim(manual_line(1)); }));

    // Too small a terminal gets a message; back at 80x25 the page returns.
    t.tmux({"resize-window", "-t", "zt", "-x", "70", "-y", "20"});
    EXPECT_TRUE(t.wait_for_text("Please make it at least 80x25.")) << t.last_screen_text();
    t.tmux({"resize-window", "-t", "zt", "-x", "80", "-y", "25"});
    EXPECT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[0], rtrim(manual_line(0)));

    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
    std::string all = t.last_screen_text();
    EXPECT_NE(all.find("BEFORE-TAVRIN"), std::string::npos);
    EXPECT_EQ(all.find(rtrim(manual_line(0))), std::string::npos) << "the viewer's screen is gone";
    EXPECT_FALSE(fs::exists(dir.path() / "tavrin.TXT"));
}

// Dump, edit, load and Esc on a copy of the program: the copy's next run
// shows the edited text. A copy whose tag is damaged ends with exit code 7
// and keeps its bytes.
TEST(Terminal, WritesALoadedTextIntoItsOwnProgramFile) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    WorkDir dir;
    fs::copy_file(built_tavrin(), dir.path() / "tavrin");
    const std::string original = read_file(dir.path() / "tavrin");
    const std::vector<size_t> tags = find_all(original, tag_bytes());
    ASSERT_EQ(tags.size(), 2u);
    const size_t block_at = tags[0];
    zt::Tmux t(80, 25);
    ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
    // F1, F9: the text file is loaded and its title takes row 1.
    auto load_through_prompt = [&](const std::string& title) {
        t.send_keys({"F1"});
        ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
        t.send_keys({"F9"});
        ASSERT_TRUE(t.wait_for_row(0, title)) << t.last_screen_text();
    };

    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
    t.send_keys({"F6"});
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    std::string manual;
    for (int i = 0; i <= 69; ++i) manual += manual_line(i) + "\r\n";
    EXPECT_EQ(read_file(dir.path() / "tavrin.TXT"), manual);

    // The user's editor writes LF line ends.
    write_file(dir.path() / "tavrin.TXT", "Edited title\nfirst line \xAE\xAF\nsecond line\n");
    ASSERT_NO_FATAL_FAILURE(load_through_prompt("Edited title"));
    EXPECT_EQ(t.last_screen()[1], utf8("first line \xAE\xAF"));
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();

    const std::string updated = read_file(dir.path() / "tavrin");
    ASSERT_EQ(updated.size(), original.size());
    size_t first = updated.size(), last = 0;
    for (size_t i = 0; i < updated.size(); ++i)
        if (updated[i] != original[i]) {
            first = std::min(first, i);
            last = i;
        }
    EXPECT_GE(first, block_at);
    EXPECT_LT(last, block_at + tavrin::kDocumentBlockSize);

    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[0], "Edited title");
    EXPECT_EQ(t.last_screen()[2], "second line");
    EXPECT_EQ(t.last_screen()[3], "");
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();

    // A damaged tag, alone or with a whole copy of the block appended: the
    // copy is no block of this run and is never written.
    for (bool copy_appended : {false, true}) {
        SCOPED_TRACE(copy_appended ? "a copy appended" : "no copy");
        std::string damaged = updated;
        if (copy_appended) damaged += updated.substr(block_at, tavrin::kDocumentBlockSize + 47);
        damaged[block_at + 5] = 'X';   // inside the tag, behind the probe's two bytes
        write_file(dir.path() / "tavrin", damaged);
        write_file(dir.path() / "tavrin.TXT", "Third title\r\n");
        t.type_line("clear; ./tavrin; echo rc=$?");
        ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
        ASSERT_NO_FATAL_FAILURE(load_through_prompt("Third title"));
        t.send_keys({"Escape"});
        ASSERT_TRUE(t.wait_for_text("rc=7")) << t.last_screen_text();
        EXPECT_NE(t.last_screen_text().find("File corrupted: Re-load from distribution disk!"), std::string::npos);
        EXPECT_EQ(read_file(dir.path() / "tavrin"), damaged);
    }
}

}  // namespace

namespace {

// Ctrl-C and the run-time error stop leave the viewer's screen too; the
// error message lands on the user's own screen.
TEST(Terminal, OtherExitsRestoreTheScreenToo) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    WorkDir dir;
    zt::Tmux t(80, 25);
    ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
    const std::string run = "clear; echo BEFORE-TAVRIN; " + zt::shell_quoted(built_tavrin()) + "; echo rc=$?";

    t.type_line(run);
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    t.send_keys({"PageDown", "C-c"});
    ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[0], "BEFORE-TAVRIN") << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[1], "rc=0") << t.last_screen_text();

    // A program file gone while it runs: the write-back after a load cannot
    // open it, and the program stops with run-time error 2.
    fs::copy_file(built_tavrin(), dir.path() / "tavrin");
    write_file(dir.path() / "tavrin.TXT", "loaded\r\n");
    t.type_line("clear; echo BEFORE-TAVRIN; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    fs::remove(dir.path() / "tavrin");
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_row(0, "loaded")) << t.last_screen_text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("rc=2")) << t.last_screen_text();
    std::string all = t.last_screen_text();
    EXPECT_NE(all.find("BEFORE-TAVRIN\nRuntime error 002 at "), std::string::npos) << all;
    EXPECT_EQ(all.find("Top Of File"), std::string::npos) << all;
}

}  // namespace

namespace {

using namespace vt;

struct KeyCase {
    const char* name;
    const char* env;   // put before the command
    std::function<void(zt::Tmux&)> press;
    // The document line on the first body row afterwards and the status
    // row's start; no line: the viewer has ended with exit code 0.
    int body_line;
    const char* status;
};

// Keys as a terminal delivers them, on the 25-row screen and on the 24 rows
// most terminal windows have, where the body and status rows are shown and
// the title row is not.
TEST(Terminal, KeysArriveWholeOn25And24Rows) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string pasted(300, 'x');
    const KeyCase cases[] = {
        // The gap is made inside tmux, so that a busy machine adds little to
        // it; ESCDELAY leaves room for what it still adds.
        {"Esc and the rest of PgDn 40 ms later", "ESCDELAY=600",
         [](zt::Tmux& t) {
             t.tmux({"send-keys", "-t", "zt", "Escape", ";", "run-shell", "sleep 0.04", ";",
                     "send-keys", "-t", "zt", "-l", "[6~"});
         },
         24, " Mid Of File:"},
        {"Alt-x and Down at once", "", [](zt::Tmux& t) { t.send_keys({"M-x", "Down"}); }, 2, " Top Of File:"},
        {"PgDn End PgUp", "", [](zt::Tmux& t) { t.send_keys({"PageDown", "End", "PageUp"}); }, 24, " Mid Of File:"},
        {"Esc and PgDn at once end the viewer", "", [](zt::Tmux& t) { t.send_keys({"Escape", "PageDown"}); }, -1, nullptr},
        {"300 pasted characters, then Esc", "",
         [&](zt::Tmux& t) {
             t.send_text(pasted);
             t.send_keys({"Escape"});
         },
         -1, nullptr},
        {"300 pasted characters, then Ctrl-C", "",
         [&](zt::Tmux& t) {
             t.send_text(pasted);
             t.send_keys({"C-c"});
         },
         -1, nullptr},
    };
    for (int rows : {25, 24}) {
        WorkDir dir;
        zt::Tmux t(80, rows);
        ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
        const int hidden = 25 - rows;   // model row r is terminal row r - hidden
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(rows) + " rows");
            t.type_line(std::string("clear; ") + c.env + " " + zt::shell_quoted(built_tavrin()) + "; echo rc=$?");
            ASSERT_TRUE(t.wait_for_row(24 - hidden, " Top Of File:")) << t.last_screen_text();
            EXPECT_EQ(t.last_screen()[static_cast<size_t>(1 - hidden)], rtrim(manual_line(1)));
            if (hidden > 0) {
                // The title row, not on the screen, is the window's title.
                EXPECT_EQ(t.query("#{pane_title}"), rtrim(manual_line(0)));
            }
            c.press(t);
            if (!c.status) {
                EXPECT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
                continue;
            }
            EXPECT_TRUE(t.wait_for([&](const auto& s) {
                return s[static_cast<size_t>(1 - hidden)] == rtrim(manual_line(c.body_line)) &&
                       s[static_cast<size_t>(24 - hidden)].rfind(c.status, 0) == 0;
            })) << t.last_screen_text();
            t.send_keys({"Escape"});
            EXPECT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
        }
    }
}

// A terminal without an alternate screen is left plain and empty with the
// prompt on its last row; one that cannot place the cursor is refused.
TEST(Terminal, PlainTerminalsAreLeftCleanAndDumbOnesRefused) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    for (int rows : {25, 24}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        WorkDir dir;
        zt::Tmux t(80, rows);
        ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
        t.type_line("clear; TERM=vt100 " + zt::shell_quoted(built_tavrin()) + "; echo rc=$?");
        ASSERT_TRUE(t.wait_for_row(rows - 1, " Top Of File:")) << t.last_screen_text();
        t.send_keys({"PageDown", "Escape"});
        ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
        EXPECT_EQ(t.last_screen()[static_cast<size_t>(rows - 2)], "rc=0") << t.last_screen_text();
        for (int r = 0; r < rows - 2; ++r) EXPECT_EQ(t.last_screen()[static_cast<size_t>(r)], "") << r;
        // No attribute is left on: the prompt row has no SGR but the reset.
        std::string attrs;
        for (const std::string& row : t.escaped()) attrs += row + "\n";
        EXPECT_EQ(attrs.find("\x1b[7m"), std::string::npos) << attrs;
        EXPECT_EQ(attrs.find("\x1b[4"), std::string::npos) << attrs;

        struct Refused {
            const char* env;
            const char* says;
        };
        for (const Refused& r : {Refused{"TERM=dumb", "tavrin: the terminal type \"dumb\""},
                                 Refused{"TERM=", "tavrin: TERM is not set"}}) {
            SCOPED_TRACE(r.env);
            t.type_line(std::string("clear; ") + r.env + " " + zt::shell_quoted(built_tavrin()) + "; echo rc=$?");
            // The screen of the run before may still show, with its own
            // "rc=": wait for this run's message and exit code.
            ASSERT_TRUE(t.wait_for([&](const auto& screen) {
                return screen[0].rfind(r.says, 0) == 0 && screen[1].rfind("rc=", 0) == 0;
            })) << t.last_screen_text();
            EXPECT_EQ(t.last_screen()[1], "rc=1") << t.last_screen_text();
        }
    }
}

// The terminal gone while SIGHUP is ignored: the viewer ends as with
// Ctrl-C instead of reading nothing for ever.
TEST(Terminal, EndsWhenTheTerminalIsGone) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    WorkDir dir;
    pid_t pid = 0;
    {
        zt::Tmux t(80, 25);
        ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
        t.type_line("clear; sh -c 'trap \"\" HUP; echo $$ > pid; exec " + built_tavrin() + "'");
        ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
        pid = std::stoi(read_file(dir.path() / "pid"));
    }   // the server and the terminal end here
    auto running = [pid] {
        std::string stat;
        try {
            stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        } catch (const std::runtime_error&) {
            return false;   // gone and reaped
        }
        size_t close = stat.rfind(')');
        return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
    };
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(running()) << "still running without its terminal";
    if (running()) ::kill(pid, SIGKILL);
}

// Document bytes reach the terminal as glyphs, never as controls; a UTF-8
// text loads as the characters it shows.
TEST(Terminal, ShowsEveryByteAsItsGlyphAndLoadsUtf8) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    WorkDir dir;
    fs::copy_file(built_tavrin(), dir.path() / "tavrin");
    zt::Tmux t(80, 25);
    ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
    write_file(dir.path() / "tavrin.TXT", "title\r\nab\x08\x07\x09" "cd \xAE\r\nline 2\r\n");
    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_row(0, "title")) << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[1], "ab\xE2\x97\x98\xE2\x80\xA2\xE2\x97\x8B" "cd \xC2\xAB");
    EXPECT_EQ(t.last_screen()[2], "line 2");

    write_file(dir.path() / "tavrin.TXT", "caf\xC3\xA9 \xE2\x95\x90\r\n");
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_row(0, "caf\xC3\xA9 \xE2\x95\x90")) << t.last_screen_text();
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
    t.send_keys({"F6"});
    ASSERT_TRUE(t.wait_for_row(24, " End Of File:")) << t.last_screen_text();
    EXPECT_EQ(read_file(dir.path() / "tavrin.TXT").substr(0, 11), "caf\xC3\xA9 \xE2\x95\x90\r\n");

    // The glyphs of the bytes a code page 437 text ends lines and itself
    // with (\u2192 \u266A \u25D9) stay characters in their lines, and what
    // follows them is kept, in the program file too.
    const std::string glyphs = "x\xE2\x86\x92y \xE2\x99\xAA \xE2\x97\x99 z";
    write_file(dir.path() / "tavrin.TXT", glyphs + "\r\nline 2\r\n");
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_row(0, glyphs)) << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[1], "line 2");
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    EXPECT_EQ(t.last_screen()[0], glyphs);
    EXPECT_EQ(t.last_screen()[1], "line 2");
    t.send_keys({"C-c"});
    ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
}

}  // namespace
