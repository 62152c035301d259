// Replays the inputs kept in tests/fuzz/regressions/ (*.fatz, the fuzzer's
// compact disk images): images that once made the FAT reader crash, trip a
// sanitizer or hang. Each is read both from memory and unpacked to a file,
// and both readings must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "volume/fat/fat_volume.h"
#include "volume/volume.h"
#include "fuzz/sparse_image.h"
#include "fuzz/walk_volume.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const std::string& dir) {
    std::vector<fs::path> inputs;
    for (const auto& f : fs::directory_iterator(fs::path(ZT_SOURCE_DIR) / dir))
        if (f.is_regular_file() && f.path().extension() == ".fatz") inputs.push_back(f.path());
    return inputs;
}

struct Replay {
    bool opened = false;
    zt::WalkCount walk;
};

Replay replay(const fs::path& p, const zt::TempDir& tmp) {
    const std::vector<uint8_t> bytes = zt::read_bytes(p);
    const auto image = zt::decode_sparse(bytes.data(), bytes.size());
    const std::string file = (tmp / "image").string();
    std::string why, why_mem;
    Replay r;
    if (!zt::write_sparse_file(image, file, why)) {
        ADD_FAILURE() << why;
        return r;
    }
    auto vol = plat::open_fat_volume(file, why);
    auto mem = plat::open_fat_volume(zt::sparse_source(image), "disk image", why_mem);
    EXPECT_EQ(vol != nullptr, mem != nullptr);
    if (!vol || !mem) {
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why, why_mem);
        return r;
    }
    r.opened = true;
    r.walk = zt::walk_volume(*vol, 64);
    const auto b = zt::walk_volume(*mem, 64);
    EXPECT_LE(r.walk.free, r.walk.total);
    EXPECT_EQ(r.walk.dirs, b.dirs);
    EXPECT_EQ(r.walk.entries, b.entries);
    EXPECT_EQ(r.walk.free, b.free);
    return r;
}

TEST(FatRegressions, KeptFuzzInputsOpenOrAreRefusedAndTheirWalkEnds) {
    const auto inputs = inputs_in("tests/fuzz/regressions");
    ASSERT_FALSE(inputs.empty()) << "no kept input: tests/fuzz/regressions holds no .fatz file";
    zt::TempDir tmp;
    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.filename().string());
        replay(p, tmp);
    }
}

// The same replay over the fuzzer's seeds, real volumes each: they must open
// and show their directories, read from memory or from the unpacked file.
TEST(FatRegressions, PackedSeedsOpenAlikeFromMemoryAndFromFile) {
    const auto inputs = inputs_in("tests/fuzz/fat/seeds");
    ASSERT_FALSE(inputs.empty()) << "no seeds in tests/fuzz/fat/seeds";
    zt::TempDir tmp;
    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.filename().string());
        const Replay r = replay(p, tmp);
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.walk.dirs, 5u);   // \, \DOS\, \DOS\UTIL\, \DOS\UTIL\DEEP\, \HIDE\ (see make_corpus.sh)
        EXPECT_GT(r.walk.free, 0);
    }
}

}  // namespace
