// tavrin in a real terminal: tmux at 80x25, keys sent through tmux, the
// screen read back from it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "harness.h"
#include "core/cp437.h"

namespace {

using namespace vt;

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string utf8(const std::string& cp437) {
    std::string out;
    for (unsigned char c : cp437) plat::append_cp437_utf8(out, c);
    return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux {
public:
    explicit Tmux(const fs::path& cwd, int rows = 25)
        : socket_("tavrin-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
        tmux("new-session -d -x 80 -y " + std::to_string(rows) + " -e LANG=C.UTF-8 -c " +
             shell_quote(cwd.string()) + " sh");
        socket_path_ = output("display-message -p '#{socket_path}'");
    }
    ~Tmux() {
        tmux("kill-server");
        if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    }

    int tmux(const std::string& args) {
        std::string cmd = "LANG=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }
    void keys(const std::string& names) { tmux("send-keys " + names); }
    void type_line(const std::string& text) {
        tmux("send-keys -l " + shell_quote(text));
        keys("Enter");
    }

    std::string output(const std::string& args) {
        std::string cmd = "LANG=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[1024];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Rows 1 to 25 (index 0 unused), trailing spaces dropped; a shorter
    // terminal leaves the last ones empty.
    std::vector<std::string> screen() {
        std::vector<std::string> rows(1);
        std::string text = output("capture-pane -p") + "\n";
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            rows.push_back(rtrim(text.substr(at, nl - at)));
        rows.resize(26);
        return rows;
    }

    // Waits until the screen satisfies `ok`, for at most 15 seconds.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& ok) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        do {
            last = screen();
            if (ok(last)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    bool wait_row(int row, const std::string& prefix) {
        return wait_for([&](const auto& s) { return s[row].rfind(prefix, 0) == 0; });
    }
    bool wait_text(const std::string& text) {
        return wait_for([&](const auto& s) {
            for (const auto& r : s)
                if (r.find(text) != std::string::npos) return true;
            return false;
        });
    }

    std::vector<std::string> last;

private:
    std::string socket_, socket_path_;
    static inline int count_ = 0;
};

std::string dump_of_screen(const std::vector<std::string>& rows) {
    std::string s;
    for (size_t i = 1; i < rows.size(); ++i) s += rows[i] + "\n";
    return s;
}

const std::string kBlockCell = "\xE2\x96\x88";   // the full block of cell (80, 25)

TEST(Terminal, ShowsTheManualPagesThroughItAndRestoresTheScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    Tmux t(dir.path());
    t.type_line("clear; echo BEFORE-TAVRIN; " + shell_quote(built_tavrin()) + "; echo rc=$?");

    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    EXPECT_EQ(t.last[1], rtrim(manual_line(0)));
    for (int r = 2; r <= 5; ++r) EXPECT_EQ(t.last[r], rtrim(manual_line(r - 1)));
    EXPECT_EQ(t.last[25], std::string(tavrin::kStatusAtTop) + kBlockCell);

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
        t.keys(s.key);
        EXPECT_TRUE(t.wait_for([&](const auto& rows) {
            return rows[2] == rtrim(manual_line(s.row2)) && rows[25].rfind(s.status, 0) == 0;
        })) << dump_of_screen(t.last);
        EXPECT_EQ(t.last[1], rtrim(manual_line(0)));
    }

    t.keys("F1");
    ASSERT_TRUE(t.wait_row(25, " tavrin.TXT: F6:Dump Text, F9:Load Text (79 X 276),")) << dump_of_screen(t.last);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);

    // Alt with a key, Ctrl-Space and a plain letter sharing a scan code's
    // value only beep: none ends the viewer or moves the page.
    t.keys("M-x");
    t.keys("C-Space");
    t.keys("Q");
    t.keys("Down");
    EXPECT_TRUE(t.wait_for([&](const auto& rows) { return rows[2] == rtrim(manual_line(2)); }))
        << dump_of_screen(t.last);
    EXPECT_EQ(dump_of_screen(t.last).find("rc="), std::string::npos);
    t.keys("Up");
    ASSERT_TRUE(t.wait_for([&](const auto& rows) { return rows[2] == rtrim(manual_line(1)); }));

    // Too small a terminal gets a message; back at 80x25 the page returns.
    t.tmux("resize-window -x 70 -y 20");
    EXPECT_TRUE(t.wait_text("Please make it at least 80x25.")) << dump_of_screen(t.last);
    t.tmux("resize-window -x 80 -y 25");
    EXPECT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    EXPECT_EQ(t.last[1], rtrim(manual_line(0)));

    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);
    std::string all = dump_of_screen(t.last);
    EXPECT_NE(all.find("BEFORE-TAVRIN"), std::string::npos);
    EXPECT_EQ(all.find(rtrim(manual_line(0))), std::string::npos) << "the viewer's screen is gone";
    EXPECT_FALSE(fs::exists(dir.path() / "tavrin.TXT"));
}

// Dump, edit, load and Esc on a copy of the program: the copy's next run
// shows the edited text. A copy whose tag is damaged ends with exit code 7
// and keeps its bytes.
TEST(Terminal, WritesALoadedTextIntoItsOwnProgramFile) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    fs::copy_file(built_tavrin(), dir.path() / "tavrin");
    const std::string original = read_file(dir.path() / "tavrin");
    const std::vector<size_t> tags = find_all(original, tag_bytes());
    ASSERT_EQ(tags.size(), 2u);
    const size_t block_at = tags[0];
    Tmux t(dir.path());
    // F1, F9: the text file is loaded and its title takes row 1.
    auto load_through_prompt = [&](const std::string& title) {
        t.keys("F1");
        ASSERT_TRUE(t.wait_row(25, " tavrin.TXT:")) << dump_of_screen(t.last);
        t.keys("F9");
        ASSERT_TRUE(t.wait_row(1, title)) << dump_of_screen(t.last);
    };

    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    t.keys("F1");
    ASSERT_TRUE(t.wait_row(25, " tavrin.TXT:")) << dump_of_screen(t.last);
    t.keys("F6");
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    std::string manual;
    for (int i = 0; i <= 69; ++i) manual += manual_line(i) + "\r\n";
    EXPECT_EQ(read_file(dir.path() / "tavrin.TXT"), manual);

    // The user's editor writes LF line ends.
    write_file(dir.path() / "tavrin.TXT", "Edited title\nfirst line \xAE\xAF\nsecond line\n");
    ASSERT_NO_FATAL_FAILURE(load_through_prompt("Edited title"));
    EXPECT_EQ(t.last[2], utf8("first line \xAE\xAF"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);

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
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    EXPECT_EQ(t.last[1], "Edited title");
    EXPECT_EQ(t.last[3], "second line");
    EXPECT_EQ(t.last[4], "");
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);

    std::string damaged = updated;
    damaged[block_at + 5] = 'X';   // inside the tag, behind the probe's two bytes
    write_file(dir.path() / "tavrin", damaged);
    write_file(dir.path() / "tavrin.TXT", "Third title\r\n");
    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    ASSERT_NO_FATAL_FAILURE(load_through_prompt("Third title"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("rc=7")) << dump_of_screen(t.last);
    EXPECT_NE(dump_of_screen(t.last).find("File corrupted: Re-load from distribution disk!"), std::string::npos);
    EXPECT_EQ(read_file(dir.path() / "tavrin"), damaged);
}

}  // namespace

namespace {

// Ctrl-C and the run-time error stop leave the viewer's screen too; the
// error message lands on the user's own screen.
TEST(Terminal, OtherExitsRestoreTheScreenToo) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    Tmux t(dir.path());
    const std::string run = "clear; echo BEFORE-TAVRIN; " + shell_quote(built_tavrin()) + "; echo rc=$?";

