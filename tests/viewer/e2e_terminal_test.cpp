// tavrin and the user's terminal, in tmux at 80x25 and 80x24: whatever
// ends or stops the viewer gives the terminal back (screen, cursor, modes,
// window title); keys that make no character, or that the terminal's
// description lacks, never leave the user without a way out.
#include <algorithm>
#include <csignal>
#include <functional>
#include <string>

#include "harness.h"
#include "support/run_command.h"
#include "support/tmux.h"

namespace {

using namespace vt;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

constexpr const char* kUserTitle = "user-title";

// A shell in `dir` at `rows` rows that keeps going when a program it ran
// ends by SIGINT, and writes no core files.
bool start_shell(zt::Tmux& t, const fs::path& dir) {
    return t.start({"sh"}, {"LANG=C.UTF-8"}, dir) && t.type_line("trap : INT; ulimit -c 0");
}

// Runs `program` from the shell under `env`, with its process id in the
// file "pid", after giving the window the user's title.
void run_viewer(zt::Tmux& t, const std::string& env, const std::string& program) {
    t.type_line("clear; printf '\\033]2;" + std::string(kUserTitle) + "\\007'; " + env +
                " sh -c 'echo $$ > pid; exec " + program + "'; echo rc=$?");
}

pid_t viewer_pid(const fs::path& dir) { return static_cast<pid_t>(std::stoi(read_file(dir / "pid"))); }

// The local modes of the terminal, as stty in the pane shows them.
std::string line_modes(zt::Tmux& t) {
    // The marker is typed quoted, so that only the answer shows it whole,
    // not the command line as the shell echoes it (wrapped or not).
    t.type_line("clear; stty -a | tr ' ' '\\n' | grep -x -e -icanon -e icanon -e -echo -e echo | tr '\\n' ' '; echo MO''DES");
    const auto answer = [](const std::string& row) { return row.ends_with(" MODES"); };
    if (!t.wait_for([&](const zt::Tmux::Screen& screen) { return std::any_of(screen.begin(), screen.end(), answer); }))
        return "no answer: " + t.last_screen_text();
    for (const std::string& row : t.last_screen())
        if (answer(row)) return row;
    return t.last_screen_text();
}

// What is left of the viewer on the user's terminal: "" when nothing.
std::string terminal_left(zt::Tmux& t) {
    std::string left;
    if (t.query("#{alternate_on}") != "0") left += "still on the alternate screen; ";
    if (t.query("#{cursor_flag}") != "1") left += "the cursor hidden; ";
    if (const std::string title = t.query("#{pane_title}"); title != kUserTitle)
        left += "the window title \"" + title + "\"; ";
    if (const std::string modes = line_modes(t); modes != "icanon echo MODES") left += "modes " + modes;
    return left;
}

struct WayOut {
    const char* name;
    std::function<void(zt::Tmux&, const fs::path& dir)> act;
    int exit_status;
    bool writes_back;
};

// Every way the viewer ends gives the terminal back as it found it, the
// window title included; a signal ends it by that signal and writes
// nothing back into the program file.
TEST(TerminalGivenBack, EveryWayOutGivesTheTerminalBack) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const auto key = [](const char* name) { return [name](zt::Tmux& t, const fs::path&) { t.send_keys({name}); }; };
    const auto signal = [](int sig) {
        return [sig](zt::Tmux&, const fs::path& dir) { ::kill(viewer_pid(dir), sig); };
    };
    const WayOut ways[] = {
        {"Esc", key("Escape"), 0, true},
        {"Ctrl-C", key("C-c"), 0, false},
        {"a run-time error",
         [](zt::Tmux& t, const fs::path& dir) {
             fs::remove(dir / "tavrin");
             t.send_keys({"Escape"});
         },
         2, false},
        {"SIGTERM", signal(SIGTERM), 128 + SIGTERM, false},
        {"SIGINT", signal(SIGINT), 128 + SIGINT, false},
        {"SIGQUIT", signal(SIGQUIT), 128 + SIGQUIT, false},
        {"SIGHUP", signal(SIGHUP), 128 + SIGHUP, false},
        {"SIGUSR1", signal(SIGUSR1), 128 + SIGUSR1, false},
    };
    struct Terminal {
        const char* term;
        int rows;
    };
    for (const Terminal& term : {Terminal{"tmux-256color", 25}, Terminal{"tmux-256color", 24},
                                 Terminal{"xterm-256color", 24}}) {
        WorkDir dir;
        zt::Tmux t(80, term.rows);
        ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
        const int status_row = term.rows - 1, first_body_row = term.rows - 24;
        for (const WayOut& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", " + term.term + " at " + std::to_string(term.rows) + " rows");
            fs::copy_file(built_tavrin(), dir.path() / "tavrin", fs::copy_options::overwrite_existing);
            const std::string program = read_file(dir.path() / "tavrin");
            write_file(dir.path() / "tavrin.TXT", "loaded title\r\nloaded body\r\n");
            run_viewer(t, std::string("TERM=") + term.term, "./tavrin");
            ASSERT_TRUE(t.wait_for_row(status_row, " Top Of File:")) << t.last_screen_text();
            t.send_keys({"F1"});
            ASSERT_TRUE(t.wait_for_row(status_row, " tavrin.TXT:")) << t.last_screen_text();
            t.send_keys({"F9"});
            ASSERT_TRUE(t.wait_for_row(first_body_row, "loaded body")) << t.last_screen_text();
            if (term.rows == 24) {
                EXPECT_EQ(t.query("#{pane_title}"), "loaded title") << "the title row goes to the window title";
            }
            way.act(t, dir.path());
            ASSERT_TRUE(t.wait_for_text("rc=" + std::to_string(way.exit_status))) << t.last_screen_text();
            EXPECT_EQ(terminal_left(t), "");
            if (!way.writes_back && fs::exists(dir.path() / "tavrin")) {
                EXPECT_EQ(read_file(dir.path() / "tavrin"), program) << "nothing written back";
            }
        }
    }
}

