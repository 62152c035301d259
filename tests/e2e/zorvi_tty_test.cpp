// zorvi in a real 80x25 terminal: the screens it leaves, read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cp437.h"
#include "core/unique_fd.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {
const std::string kZorvi = std::string(ZT_BINARY_DIR) + "/zorvi";

// The text rows of a golden screen (code page 437) as the terminal shows
// them: UTF-8, trailing blanks dropped.
std::vector<std::string> golden_rows(const std::string& name) {
    std::istringstream in(zt::read_file(fs::path(ZT_SOURCE_DIR) / "tests/mapper/golden" / name));
    std::vector<std::string> rows;
    std::string line;
    for (int y = 0; y < 25 && std::getline(in, line); ++y) {
        std::string utf8;
        for (char c : line) plat::append_cp437_utf8(utf8, static_cast<uint8_t>(c));
        while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
        rows.push_back(utf8);
    }
    return rows;
}

std::vector<std::string> first_rows(std::vector<std::string> rows, size_t n) {
    rows.resize(n);
    return rows;
}

}  // namespace

TEST(ZorviOnTmux, HelpScreenWithItsColoursAndThePromptBelowIt) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    zt::Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi}, {"LANG=C.UTF-8", "LC_ALL"}));
    ASSERT_EQ(tmux.wait_exit(), 0);
    const std::vector<std::string> want = golden_rows("screen_help.txt");
    ASSERT_GE(want.size(), 20u);
    EXPECT_TRUE(tmux.wait_for_text(want[19]));
    EXPECT_EQ(first_rows(tmux.text(), 20), first_rows(want, 20));
    auto cells = tmux.cells();
    ASSERT_GE(cells.size(), 20u);
    EXPECT_EQ(cells[0][0].fg, 3) << "frame in brown";
    EXPECT_FALSE(cells[0][0].bold);
    EXPECT_EQ(cells[1][2].fg % 8, 5) << "title cell in light magenta";
    EXPECT_TRUE(cells[1][2].fg == 13 || cells[1][2].bold);
    EXPECT_EQ(cells[3][2].fg % 8, 2) << "description in light green";
    EXPECT_EQ(cells[13][16].fg % 8, 1) << "closing box in light red";
    EXPECT_EQ(tmux.cursor_y(), 20) << "the shell comes back under the closing box";
    EXPECT_FALSE(fs::exists(s / "ZORVI.SPF"));
}

TEST(ZorviOnTmux, RunWithTheReportOnStandardOutputKeepsTheProgressOnScreen) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    fs::create_directories(s / "drive" / "SUB");
    s.file("drive/A.TXT", "hello");
    s.file("drive/SUB/B.TXT", "hi");
    zt::Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi + " a /s > map.txt"},
                           {"LANG=C.UTF-8", "LC_ALL", "DOSDRIVE_A=" + (s / "drive").string(), "DOSDRIVE_C",
                            "SOURCE_DATE_EPOCH=0"}));
    ASSERT_EQ(tmux.wait_exit(), 0);
    std::vector<std::string> rows = tmux.text();
    ASSERT_GE(rows.size(), 13u);
    EXPECT_EQ(rows[4], "Options:  >StdOut, 6 LPI, Blank Lines, No Extended Ascii Characters");
    EXPECT_EQ(rows[6], "Extracting Subdirectories:  2          Sorting Subdirectories   :  2");
    EXPECT_EQ(rows[8], "Extracting All The Files :  3          Sorting All The Files    :  3");
    EXPECT_EQ(rows[10], "Generating Disk Map      :  3");
    EXPECT_EQ(rows[12], "** Completed, File Name  :  Standard Output");
    EXPECT_EQ(tmux.cursor_y(), 13);
    const std::string report = zt::read_file(s / "map.txt");
    EXPECT_EQ(report.rfind("*=====", 0), 0u) << "standard output holds the report alone";
    EXPECT_NE(report.find("| A.TXT              5 "), std::string::npos);
}