    t.type_line(run);
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    t.keys("PageDown C-c");
    ASSERT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);
    EXPECT_EQ(t.last[1], "BEFORE-TAVRIN") << dump_of_screen(t.last);
    EXPECT_EQ(t.last[2], "rc=0") << dump_of_screen(t.last);

    // A program file gone while it runs: the write-back after a load cannot
    // open it, and the program stops with run-time error 2.
    fs::copy_file(built_tavrin(), dir.path() / "tavrin");
    write_file(dir.path() / "tavrin.TXT", "loaded\r\n");
    t.type_line("clear; echo BEFORE-TAVRIN; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    fs::remove(dir.path() / "tavrin");
    t.keys("F1");
    ASSERT_TRUE(t.wait_row(25, " tavrin.TXT:")) << dump_of_screen(t.last);
    t.keys("F9");
    ASSERT_TRUE(t.wait_row(1, "loaded")) << dump_of_screen(t.last);
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("rc=2")) << dump_of_screen(t.last);
    std::string all = dump_of_screen(t.last);
    EXPECT_NE(all.find("BEFORE-TAVRIN\nRuntime error 002 at "), std::string::npos) << all;
    EXPECT_EQ(all.find("Top Of File"), std::string::npos) << all;
}

}  // namespace

namespace {

using namespace vt;

struct KeyCase {
    const char* name;
    const char* env;   // put before the command
    std::function<void(Tmux&)> press;
    // The document line on the first body row afterwards and the status
    // row's start; no line: the viewer has ended with exit code 0.
    int body_line;
    const char* status;
};

// Keys as a terminal delivers them, on the 25-row screen and on the 24 rows
// most terminal windows have, where the body and status rows are shown and
// the title row is not.
TEST(Terminal, KeysArriveWholeOn25And24Rows) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string pasted(300, 'x');
    const KeyCase cases[] = {
        // The gap is made inside tmux, so that a busy machine adds little to
        // it; ESCDELAY leaves room for what it still adds.
        {"Esc and the rest of PgDn 40 ms later", "ESCDELAY=600",
         [](Tmux& t) { t.tmux("send-keys Escape \\; run-shell 'sleep 0.04' \\; send-keys -l '[6~'"); },
         24, " Mid Of File:"},
        {"Alt-x and Down at once", "", [](Tmux& t) { t.keys("M-x Down"); }, 2, " Top Of File:"},
        {"PgDn End PgUp", "", [](Tmux& t) { t.keys("PageDown End PageUp"); }, 24, " Mid Of File:"},
        {"Esc and PgDn at once end the viewer", "", [](Tmux& t) { t.keys("Escape PageDown"); }, -1, nullptr},
        {"300 pasted characters, then Esc", "",
         [&](Tmux& t) {
             t.tmux("send-keys -l " + pasted);
             t.keys("Escape");
         },
         -1, nullptr},
        {"300 pasted characters, then Ctrl-C", "",
         [&](Tmux& t) {
             t.tmux("send-keys -l " + pasted);
             t.keys("C-c");
         },
         -1, nullptr},
    };
    for (int rows : {25, 24}) {
        TempDir dir;
        Tmux t(dir.path(), rows);
        const int hidden = 25 - rows;   // model row r is terminal row r - hidden
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(rows) + " rows");
            t.type_line(std::string("clear; ") + c.env + " " + shell_quote(built_tavrin()) + "; echo rc=$?");
            ASSERT_TRUE(t.wait_row(25 - hidden, " Top Of File:")) << dump_of_screen(t.last);
            EXPECT_EQ(t.last[2 - hidden], rtrim(manual_line(1)));
            if (hidden > 0) {
                // The title row, not on the screen, is the window's title.
                EXPECT_EQ(t.output("display-message -p '#{pane_title}'"), rtrim(manual_line(0)));
            }
            c.press(t);
            if (!c.status) {
                EXPECT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);
                continue;
            }
            EXPECT_TRUE(t.wait_for([&](const auto& s) {
                return s[2 - hidden] == rtrim(manual_line(c.body_line)) &&
                       s[25 - hidden].rfind(c.status, 0) == 0;
            })) << dump_of_screen(t.last);
            t.keys("Escape");
            EXPECT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);
        }
    }
}

