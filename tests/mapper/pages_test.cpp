// Page breaks, headers and the last page, checked against golden reports.
// The volumes are sized so that a heading, a summary or the last summary
// lands on the last counted line of a page.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"

using namespace zt;

namespace {
std::string name_of(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "F%04d.TXT", i);
    return buf;
}

// A root with `files` files and, when `sub` > 0, one directory SUB holding
// `sub` files.
std::unique_ptr<MemVolume> volume(int files, int sub) {
    auto v = std::make_unique<MemVolume>();
    v->label = "PAGES";
    v->total = 2000000;
    v->free = 1000000;
    for (int i = 1; i <= files; ++i) v->add("\\", name_of(i), plat::kArchive, i * 10, stamp(1999, 12, 31));
    if (sub > 0) {
        v->add("\\", "SUB", plat::kDirectory, 0, stamp(2000, 1, 1));
        for (int i = 1; i <= sub; ++i) v->add("\\SUB\\", name_of(i), plat::kArchive, 7, stamp(2000, 2, 29));
    }
    return v;
}

// Without form feeds every page is exactly one page length of lines; with them, the
// form feed lines split the report into pages of at most one page length.
void expect_page_lengths(const std::string& report, bool formfeed, size_t pagelen) {
    std::vector<std::string> lines = lines_of(report);
    if (!formfeed) {
        EXPECT_EQ(lines.size() % pagelen, 0u);
        for (size_t p = 0; p < lines.size(); p += pagelen) {
            EXPECT_EQ(lines[p][0], lines[0][0]) << "page starting at line " << p << " opens with the top line";
        }
        return;
    }
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report.substr(report.size() - 3), "\x0C\r\n");
    size_t since = 0;
    for (const std::string& l : lines) {
        if (l == "\x0C") {
            EXPECT_LE(since, pagelen);
            since = 0;
        } else {
            ++since;
        }
    }
}

struct PageCase {
    const char* golden;
    const char* switches;
    int files, sub;
};
}  // namespace

TEST(Pages, LandingOnTheLastCountedLineOfAPage) {
    // At 6 LPI page 1 has 51 body lines, at 8 LPI 71. A root of n files and
    // one subdirectory takes ceil((n + 2) / 3) lines with its summary.
    const PageCase cases[] = {
        {"page_last_summary_6.txt", "", 152, 0},          // root summary on line 51
        {"page_summary_6.txt", "", 151, 1},               // summary, then \SUB\ heads page 2
        {"page_heading_6.txt", "", 148, 2},               // \SUB\ heading on line 51
        {"page_last_summary_8x.txt", "/8 /X /F", 212, 0},
        {"page_summary_8x.txt", "/8 /X /F", 211, 1},
        {"page_heading_8x.txt", "/8 /X /F", 208, 2},
        {"page_heading_6f.txt", "/F", 148, 2},
        {"page_heading_8.txt", "/8", 208, 2},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.golden);
        Harness h;
        h.drives.mount('C', volume(c.files, c.sub));
        auto r = h.run(std::string("C ") + c.switches);
        ASSERT_EQ(r->code, 0);
        std::string sw = c.switches;
        expect_page_lengths(r->report, sw.find('F') != std::string::npos, sw.find('8') != std::string::npos ? 88 : 66);
        expect_golden(r->report, c.golden);
    }
}

TEST(Pages, SmallDirectoriesEmptyDirectoriesAndLongPaths) {
    auto v = std::make_unique<MemVolume>();
    v->total = 360 * 1024;
    v->free = 1024;
    for (int n = 1; n <= 4; ++n) {
        std::string dir = "D" + std::to_string(n);
        v->add("\\", dir, plat::kDirectory, 0, stamp(1980, 1, 1));
        for (int i = 1; i <= n; ++i)
            v->add("\\" + dir + "\\", name_of(i), plat::kArchive | plat::kHidden, 123456789 * (i == 4), stamp(2107, 12, 31));
    }
    v->add("\\", "EMPTY", plat::kDirectory, 0, stamp(2000, 1, 1));
    // Paths beyond 65 characters after the drive keep both ends in their headings.
    std::string deep = "\\";
    for (int i = 0; i < 9; ++i) {
        v->add(deep, "LEVEL" + std::to_string(i) + ".DIR", plat::kDirectory, 0, stamp(2010, 6, 15));
        deep += "LEVEL" + std::to_string(i) + ".DIR\\";
    }
    v->add(deep, "BOTTOM.TXT", plat::kArchive, 1, stamp(2010, 6, 15));
    Harness h;
    h.drives.mount('C', std::move(v));
    auto r = h.run("C");
    ASSERT_EQ(r->code, 0);
    expect_page_lengths(r->report, false, 66);
    expect_golden(r->report, "small_dirs.txt");
}