TEST(ZorviOnTmux, CtrlCStopsARunWithCaretCAndExitCode255) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    zt::Tmux tmux(80, 25);
    // Drive C, the whole root file system, takes long enough to interrupt.
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi + " C"},
                           {"LANG=C.UTF-8", "LC_ALL", "DOSDRIVE_C"}));
    ASSERT_TRUE(tmux.wait_for_text("Extracting Subdirectories:  "));
    std::optional<int> code;
    for (int i = 0; i < 100 && !code; ++i) {   // until the program has gone
        tmux.send_keys({"C-c"});
        code = tmux.wait_exit(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(code.has_value());
    if (*code == 0) GTEST_SKIP() << "the whole run ended before Ctrl-C reached it";
    EXPECT_EQ(*code, 255);
    bool caret = false;
    for (const std::string& row : tmux.text()) {
        caret |= row.find("^C") != std::string::npos;
        EXPECT_EQ(row.find("Completed"), std::string::npos);
    }
    EXPECT_TRUE(caret);
}

// On 24 rows the model's rows 2 to 25 are shown: the help screen loses only
// the top of its title box, and the shell comes back under the closing box.
TEST(ZorviOnTmux, TwentyFourRowsShowTheModelsLastRows) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    zt::Tmux tmux(80, 24);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi + " /h"}, {"LANG=C.UTF-8", "LC_ALL"}));
    ASSERT_EQ(tmux.wait_exit(), 0);
    std::vector<std::string> want = golden_rows("screen_help.txt");
    want.erase(want.begin());
    // A loaded machine may leave tmux drawing the last rows after the exit.
    ASSERT_GE(want.size(), 19u);
    EXPECT_TRUE(tmux.wait_for_text(want[18]));
    EXPECT_EQ(first_rows(tmux.text(), 19), first_rows(want, 19));
    EXPECT_EQ(tmux.cursor_y(), 19) << "model row 21 is the terminal's row 20";
}

// Without a terminal that can be drawn on, the help screen is written as
// plain text on standard output, in UTF-8 or in ASCII as the locale says.
TEST(ZorviOnTmux, UnusableTerminalTypesGetTheHelpScreenAsText) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    struct Case { const char* term; const char* locale; bool utf8; };
    const Case cases[] = {{"TERM=dumb", "LANG=C.UTF-8", true}, {"TERM", "LANG=C.UTF-8", true},
                          {"TERM=zt-no-such-terminal", "LANG=C", false}};
    std::vector<std::string> want = golden_rows("screen_help.txt");
    want.resize(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.locale);
        zt::TempDir s;
        zt::Tmux tmux(80, 25);
        ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi + " /h"},
                               {c.term, c.locale, "LC_ALL", "LC_CTYPE"}));
        ASSERT_EQ(tmux.wait_exit(), 0);
        std::vector<std::string> rows = first_rows(tmux.text(), 20);
        if (c.utf8) {
            EXPECT_EQ(rows, want);
            continue;
        }
        EXPECT_EQ(rows[5].rfind("| Syntax : ZORVI [drive-letter] [switches] [>StdOut]   ", 0), 0u) << rows[5];
        for (const std::string& row : rows)
            for (char ch : row) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << row;
    }
}

// A report on the screen's own terminal reads cleanly: whole report lines,
// no progress drawn into them, and the last screen after the report.
TEST(ZorviOnTmux, AReportOnTheTerminalIsFollowedByTheLastScreen) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    fs::create_directories(s / "drive" / "SUB");
    for (int i = 0; i < 200; ++i) s.file("drive/F" + std::to_string(i) + ".TXT", std::to_string(i));
    zt::Tmux tmux(100, 40);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi + " a /s"},
                           {"LANG=C.UTF-8", "LC_ALL", "DOSDRIVE_A=" + (s / "drive").string(), "DOSDRIVE_C",
                            "SOURCE_DATE_EPOCH=0"}));
    ASSERT_EQ(tmux.wait_exit(), 0);
    std::vector<std::string> rows = tmux.text();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    ASSERT_GE(rows.size(), 20u);
    const std::vector<std::string> last(rows.end() - 13, rows.end());
    EXPECT_EQ(last[0].substr(0, 9), "\u2554\u2550\u2550") << "the title box opens the last screen";
    EXPECT_EQ(last[4], "Options:  >StdOut, 6 LPI, Blank Lines, No Extended Ascii Characters");
    EXPECT_EQ(last[10], "Generating Disk Map      :  201");
    EXPECT_EQ(last[12], "** Completed, File Name  :  Standard Output");
    size_t end = rows.size() - 13;   // the report's last written line stands whole above the screen
    while (end > 0 && rows[end - 1].empty()) --end;
    ASSERT_GT(end, 0u);
    EXPECT_EQ(rows[end - 1], "*===============================*===============================*"
                             "===============================*");
    for (size_t i = 0; i + 13 < rows.size(); ++i) {
        const std::string& row = rows[i];
        EXPECT_TRUE(row.empty() || (row.size() == 97 && (row[0] == '|' || row[0] == '*'))) << i << ": " << row;
    }
    EXPECT_FALSE(fs::exists(s / "ZORVI.SPF"));
}