// A terminal without an alternate screen is left plain and empty with the
// prompt on its last row; one that cannot place the cursor is refused.
TEST(Terminal, PlainTerminalsAreLeftCleanAndDumbOnesRefused) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (int rows : {25, 24}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        TempDir dir;
        Tmux t(dir.path(), rows);
        t.type_line("clear; TERM=vt100 " + shell_quote(built_tavrin()) + "; echo rc=$?");
        ASSERT_TRUE(t.wait_row(rows, " Top Of File:")) << dump_of_screen(t.last);
        t.keys("PageDown Escape");
        ASSERT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);
        EXPECT_EQ(t.last[rows - 1], "rc=0") << dump_of_screen(t.last);
        for (int r = 1; r < rows - 1; ++r) EXPECT_EQ(t.last[r], "") << r;
        // No attribute is left on: the prompt row has no SGR but the reset.
        std::string attrs = t.output("capture-pane -p -e");
        EXPECT_EQ(attrs.find("\x1b[7m"), std::string::npos) << attrs;
        EXPECT_EQ(attrs.find("\x1b[4"), std::string::npos) << attrs;

        struct Refused {
            const char* env;
            const char* says;
        };
        for (const Refused& r : {Refused{"TERM=dumb", "tavrin: the terminal type \"dumb\""},
                                 Refused{"TERM=", "tavrin: TERM is not set"}}) {
            SCOPED_TRACE(r.env);
            t.type_line(std::string("clear; ") + r.env + " " + shell_quote(built_tavrin()) + "; echo rc=$?");
            // The screen of the run before may still show, with its own
            // "rc=": wait for this run's message and exit code.
            ASSERT_TRUE(t.wait_for([&](const auto& rows) {
                return rows[1].rfind(r.says, 0) == 0 && rows[2].rfind("rc=", 0) == 0;
            })) << dump_of_screen(t.last);
            EXPECT_EQ(t.last[2], "rc=1") << dump_of_screen(t.last);
        }
    }
}

