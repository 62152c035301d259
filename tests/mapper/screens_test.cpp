// The mapper's screens, cell by cell with their attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "progress.h"
#include "console/console.h"

using namespace zt;

namespace {
std::unique_ptr<MemVolume> small_volume() {
    auto vol = std::make_unique<MemVolume>();
    vol->total = 1000;
    vol->free = 500;
    vol->add("\\", "A.TXT", plat::kArchive, 10, stamp(1990, 1, 1));
    vol->add("\\", "SUB", plat::kDirectory, 0, stamp(1990, 1, 1));
    vol->add("\\", "OTHER", plat::kDirectory, 0, stamp(1990, 1, 1));
    vol->add("\\SUB\\", "B.TXT", plat::kArchive, 20, stamp(1990, 1, 1));
    vol->add("\\SUB\\", "C.TXT", plat::kArchive, 30, stamp(1990, 1, 1));
    return vol;
}

void expect_screen(const plat::Console& con, const std::string& golden_name) {
    expect_golden(screen_dump(con), golden_name);
}
}  // namespace

TEST(Screens, HelpScreen) {
    Harness h;
    auto r = h.run("/h");
    EXPECT_EQ(r->code, 0);
    expect_screen(r->con, "screen_help.txt");
}

TEST(Screens, RunScreenWithProgressRowsAndCompletionLine) {
    Harness h;
    h.drives.mount('C', small_volume());
    auto r = h.run("C /x /f");
    EXPECT_EQ(r->code, 0);
    expect_screen(r->con, "screen_run.txt");
}

// The counter leaves standing what the screen already shows: the screen,
// colours and cursor must come out as if every count were written whole,
// whatever was written over the field in between.
TEST(Screens, ProgressCountLeavesTheScreenAsAWholeWriteWould) {
    struct Step {
        int64_t count;
        const char* over;    // written at the field first, in another colour, when set
        uint8_t attr;        // the colour the count is written in
        bool poked = false;  // `over` goes straight into the video buffer
    };
    struct Case {
        int column;
        std::vector<Step> steps;
        int row = 5;
    };
    const std::vector<Case> cases = {
        {29, {{1, nullptr, 7}, {2, nullptr, 7}, {10, nullptr, 7}, {11, nullptr, 7}, {9, nullptr, 7}, {100, nullptr, 7}}},
        {29, {{123, nullptr, 7}, {123, nullptr, 7}, {124, nullptr, 0x1e}, {125, nullptr, 0x1e}}},
        // Counting up one by one, across carries and a new digit.
        {29, {{97, nullptr, 7}, {98, nullptr, 7}, {99, nullptr, 7}, {100, nullptr, 7}, {101, nullptr, 7},
              {109, nullptr, 7}, {110, nullptr, 7}, {1999, nullptr, 7}, {2000, nullptr, 7}, {2001, "9", 7, true},
              {2002, nullptr, 7}, {0, nullptr, 7}, {1, nullptr, 7}}},
        {75, {{9998, nullptr, 7}, {9999, nullptr, 7}, {10000, nullptr, 7}, {10001, nullptr, 7}, {10002, nullptr, 7}}},
        {29, {{4711, nullptr, 7}, {4712, "4x", 7}, {4713, "47", 0x1e}, {4714, nullptr, 7}}},
        {29, {{4711, nullptr, 7}, {4712, "9", 7, true}, {4713, nullptr, 7}, {4714, "47", 7, true}, {4715, nullptr, 7}}},
        // At the right edge a count wraps to the next row.
        {76, {{12, nullptr, 7}, {123, nullptr, 7}, {1234, nullptr, 7}, {12345, nullptr, 7}, {12346, nullptr, 7},
              {99, nullptr, 7}, {98, nullptr, 7}}},
        {80, {{5, nullptr, 7}, {6, nullptr, 7}}},
        // On the last row the wrap scrolls the screen.
        {78, {{1234, nullptr, 7}, {12, nullptr, 7}, {13, nullptr, 7}}, 25},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        plat::Console got, want;
        zorvi::Progress progress(got, cases[c].column, cases[c].row);
        for (const Step& s : cases[c].steps) {
            for (plat::Console* con : {&got, &want}) {
                if (s.over && s.poked) {
                    // Same character and colour as the count's own cells, then one that differs.
                    uint8_t* cell = con->video_buffer() + ((cases[c].row - 1) * plat::Console::kCols + cases[c].column - 1) * 2;
                    for (size_t i = 0; s.over[i] != '\0'; ++i) cell[i * 2] = static_cast<uint8_t>(s.over[i]);
                    con->touched();
                } else if (s.over) {
                    con->text_attr = 0x4f;
                    con->go_to(cases[c].column, cases[c].row);
                    con->write(s.over);
                }
                con->text_attr = s.attr;
            }
            progress.show_count(s.count);
            want.go_to(cases[c].column, cases[c].row);
            want.write(std::to_string(s.count));
            ASSERT_EQ(0, std::memcmp(got.video_buffer(), want.video_buffer(), plat::Console::kVideoBytes)) << s.count;
            ASSERT_EQ(got.cursor_x(), want.cursor_x()) << s.count;
            ASSERT_EQ(got.cursor_y(), want.cursor_y()) << s.count;
        }
    }
}