// A stop, by the terminal's suspend key or by SIGTSTP, gives the terminal
// back; after fg the viewer is whole again and the first key counts.
TEST(TerminalGivenBack, NoKeyIsLostAcrossASuspend) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    struct Stop {
        const char* name;
        std::function<void(zt::Tmux&, const fs::path&)> act;
    };
    const Stop stops[] = {
        {"Ctrl-Z", [](zt::Tmux& t, const fs::path&) { t.send_keys({"C-z"}); }},
        {"SIGTSTP", [](zt::Tmux&, const fs::path& dir) { ::kill(viewer_pid(dir), SIGTSTP); }},
    };
    for (int rows : {25, 24}) {
        WorkDir dir;
        zt::Tmux t(80, rows);
        ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
        const int status_row = rows - 1, first_body_row = rows - 24;
        for (const Stop& stop : stops) {
            SCOPED_TRACE(std::string(stop.name) + " at " + std::to_string(rows) + " rows");
            run_viewer(t, "", zt::shell_quoted(built_tavrin()));
            ASSERT_TRUE(t.wait_for_row(status_row, " Top Of File:")) << t.last_screen_text();
            stop.act(t, dir.path());
            ASSERT_TRUE(t.wait_for_text("Stopped")) << t.last_screen_text();
            EXPECT_EQ(terminal_left(t), "");

            t.type_line("fg");
            ASSERT_TRUE(t.wait_for_row(status_row, " Top Of File:")) << t.last_screen_text();
            EXPECT_EQ(t.last_screen()[size_t(first_body_row)], rtrim(manual_line(1)));
            if (rows == 24) {
                EXPECT_EQ(t.query("#{pane_title}"), rtrim(manual_line(0)));
            }
            for (const auto& [key, line] : {std::pair{"Down", 2}, std::pair{"Up", 1}}) {
                SCOPED_TRACE(key);
                t.send_keys({key});
                EXPECT_TRUE(t.wait_for([&, line = line](const auto& s) {
                    return s[size_t(first_body_row)] == rtrim(manual_line(line));
                })) << t.last_screen_text();
            }
            t.send_keys({"Escape"});
            // The shell said the job's status when it stopped; this is fg's.
            ASSERT_TRUE(t.wait_for([&](const auto&) { return t.query("#{alternate_on}") == "0"; }));
            t.type_line("echo fg=$?");
            ASSERT_TRUE(t.wait_for_text("fg=0")) << t.last_screen_text();
            EXPECT_EQ(terminal_left(t), "");
        }
    }
}

