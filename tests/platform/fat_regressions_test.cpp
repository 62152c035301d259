// Replays the inputs kept in tests/fuzz/regressions/: images that once made
// the FAT reader crash or hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fat_image.h"
#include "platform/volume.h"
#include "tests/fuzz/walk_volume.h"

TEST(FatRegressions, KeptFuzzInputsOpenOrAreRefusedAndTheirWalkEnds) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (const auto& f : fs::directory_iterator(fs::path(ZT_SOURCE_DIR) / "tests/fuzz/regressions"))
        if (f.is_regular_file() && f.path().filename() != "README") inputs.push_back(f.path());
    if (inputs.empty()) GTEST_SKIP() << "no kept fuzz inputs";

    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.filename().string());
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        std::string why, why_mem;
        auto vol = plat::open_fat_volume(p.string(), why);
        auto mem = plat::open_fat_volume_from_bytes(bytes.data(), bytes.size(), why_mem);
        EXPECT_EQ(vol != nullptr, mem != nullptr);
        if (!vol || !mem) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        const auto a = zt_test::walk_volume(*vol, 64), b = zt_test::walk_volume(*mem, 64);
        EXPECT_LE(a.free, a.total);
        EXPECT_EQ(a.entries, b.entries);
        EXPECT_EQ(a.free, b.free);
    }
}