// A note on standard error during a run waits for the final picture instead
// of landing inside it.
TEST(ZorviOnTmux, NotesFollowTheFinalPicture) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    zt::Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi + " q /q"},
                           {"LANG=C.UTF-8", "LC_ALL", "DOSDRIVE_Q"}));
    ASSERT_EQ(tmux.wait_exit(), 15) << "drive Q does not exist";
    std::vector<std::string> rows = tmux.text();
    ASSERT_GE(rows.size(), 15u);
    EXPECT_EQ(rows[0].substr(0, 3), "\u2554");
    EXPECT_EQ(rows[12], "** Completed, File Name  :  ZORVI.SPF");
    EXPECT_EQ(rows[13], "zorvi: /Q: Q is no switch; the switches are /H /S /X /F /6 /8");
    EXPECT_EQ(rows[14], "zorvi: drive Q: does not exist; set DOSDRIVE_Q=<directory or image> to map it");
}

// NO_COLOR, set to anything or to nothing: the same screen, in the
// terminal's own colours.
TEST(ZorviOnTmux, NoColorDrawsTheScreenWithoutColours) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const std::vector<std::string> want = first_rows(golden_rows("screen_help.txt"), 20);
    for (const char* no_color : {"NO_COLOR=1", "NO_COLOR="}) {
        SCOPED_TRACE(no_color);
        zt::TempDir s;
        zt::Tmux tmux(80, 25);
        ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi},
                               {"LANG=C.UTF-8", "LC_ALL", no_color}));
        ASSERT_EQ(tmux.wait_exit(), 0);
        EXPECT_TRUE(tmux.wait_for_text(want[19]));
        EXPECT_EQ(first_rows(tmux.text(), 20), want);
        for (const auto& row : tmux.cells())
            for (const zt::TmuxCell& cell : row) EXPECT_TRUE(cell.fg == -1 && cell.bg == -1 && !cell.bold);
    }
}

namespace {
// A drive of a few files, one with a name beyond ASCII.
fs::path small_drive(const zt::TempDir& s) {
    fs::create_directories(s / "drive" / "SUB");
    for (int i = 0; i < 10; ++i) s.file("drive/F" + std::to_string(i) + ".TXT", std::to_string(i));
    s.file("drive/M\xC3\xBCller.txt", "m");
    return s / "drive";
}

std::vector<std::string> utf8_lines(const std::string& cp437) {
    std::vector<std::string> out;
    std::string line;
    for (char c : cp437) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else if (c != '\r') {
            plat::append_cp437_utf8(line, static_cast<uint8_t>(c));
        }
    }
    return out;
}
}  // namespace