// A byte that makes no character in the locale (a Latin-1 keyboard, or a
// broken sequence in UTF-8) is dropped at once: the key after it acts.
TEST(TerminalKeys, AByteThatIsNoCharacterIsDropped) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* locale;
        std::vector<std::string> bytes;   // hexadecimal, as tmux takes them
        const char* key;
        int body_line;   // the document line on the first body row after the key; 0: the viewer ended
    };
    const Case cases[] = {
        {"C", {"e9"}, "Down", 2},          {"C", {"80"}, "Escape", 0},       {"C", {"ff"}, "C-c", 0},
        {"C.UTF-8", {"c3"}, "Down", 2},    {"C.UTF-8", {"c3"}, "Escape", 0}, {"C.UTF-8", {"ff"}, "C-c", 0},
        {"C.UTF-8", {"e2", "82"}, "Escape", 0},                              {"C.UTF-8", {"c3"}, "PageDown", 24},
    };
    for (int rows : {25, 24}) {
        WorkDir dir;
        zt::Tmux t(80, rows);
        ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
        const int status_row = rows - 1, first_body_row = rows - 24;
        for (const Case& c : cases) {
            std::string name = std::string(c.locale) + ":";
            for (const std::string& b : c.bytes) name += " " + b;
            SCOPED_TRACE(name + ", then " + c.key + " at " + std::to_string(rows) + " rows");
            t.type_line(std::string("clear; LC_ALL=") + c.locale + " " + zt::shell_quoted(built_tavrin()) +
                        "; echo rc=$?");
            ASSERT_TRUE(t.wait_for_row(status_row, " Top Of File:")) << t.last_screen_text();
            std::vector<std::string> raw{"-H"};
            raw.insert(raw.end(), c.bytes.begin(), c.bytes.end());
            t.send_keys(raw);
            t.send_keys({c.key});
            if (c.body_line != 0) {
                EXPECT_TRUE(t.wait_for([&](const auto& s) {
                    return s[size_t(first_body_row)] == rtrim(manual_line(c.body_line));
                })) << t.last_screen_text();
                t.send_keys({"Escape"});
            }
            EXPECT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
        }
    }
}

struct Step {
    const char* name;
    std::vector<std::string> bytes;   // hexadecimal
    int body_line;                    // the document line on the first body row; 0: not looked at
    const char* status;               // the start of the status row
};

