// zorvi in a real 80x25 terminal: the screens it leaves, read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "tmux.h"

namespace fs = std::filesystem;

namespace {
const std::string kZorvi = std::string(ZT_BINARY_DIR) + "/zorvi";

// The text rows of a golden screen (code page 437) as the terminal shows
// them: UTF-8, trailing blanks dropped.
std::vector<std::string> golden_rows(const std::string& name) {
    std::ifstream in(fs::path(ZT_SOURCE_DIR) / "tests/mapper/golden" / name, std::ios::binary);
    std::vector<std::string> rows;
    std::string line;
    for (int y = 0; y < 25 && std::getline(in, line); ++y) {
        std::string utf8;
        for (unsigned char c : line) plat::append_cp437_utf8(utf8, c);
        while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
        rows.push_back(utf8);
    }
    return rows;
}

std::vector<std::string> first_rows(std::vector<std::string> rows, size_t n) {
    rows.resize(n);
    return rows;
}

struct Scratch {
    fs::path dir;
    Scratch() {
        std::string t = (fs::temp_directory_path() / "zorvi-e2e-XXXXXX").string();
        dir = ::mkdtemp(t.data());
    }
    ~Scratch() { fs::remove_all(dir); }
};
}  // namespace

TEST(ZorviOnTmux, HelpScreenWithItsColoursAndThePromptBelowIt) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    e2e::Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.dir.string() + "' && exec " + kZorvi}, {"LANG=C.UTF-8", "LC_ALL"}));
    ASSERT_EQ(tmux.wait_exit(), 0);
    EXPECT_EQ(first_rows(tmux.text(), 20), first_rows(golden_rows("screen_help.txt"), 20));
    auto cells = tmux.cells();
    ASSERT_GE(cells.size(), 20u);
    EXPECT_EQ(cells[0][0].fg, 3) << "frame in brown";
    EXPECT_FALSE(cells[0][0].bold);
    EXPECT_EQ(cells[1][2].fg % 8, 5) << "title cell in light magenta";
    EXPECT_TRUE(cells[1][2].fg == 13 || cells[1][2].bold);
    EXPECT_EQ(cells[3][2].fg % 8, 2) << "description in light green";
    EXPECT_EQ(cells[13][16].fg % 8, 1) << "closing box in light red";
    EXPECT_EQ(tmux.cursor_y(), 20) << "the shell comes back under the closing box";
    EXPECT_FALSE(fs::exists(s.dir / "ZORVI.SPF"));
}

TEST(ZorviOnTmux, RunWithTheReportOnStandardOutputKeepsTheProgressOnScreen) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    fs::create_directories(s.dir / "drive" / "SUB");
    std::ofstream(s.dir / "drive" / "A.TXT") << "hello";
    std::ofstream(s.dir / "drive" / "SUB" / "B.TXT") << "hi";
    e2e::Tmux tmux(80, 25);
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.dir.string() + "' && exec " + kZorvi + " a /s > map.txt"},
                           {"LANG=C.UTF-8", "LC_ALL", "DOSDRIVE_A=" + (s.dir / "drive").string(), "DOSDRIVE_C",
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
    std::ifstream in(s.dir / "map.txt", std::ios::binary);
    std::stringstream report;
    report << in.rdbuf();
    EXPECT_EQ(report.str().rfind("*=====", 0), 0u) << "standard output holds the report alone";
    EXPECT_NE(report.str().find("| A.TXT              5 "), std::string::npos);
}

TEST(ZorviOnTmux, CtrlCStopsARunWithCaretCAndExitCode255) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    e2e::Tmux tmux(80, 25);
    // Drive C, the whole root file system, takes long enough to interrupt.
    ASSERT_TRUE(tmux.start({"sh", "-c", "cd '" + s.dir.string() + "' && exec " + kZorvi + " C"},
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
