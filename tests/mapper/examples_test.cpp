// The report's two worked examples, byte for byte.
#include <gtest/gtest.h>

#include "harness.h"

using namespace zt;

TEST(ReportExamples, PageOneHeaderWithStatistics) {
    Harness h;
    auto vol = std::make_unique<MemVolume>();
    vol->label = "WORK";
    vol->total = 720;
    vol->free = 264;
    vol->add("\\", "README.TXT", plat::kArchive, 431, stamp(1988, 7, 1));
    h.drives.mount('D', std::move(vol));
    auto r = h.run("D");
    ASSERT_EQ(r->code, 0);
    EXPECT_EQ(lines_between(r->report, 0, 6), golden("header_work_1988.txt"));
}

TEST(ReportExamples, BodyOfARootWithTwoSubdirectories) {
    Harness h;
    auto vol = std::make_unique<MemVolume>();
    vol->total = 1457664;
    vol->free = 1000000;
    // Delivered out of order on purpose: the report sorts them.
    vol->add("\\", "UTIL", plat::kDirectory, 0, stamp(1988, 1, 2));
    vol->add("\\", "CONFIG.SYS", plat::kArchive, 64, stamp(1988, 7, 21));
    vol->add("\\", "COMMAND.COM", plat::kArchive, 512, stamp(1987, 3, 17));
    vol->add("\\", "DOS", plat::kDirectory, 0, stamp(1988, 1, 2));
    vol->add("\\", "AUTOEXEC.BAT", plat::kArchive, 128, stamp(1988, 7, 21));
    // The directory key must be the parent's path, the name and a backslash, as add made it for
    // UTIL; under another spelling the walk would not reach the file.
    vol->add("\\UTIL\\", "LIST.COM", plat::kArchive, 912, stamp(1987, 11, 2));
    vol->add("\\DOS\\", "PRINT.COM", plat::kArchive, 290, stamp(1987, 3, 17));
    vol->add("\\DOS\\", "FORMAT.COM", plat::kArchive, 316, stamp(1987, 3, 17));
    vol->add("\\DOS\\", "MODE.COM", plat::kArchive, 154, stamp(1987, 3, 17));
    h.drives.mount('C', std::move(vol));
    auto r = h.run("C");
    ASSERT_EQ(r->code, 0);
    EXPECT_EQ(lines_between(r->report, 5, 8), golden("body_dos_util.txt"));
}