// What terminals send for the keys, recognised when the terminal's entry
// lacks them: without it, vt100 has no PgUp or PgDn, ansi not even F1, and
// dump and load cannot be reached.
TEST(TerminalKeys, CommonSequencesWorkWhateverTheEntryLacks) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const Step steps[] = {
        {"ESC [ 6 ~ (PgDn)", {"1b", "5b", "36", "7e"}, 24, " Mid Of File:"},
        {"ESC [ 4 ~ (End)", {"1b", "5b", "34", "7e"}, 47, " End Of File:"},
        {"ESC [ 5 ~ (PgUp)", {"1b", "5b", "35", "7e"}, 24, " Mid Of File:"},
        {"ESC [ 1 ~ (Home)", {"1b", "5b", "31", "7e"}, 1, " Top Of File:"},
        {"ESC [ F (End)", {"1b", "5b", "46"}, 47, " End Of File:"},
        {"ESC [ H (Home)", {"1b", "5b", "48"}, 1, " Top Of File:"},
        {"ESC O F (End)", {"1b", "4f", "46"}, 47, " End Of File:"},
        {"ESC O H (Home)", {"1b", "4f", "48"}, 1, " Top Of File:"},
        {"ESC O P (F1)", {"1b", "4f", "50"}, 0, " tavrin.TXT:"},
        {"ESC [ 1 1 ~ (F1 again)", {"1b", "5b", "31", "31", "7e"}, 1, " Top Of File:"},
        {"ESC [ 1 1 ~ (F1)", {"1b", "5b", "31", "31", "7e"}, 0, " tavrin.TXT:"},
        {"ESC [ 1 7 ~ (F6)", {"1b", "5b", "31", "37", "7e"}, 1, " Top Of File:"},
    };
    for (const char* term : {"vt100", "ansi"})
    for (int rows : {25, 24}) {
        WorkDir dir;
        fs::copy_file(built_tavrin(), dir.path() / "tavrin");
        zt::Tmux t(80, rows);
        ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
        const int status_row = rows - 1, first_body_row = rows - 24;
        t.type_line(std::string("clear; TERM=") + term + " ./tavrin; echo rc=$?");
        ASSERT_TRUE(t.wait_for_row(status_row, " Top Of File:")) << t.last_screen_text();
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.name) + ", " + term + " at " + std::to_string(rows) + " rows");
            std::vector<std::string> raw{"-H"};
            raw.insert(raw.end(), s.bytes.begin(), s.bytes.end());
            t.send_keys(raw);
            EXPECT_TRUE(t.wait_for([&](const auto& screen) {
                return screen[size_t(status_row)].starts_with(s.status) &&
                       (s.body_line == 0 || screen[size_t(first_body_row)] == rtrim(manual_line(s.body_line)));
            })) << t.last_screen_text();
        }
        EXPECT_TRUE(fs::exists(dir.path() / "tavrin.TXT")) << "F6 dumped";
        // F1 and F9 as ESC O P and ESC [ 2 0 ~ load an edited text.
        std::string edited = "vt title\r\n";
        for (int i = 1; i <= 50; ++i) edited += "vt line " + std::to_string(i) + "\r\n";
        write_file(dir.path() / "tavrin.TXT", edited);
        t.send_keys({"-H", "1b", "4f", "50"});
        ASSERT_TRUE(t.wait_for_row(status_row, " tavrin.TXT:")) << t.last_screen_text();
        t.send_keys({"-H", "1b", "5b", "32", "30", "7e"});
        EXPECT_TRUE(t.wait_for_row(first_body_row, "vt line 1")) << t.last_screen_text();
        // The cursor keys in both forms, last: on an "ansi" terminal tmux
        // keeps the cursor where such a terminal would not after a row's
        // last column, so redraws after a scroll go astray there.
        const std::pair<std::vector<std::string>, const char*> arrows[] = {
            {{"-H", "1b", "5b", "42"}, "vt line 2"}, {{"-H", "1b", "4f", "41"}, "vt line 1"},
            {{"-H", "1b", "4f", "42"}, "vt line 2"}, {{"-H", "1b", "5b", "41"}, "vt line 1"}};
        for (const auto& [keys, line] : arrows) {
            t.send_keys(keys);
            EXPECT_TRUE(t.wait_for([&, line = line](const auto& screen) {
                return screen[size_t(first_body_row)] == line;
            })) << keys[1] << " " << keys[2] << " " << keys[3] << "\n" << t.last_screen_text();
        }
        t.send_keys({"C-c"});
        EXPECT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
    }
}

// What the terminal's entry defines for a sequence wins over the common
// meaning: with ESC [ H as F5, it is no Home.
TEST(TerminalKeys, TheEntryWinsOverTheCommonSequences) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    WorkDir dir;
    write_file(dir.path() / "zt-f5.src", "zt-f5|vt100 whose F5 sends ESC [ H,\n\tkf5=\\E[H, use=vt100,\n");
    ASSERT_EQ(zt::run_process({"tic", "-x", "-o", (dir.path() / "terminfo").string(),
                               (dir.path() / "zt-f5.src").string()}),
              0);
    zt::Tmux t(80, 25);
    ASSERT_TRUE(start_shell(t, dir.path())) << t.last_error();
    t.type_line("clear; TERMINFO=" + zt::shell_quoted(dir.path() / "terminfo") + " TERM=zt-f5 " +
                zt::shell_quoted(built_tavrin()) + "; echo rc=$?");
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    // PgDn from the common sequences, F5 (a beep, no Home), Down.
    t.send_keys({"-H", "1b", "5b", "36", "7e", "1b", "5b", "48", "1b", "5b", "42"});
    EXPECT_TRUE(t.wait_for([](const auto& s) { return s[1] == rtrim(manual_line(25)); })) << t.last_screen_text();
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();
}

}  // namespace
