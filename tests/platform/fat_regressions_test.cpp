// Replays the inputs kept in tests/fuzz/regressions/ (*.fatz, the fuzzer's
// compact disk images): images that once made the FAT reader crash, trip a
// sanitizer or hang. Each is read both from memory and unpacked to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fat_image.h"
#include "platform/volume.h"
#include "tests/fuzz/sparse_image.h"
#include "tests/fuzz/walk_volume.h"
#include "tests/platform/test_support.h"

TEST(FatRegressions, KeptFuzzInputsOpenOrAreRefusedAndTheirWalkEnds) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(ZT_SOURCE_DIR) / "tests/fuzz/regressions";
    std::vector<fs::path> inputs;
    for (const auto& f : fs::directory_iterator(dir))
        if (f.is_regular_file() && f.path().extension() == ".fatz") inputs.push_back(f.path());
    if (inputs.empty()) GTEST_SKIP() << "no kept fuzz input: " << dir << " holds no .fatz file";

    zt::TempDir tmp;
    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.filename().string());
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const auto image = zt_fuzz::decode_sparse(bytes.data(), bytes.size());
        const std::string file = (tmp / "image").string();
        std::string why, why_mem;
        ASSERT_TRUE(zt_fuzz::write_sparse_file(image, file, why)) << why;
        auto vol = plat::open_fat_volume(file, why);
        auto mem = plat::open_fat_volume(zt_fuzz::sparse_source(image), "disk image", why_mem);
        EXPECT_EQ(vol != nullptr, mem != nullptr);
        if (!vol || !mem) {
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(why, why_mem);
            continue;
        }
        const auto a = zt_test::walk_volume(*vol, 64), b = zt_test::walk_volume(*mem, 64);
        EXPECT_LE(a.free, a.total);
        EXPECT_EQ(a.entries, b.entries);
        EXPECT_EQ(a.free, b.free);
    }
}
