// One entry's text in the report: name, size or <dir>, date.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "harness.h"
#include "body.h"
#include "tables.h"
#include "text.h"
#include "core/clock.h"

namespace {
// Checks how entries and totals print, first in single records and then in whole reports. The
// first test fills records by hand and compares entry_text with literal strings. The second runs
// the mapper through Harness, on a host directory and then on an in-memory volume, and picks
// report lines by index: 3 for the space figures, 6 for the entries, 7 for the totals. The
// remaining lines must keep the page's normal width.
TEST(Body, EntryTextShowsNameSizeOrDirectoryAndDate) {
    struct Case {
        const char* name;
        uint8_t attr;
        int64_t size;
        plat::DateTime when;
        const char* want;
    };
    // The years run from 1980 to 2107, the two ends of a packed DOS date, and print as two digits,
    // so 2107 ends in 07. DOS has a size of 4096 to show that a directory prints <dir> in place of
    // its size.
    const Case cases[] = {
        {"README.TXT", plat::kArchive, 0, {1980, 1, 1, 0, 0, 0}, "README.TXT         0 01-01-80"},
        {"DOS", plat::kDirectory, 4096, {1999, 12, 31, 23, 59, 58}, "DOS            <dir> 12-31-99"},
        {"BIG.IMG", plat::kArchive, 99999999, {2000, 2, 29, 0, 0, 0}, "BIG.IMG     99999999 02-29-00"},
        // A size wider than its field pushes the date along.
        {"HUGE.IMG", plat::kArchive, 123456789012, {2107, 12, 31, 0, 0, 0}, "HUGE.IMG    123456789012 12-31-07"},
    };
    for (const Case& c : cases) {
        zorvi::EntryRecord e{};
        std::string padded = zorvi::fit_to_width(c.name, 12);
        std::memcpy(e.padded_name, padded.data(), sizeof e.padded_name);
        e.set_size(c.size, (c.attr & plat::kDirectory) != 0);
        e.packed_time = plat::pack_stamp(c.when);
        EXPECT_EQ(zorvi::entry_text(e), c.want) << c.name;
    }
}
}  // namespace

namespace {
using zt::lines_of;

// Every line but the `wide` ones and the page's blank ones is 97 columns.
void expect_other_lines_97_wide(const std::vector<std::string>& lines, const std::vector<size_t>& wide) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || std::find(wide.begin(), wide.end(), i) != wide.end()) continue;
        // A cell is 12 columns of name, 8 of size, a space and 8 of date, 29 in all; with "| "
        // before and a space after it takes 32, and 3 x 32 plus the closing bar is 97.
        EXPECT_EQ(lines[i].size(), 97u) << i << ": " << lines[i];
    }
}
}  // namespace

// Sizes of nine digits and more (100,000,000 bytes and up; FAT32 files reach
// 4 GiB) and space figures of 13 digits widen their line: every digit and
// what follows it on the line are written, nothing is cut.
TEST(Body, WideFiguresWidenTheirLineAndNothingIsCut) {
    {
        SCOPED_TRACE("sparse files on a host directory");
        zt::TempDir t;
        const std::filesystem::path root = t / "drive";
        std::filesystem::create_directory(root);
        const std::pair<const char*, uintmax_t> files[] = {
            {"BIG.BIN", 5000000000}, {"EIGHT.BIN", 99999999}, {"HUNDRED.BIN", 100000000}};
        for (const auto& [name, size] : files) {
            zt::write_file(root / name, "");
            // Resizing changes the modification time, so it must come before last_write_time sets
            // the date.
            std::filesystem::resize_file(root / name, size);   // sparse: no disk space used
            struct tm tm {};
            tm.tm_year = 95;
            tm.tm_mon = 4;
            tm.tm_mday = 5;
            tm.tm_hour = 12;
            std::filesystem::last_write_time(root / name, std::filesystem::file_time_type::clock::from_sys(
                                                              std::chrono::system_clock::from_time_t(timegm(&tm))));
        }
        zt::Harness h;
        h.drives.map('A', root.string());
        auto r = h.run("A");
        ASSERT_EQ(r->code, 0);
        const std::vector<std::string> lines = lines_of(r->report);
        ASSERT_GT(lines.size(), 7u);
        // Total and free belong to the host, so just the end of the line is compared. Used is the
        // sum of the file sizes: 5000000000 + 99999999 + 100000000 = 5199999999.
        EXPECT_TRUE(lines[3].ends_with("       Used:   5199999999 |")) << lines[3];
        EXPECT_EQ(lines[6], "| BIG.BIN     5000000000 05-05-95 | EIGHT.BIN   99999999 05-05-95 | HUNDRED.BIN 100000000 05-05-95 |");
        EXPECT_EQ(lines[7], "|                               |                               | Files:     3 Bytes:5199999999 |");
        expect_other_lines_97_wide(lines, {3, 6});
    }
    {
        SCOPED_TRACE("13-digit space figures, a 14-digit directory");
        auto v = std::make_unique<zt::MemVolume>();
        v->label = "HUGE";
        // The three files sum to 11128436743187, more than this total: used space comes from the
        // sizes, not from total less free.
        v->total = 1112843674318;
        v->free = 999999999999;
        v->add("\\", "A.IMG", plat::kArchive, 3709478914395, zt::stamp(1995, 5, 5));
        v->add("\\", "B.IMG", plat::kArchive, 3709478914396, zt::stamp(1995, 5, 5));
        v->add("\\", "C.IMG", plat::kArchive, 3709478914396, zt::stamp(1995, 5, 5));
        zt::Harness h;
        h.drives.mount('C', std::move(v));
        auto r = h.run("C");
        ASSERT_EQ(r->code, 0);
        const std::vector<std::string> lines = lines_of(r->report);
        ASSERT_GT(lines.size(), 7u);
        EXPECT_EQ(lines[3], "| Space Statistics:       Total: 1112843674318       Free: 999999999999       Used: 11128436743187 |");
        EXPECT_EQ(lines[6], "| A.IMG       3709478914395 05-05-95 | B.IMG       3709478914396 05-05-95 | C.IMG       3709478914396 05-05-95 |");
        EXPECT_EQ(lines[7], "|                               |                               | Files:     3 Bytes:11128436743187 |");
        expect_other_lines_97_wide(lines, {3, 6, 7});
    }
}