// With standard error off the terminal nothing is drawn on it, so a pager
// reading the report shows it undisturbed (the README's recipe); the last
// screen goes to standard error as text.
TEST(ZorviOnTmux, WithStandardErrorRedirectedAPagerShowsTheReportUndisturbed) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    const fs::path drive = small_drive(s);
    zt::Tmux tmux(100, 40);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && " + kZorvi + " a /s > map.txt 2>/dev/null && " +
                                            kZorvi + " a /s 2>err.txt | iconv -f CP437 -t UTF-8 | less"},
                           {"LANG=C.UTF-8", "LC_ALL", "LESS", "DOSDRIVE_A=" + drive.string(), "DOSDRIVE_C",
                            "SOURCE_DATE_EPOCH=0"}));
    ASSERT_TRUE(tmux.wait_for_row(39, ":")) << tmux.last_screen_text();
    const std::vector<std::string> rows = tmux.text();
    const std::vector<std::string> report = utf8_lines(zt::read_file(s / "map.txt"));
    ASSERT_GE(report.size(), 39u);
    for (size_t i = 0; i < 39; ++i) {
        if (i == 3) continue;   // the free space may change between the two runs
        EXPECT_EQ(rows[i], report[i]) << i;
    }
    ASSERT_TRUE(tmux.send_keys({"q"}));
    ASSERT_EQ(tmux.wait_exit(), 0);
    const std::string err = zt::read_file(s / "err.txt");
    EXPECT_NE(err.find("** Completed, File Name  :  Standard Output\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "text, no drawing";
}

// /S onto a terminal in a UTF-8 locale shows each code page 437 character
// as itself: the /X frames and a name beyond ASCII read right.
TEST(ZorviOnTmux, AReportOnAUtf8TerminalShowsItsCharacters) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    zt::TempDir s;
    const fs::path drive = small_drive(s);
    zt::Tmux tmux(100, 90);   // the report's page and the last screen below it
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && exec " + kZorvi + " a /s /x"},
                           {"LANG=C.UTF-8", "LC_ALL", "DOSDRIVE_A=" + drive.string(), "DOSDRIVE_C",
                            "SOURCE_DATE_EPOCH=0"}));
    ASSERT_EQ(tmux.wait_exit(), 0);
    const std::vector<std::string> rows = tmux.text();
    bool name = false, frames = false;
    for (const std::string& row : rows) {
        name |= row.find(" M\u00DCLLER.TXT ") != std::string::npos;
        frames |= row.rfind("\u255A\u2550\u2550\u2550", 0) == 0;
    }
    EXPECT_TRUE(name) << tmux.last_screen_text();
    EXPECT_TRUE(frames);
    EXPECT_FALSE(fs::exists(s / "ZORVI.SPF"));
}

// A signal that ends a run (here while it waits for a report file another
// holds, its screen saying so) gives the terminal back first, cursor shown
// and colours reset on the row below the picture's cursor, and the shell
// sees 128 + its number; the file is as it was.
TEST(ZorviOnTmux, ASignalGivesTheTerminalBackAndEndsTheRunByItself) {
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(signal);
        zt::TempDir s;
        const fs::path drive = small_drive(s);
        s.file("ZORVI.SPF", "earlier report\x1A");
        plat::UniqueFd other(::open((s / "ZORVI.SPF").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
        zt::Tmux tmux(80, 25);
        // The inner shell becomes zorvi, its number written down first; no core file for SIGQUIT.
        ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.path().string() + "' && sh -c 'ulimit -c 0; echo $$ > zorvi.pid; exec " +
                                                kZorvi + " a'"},
                               {"LANG=C.UTF-8", "LC_ALL", "NO_COLOR", "DOSDRIVE_A=" + drive.string(), "DOSDRIVE_C"}));
        ASSERT_TRUE(tmux.wait_for_text("(waiting: another run writes ZORVI.SPF)")) << tmux.last_screen_text();
        const pid_t pid = std::stoi(zt::read_file(s / "zorvi.pid"));
        ASSERT_EQ(::kill(pid, signal), 0);
        EXPECT_EQ(tmux.wait_exit(), 128 + signal);
        EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
        // The shell's word on the signal ("Terminated") follows on the row
        // below the count's, in the terminal's own colours.
        const std::vector<std::string> rows = tmux.text();
        ASSERT_GE(rows.size(), 12u);
        EXPECT_EQ(rows[10], "Generating Disk Map      :             (waiting: another run writes ZORVI.SPF)");
        EXPECT_NE(rows[11], "");
        const auto cells = tmux.cells();
        ASSERT_GE(cells.size(), 12u);
        EXPECT_TRUE(cells[11][0].fg == -1 && cells[11][0].bg == -1 && !cells[11][0].bold);
        EXPECT_EQ(zt::read_file(s / "ZORVI.SPF"), "earlier report\x1A");
    }
}
