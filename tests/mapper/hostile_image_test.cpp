// Reports of FAT images written by hostile or broken systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "harness.h"
#include "volume/fat/fat_volume.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
// The committed work floppy (1.44 MB FAT12, root directory at sector 19).
std::string work_floppy(const fs::path& dir) {
    const fs::path img = dir / "work-floppy.img";
    const std::string unzip = "gzip -dc '" + std::string(ZT_SOURCE_DIR) + "/tests/mapper/fixtures/work-floppy.img.gz' > '" +
                              img.string() + "'";
    EXPECT_EQ(std::system(unzip.c_str()), 0);
    return read_file(img);
}

// Renames the root entry `from` (11 bytes, padded) to `to` (11 bytes).
void rename_root_entry(std::string& image, const char* from, const char* to) {
    for (size_t at = 19 * 512; at < 33 * 512; at += 32)
        if (image.compare(at, 11, from, 11) == 0) {
            image.replace(at, 11, to, 11);
            return;
        }
    ADD_FAILURE() << "no entry " << from;
}
}  // namespace

// Line ends, form feeds, end-of-file marks and escapes in names and the label
// must not reach the report: each such byte is written as "_".
TEST(HostileImage, ControlBytesInNamesAndTheLabelBecomeUnderscores) {
    Harness h;
    std::string image = work_floppy(h.dir);
    rename_root_entry(image, "WORK       ", "WO\r\nRK\x1B" "[2J ");
    rename_root_entry(image, "CONFIG  SYS", "CON\x0C" "FIG S\x1AS");
    rename_root_entry(image, "DOS        ", "D\x7F" "S\x08       ");
    std::string why;
    auto vol = plat::open_fat_volume_from_bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size(), why);
    ASSERT_TRUE(vol) << why;
    h.drives.mount('A', std::move(vol));
    auto r = h.run("A");
    ASSERT_EQ(r->code, 0);
    EXPECT_EQ(std::count_if(r->report.begin(), r->report.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n'; }),
              0);
    expect_golden(lines_between(r->report, 0, 20), "hostile_names.txt");
}
