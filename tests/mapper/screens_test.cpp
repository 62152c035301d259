// The mapper's screens, cell by cell with their attributes.
#include <gtest/gtest.h>

#include "harness.h"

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