// Headings at DOS's own limit stay as they were (64 characters, and 65 less
// the trailing backslash); beyond it the first 30 and the last 31 characters
// around "...", so directories that differ only at the end stay apart.
TEST(Pages, HeadingsOfLongPathsKeepBothEnds) {
    auto v = std::make_unique<MemVolume>();
    v->total = 1474560;
    v->free = 1024;
    std::string base = "\\";
    for (int i = 1; i <= 4; ++i) {   // 53 characters
        const std::string name = "LEVEL" + std::to_string(i) + "AA.AAA";
        v->add(base, name, plat::kDirectory, 0, stamp(1990, 1, 1));
        base += name + "\\";
    }
    for (const char* last : {"SIXTY64.BB", "SIXTYFIV.BB", "SIXTYSIX.BBB"}) {   // 64, 65, 66 characters
        v->add(base, last, plat::kDirectory, 0, stamp(1990, 1, 1));
        v->add(base + last + "\\", "FILE.TXT", plat::kArchive, 1, stamp(1990, 1, 1));
    }
    std::string deep = base;
    for (int i = 1; i <= 12; ++i) {   // 209 characters, twice, told apart only at the end
        v->add(deep, "DEEPER" + std::to_string(i % 10) + ".DIR", plat::kDirectory, 0, stamp(1990, 1, 1));
        deep += "DEEPER" + std::to_string(i % 10) + ".DIR\\";
    }
    for (const char* last : {"TWIN1", "TWIN2"}) {
        v->add(deep, last, plat::kDirectory, 0, stamp(1990, 1, 1));
        v->add(deep + last + "\\", "FILE.TXT", plat::kArchive, 1, stamp(1990, 1, 1));
    }
    for (const char* sw : {"", "/X"}) {
        SCOPED_TRACE(sw);
        auto copy = std::make_unique<MemVolume>(*v);
        Harness h;
        h.drives.mount('C', std::move(copy));
        auto r = h.run(std::string("C ") + sw);
        ASSERT_EQ(r->code, 0);
        expect_page_lengths(r->report, false, 66);
        expect_golden(r->report, *sw ? "long_headings_x.txt" : "long_headings.txt");
    }
}

TEST(Pages, EmptyDriveAndMissingDrive) {
    {
        auto v = std::make_unique<MemVolume>();
        v->label = "EMPTYLAB.EL1";   // delivered with a dot after the eighth character
        v->total = 1474560;
        v->free = 1474560;
        Harness h;
        h.drives.mount('A', std::move(v));
        auto r = h.run("A");
        ASSERT_EQ(r->code, 0);
        expect_golden(r->report, "empty_drive.txt");
    }
    {
        Harness h;
        auto r = h.run("Q");
        // The report is written all the same; the exit code tells a script.
        ASSERT_EQ(r->code, zorvi::kInvalidDriveExitCode);
        expect_golden(r->report, "missing_drive.txt");
    }
}

// Page state belongs to one report: a second run in the same process, here
// appending to the same file, starts again at page one with the statistics
// and the root heading, and so repeats the first report byte for byte.
TEST(Pages, ASecondRunInTheSameProcessStartsAtPageOne) {
    Harness h;
    h.drives.mount('C', volume(300, 1));
    auto first = h.run("C");
    ASSERT_EQ(first->code, 0);
    ASSERT_NE(first->report.find("Page:    2 "), std::string::npos) << "the report spans pages";
    auto second = h.run("C");
    ASSERT_EQ(second->code, 0);
    ASSERT_EQ(second->report.size(), 2 * first->report.size());
    EXPECT_EQ(second->report.substr(first->report.size()), first->report);
    std::vector<std::string> lines = lines_of(second->report.substr(first->report.size()));
    ASSERT_GT(lines.size(), 5u);
    EXPECT_NE(lines[1].find("Page:    1 "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[3].substr(0, 18), "| Space Statistics");
}