// The terminal gone while SIGHUP is ignored: the viewer ends as with
// Ctrl-C instead of reading nothing for ever.
TEST(Terminal, EndsWhenTheTerminalIsGone) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    pid_t pid = 0;
    {
        Tmux t(dir.path());
        t.type_line("clear; sh -c 'trap \"\" HUP; echo $$ > pid; exec " + built_tavrin() + "'");
        ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
        pid = std::stoi(read_file(dir.path() / "pid"));
    }   // the server and the terminal end here
    auto running = [pid] {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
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
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    fs::copy_file(built_tavrin(), dir.path() / "tavrin");
    Tmux t(dir.path());
    write_file(dir.path() / "tavrin.TXT", "title\r\nab\x08\x07\x09" "cd \xAE\r\nline 2\r\n");
    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_row(25, " Top Of File:")) << dump_of_screen(t.last);
    t.keys("F1");
    ASSERT_TRUE(t.wait_row(25, " tavrin.TXT:")) << dump_of_screen(t.last);
    t.keys("F9");
    ASSERT_TRUE(t.wait_row(1, "title")) << dump_of_screen(t.last);
    EXPECT_EQ(t.last[2], "ab\xE2\x97\x98\xE2\x80\xA2\xE2\x97\x8B" "cd \xC2\xAB");
    EXPECT_EQ(t.last[3], "line 2");

    write_file(dir.path() / "tavrin.TXT", "caf\xC3\xA9 \xE2\x95\x90\r\n");
    t.keys("F1");
    ASSERT_TRUE(t.wait_row(25, " tavrin.TXT:")) << dump_of_screen(t.last);
    t.keys("F9");
    ASSERT_TRUE(t.wait_row(1, "caf\xC3\xA9 \xE2\x95\x90")) << dump_of_screen(t.last);
    t.keys("F1");
    ASSERT_TRUE(t.wait_row(25, " tavrin.TXT:")) << dump_of_screen(t.last);
    t.keys("F6");
    ASSERT_TRUE(t.wait_row(25, " End Of File:")) << dump_of_screen(t.last);
    EXPECT_EQ(read_file(dir.path() / "tavrin.TXT").substr(0, 11), "caf\xC3\xA9 \xE2\x95\x90\r\n");
    t.keys("C-c");
    ASSERT_TRUE(t.wait_text("rc=0")) << dump_of_screen(t.last);
}

}  // namespace
