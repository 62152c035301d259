// The console and its terminal display in a real terminal (tmux), on the
// terminal types and locales users have: the final screen in its colours,
// and what follows it (the prompt, an error message, redirected output).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

const std::string kDemo = ZT_BINARY_DIR "/console_demo";

// GTEST_SKIP returns from the function it is expanded in, so this has to stand in the test body
// itself; inside a helper it would leave only the helper and the test would run on.
#define SKIP_WITHOUT_TMUX() \
    if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed"

struct Colour {
    int fg, bg;
    bool bold;
};

struct TerminalCase {
    const char* name;
    std::vector<std::string> env;
    bool utf8;
    bool sixteen_colours;   // else bright foregrounds come as bold

    // The terminal colours of a PC foreground/background pair.
    Colour colour(int terminal_fg, int terminal_bg) const {
        // With sixteen colours, colour(14, 4) stays {14, 4, false}; with eight it becomes {6, 4,
        // true}, the low three bits plus bold. The background passes through unchanged in both
        // cases, so callers keep it within 0-7.
        if (sixteen_colours) return {terminal_fg, terminal_bg, false};
        return {terminal_fg & 7, terminal_bg, terminal_fg >= 8};
    }
};

// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// TerminalCase.
void PrintTo(const TerminalCase& t, std::ostream* os) { *os << t.name; }

class ConsoleOnTmux : public testing::TestWithParam<TerminalCase> {};

// The ASSERT checks need a void function and leave only this helper when they fail: the calling
// test still goes on to its next cell.
void expect_cell(const std::vector<std::vector<zt::TmuxCell>>& cells, size_t row, size_t col,
                 const std::string& text, Colour c) {
    ASSERT_LT(row, cells.size());
    ASSERT_LT(col, cells[row].size());
    const zt::TmuxCell& got = cells[row][col];
    EXPECT_EQ(got.text, text) << "row " << row << " column " << col;
    EXPECT_EQ(got.fg, c.fg) << "row " << row << " column " << col;
    EXPECT_EQ(got.bg, c.bg) << "row " << row << " column " << col;
    EXPECT_EQ(got.bold, c.bold) << "row " << row << " column " << col;
}

TEST_P(ConsoleOnTmux, ShowsTheFinalScreenAndLeavesThePromptBelowIt) {
    SKIP_WITHOUT_TMUX();
    const TerminalCase& t = GetParam();
    zt::Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.start({kDemo}, t.env)) << tmux.last_error();
    ASSERT_EQ(tmux.wait_exit(), 0);

    const std::vector<std::string> text = tmux.text();
    const std::string h = t.utf8 ? "\u2550" : "-";
    std::string top = t.utf8 ? "\u2554" : "+";
    for (int i = 0; i < 76; ++i) top += h;
    top += t.utf8 ? "\u2557" : "+";
    EXPECT_EQ(text[0], top);
    EXPECT_EQ(text[1], (t.utf8 ? "\u2551" : "|") + std::string("  Console demo") +
                           std::string(62, ' ') + (t.utf8 ? "\u2551" : "|"));
    // Each box-drawing character takes three bytes in UTF-8, so substr(0, 3) is the first
    // character alone.
    EXPECT_EQ(text[2].substr(0, t.utf8 ? 3 : 1), t.utf8 ? "\u255A" : "+");
    EXPECT_EQ(text[4], t.utf8 ? "Options:  \u00AB shades \u2591\u2592\u2593\u2588 \u00BB"
                              : "Options:  < shades #### >");
    EXPECT_EQ(text[6], "Counting                 :  30000");
    // rfind with position 0 matches only at the start of the row, so whatever follows the last
    // sample, such as the blank the demo writes after it, does not matter.
    EXPECT_EQ(text[8].rfind("black on grey yellow on blue light red white on red", 0), 0u)
        << text[8];
    EXPECT_EQ(text[10], "** Completed");

    // Light cyan on blue, light green, white, and the four samples.
    const auto cells = tmux.cells();
    const std::string corner = t.utf8 ? "\u2554" : "+";
    // PC attributes and terminal colours swap the red and blue bits. The demo's 27 is 0x1B,
    // foreground 11 on background 1: 11 is 8+2+1 and becomes 8+2+4 = 14, and 1 becomes 4.
    expect_cell(cells, 0, 0, corner, t.colour(14, 4));
    expect_cell(cells, 0, 77, t.utf8 ? "\u2557" : "+", t.colour(14, 4));
    expect_cell(cells, 4, 0, "O", t.colour(10, 0));
    expect_cell(cells, 6, 28, "3", t.colour(15, 0));
    // Sample columns add up text lengths plus one blank each: 0, then 13+1 = 14, then 14+14+1 =
    // 29, then 29+9+1 = 39.
    expect_cell(cells, 8, 0, "b", t.colour(0, 7));
    expect_cell(cells, 8, 14, "y", t.colour(11, 4));
    expect_cell(cells, 8, 29, "l", t.colour(9, 0));
    expect_cell(cells, 8, 39, "w", t.colour(15, 1));

    // The shell's prompt comes back on the row below the closing line.
    EXPECT_EQ(tmux.cursor_y(), 11);
    EXPECT_EQ(tmux.cursor_x(), 0);
}

// The last argument turns each case's name into a test name suffix, so names must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Locales, ConsoleOnTmux,
    testing::Values(TerminalCase{"Utf8", {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}, true, true},
                    TerminalCase{"AsciiEightColours", {"LC_ALL=C", "TERM=screen"}, false, false}),
    [](const auto& terminal) { return std::string(terminal.param.name); });

TEST(ConsoleOnTmuxEnd, ARunTimeErrorMessageFollowsTheFinalPicture) {
    SKIP_WITHOUT_TMUX();
    zt::Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.start({kDemo, "error"}, {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}))
        << tmux.last_error();
    ASSERT_EQ(tmux.wait_exit(), 101);
    const std::vector<std::string> text = tmux.text();
    EXPECT_EQ(text[6], "Counting                 :  30000");
    EXPECT_EQ(text[10], "** Completed");
    EXPECT_EQ(text[11], "Runtime error 101 at 0000:0000.");
    EXPECT_EQ(text[12], "console_demo: Disk full");
    EXPECT_EQ(tmux.cursor_y(), 13);
}

TEST(ConsoleOnTmuxEnd, RedirectedOutputCarriesOnlyTheReport) {
    SKIP_WITHOUT_TMUX();
    const zt::TempDir scratch;
    const std::string report = scratch / "report.txt";
    zt::Tmux tmux(80, 25);
    // The shell receives both paths as $0 and $1, so they need no quoting inside the script, and
    // exec makes the demo's exit status the one waited for.
    ASSERT_TRUE(tmux.start({"/bin/sh", "-c", "exec \"$0\" report > \"$1\"", kDemo, report},
                           {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}))
        << tmux.last_error();
    ASSERT_EQ(tmux.wait_exit(), 0);
    const std::vector<std::string> text = tmux.text();
    EXPECT_EQ(text[6], "Counting                 :  30000");
    EXPECT_EQ(text[10], "** Completed");
    EXPECT_EQ(zt::read_file(report), "report line\r\n");
}

}  // namespace
