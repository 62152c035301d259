// The compact disk images the fuzzer takes: what an input describes, packing
// real images into the form and back, and the seeds packed from the real
// images in tests/fuzz/corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/sparse_image.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

// Every byte of the image `input` describes, read through its source.
Bytes image_of(const Bytes& input) {
    // The decoded image says its own size, so an image of no bytes also goes through here, as a
    // read of nothing at offset 0 that must succeed.
    auto src = zt::sparse_source(zt::decode_sparse(input.data(), input.size()));
    Bytes out(src->size());
    EXPECT_TRUE(src->read(0, out.data(), out.size()));
    return out;
}

// Lowest byte first, whatever the machine's own order: 70000, which is 0x11170, becomes 70 11 01
// 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// One patch as the form stores it: four bytes of offset, two of length, then the bytes. The length
// is given apart from the bytes so that a case can promise 200 and supply two.
Bytes patch(uint32_t offset, uint16_t length, const std::string& bytes) {
    Bytes p = le32(offset);
    p.push_back(uint8_t(length));
    p.push_back(uint8_t(length >> 8));
    p.insert(p.end(), bytes.begin(), bytes.end());
    return p;
}

// Order matters: the size comes first, and patches are applied in the order they are joined here.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes a std::string so that zero bytes survive: the expected images carry the s suffix, and
// "\0ab"s is three bytes where a plain literal would end at once.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(SparseImage, InputsDescribeTheseImages) {
    const struct {
        const char* what;
        Bytes input;
        Bytes image;
    } cases[] = {
        {"too short for the size: an empty image", {7, 0, 0}, {}},
        {"zeros only", le32(5), Bytes(5, 0)},
        {"one patch", cat({le32(6), patch(2, 3, "abc")}), text("\0\0abc\0"s)},
        {"the later patch wins", cat({le32(4), patch(0, 3, "abc"), patch(1, 1, "X")}), text("aXc\0"s)},
        {"the earlier patch shows where the later one does not reach",
         cat({le32(4), patch(1, 1, "X"), patch(0, 3, "abc")}), text("abc\0"s)},
        {"bytes beyond the end are dropped", cat({le32(3), patch(1, 4, "abcd")}), text("\0ab"s)},
        {"a patch past the end is dropped and the next one still read",
         cat({le32(2), patch(9, 1, "Z"), patch(0, 1, "a")}), text("a\0"s)},
        {"a patch cut short keeps its bytes", cat({le32(4), patch(0, 200, "ab")}), text("ab\0\0"s)},
        {"a header cut short is ignored", cat({le32(2), patch(0, 1, "a"), Bytes{1, 0, 0}}), text("a\0"s)},
    };
    // Both sides are whole images, so a wrong size fails as surely as a wrong byte. With size 4,
    // "abc" at 0 and then "X" at 1 give "aXc" and a zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image_of(c.input), c.image);
    }
}

TEST(SparseImage, ReadsOutsideTheImageFailLikeTheOtherSources) {
    const Bytes input = cat({le32(10), patch(8, 2, "ab")});
    auto src = zt::sparse_source(zt::decode_sparse(input.data(), input.size()));
    uint8_t buf[4] = {1, 1, 1, 1};
    // Reading nothing exactly at the end is allowed; one byte further on, at 11, even that fails.
    EXPECT_TRUE(src->read(10, buf, 0));
    // Bytes 7 to 9 cross from an unpatched zero into the patch and stop exactly at the end.
    EXPECT_TRUE(src->read(7, buf, 3));
    EXPECT_EQ(Bytes(buf, buf + 3), text("\0ab"s));
    EXPECT_FALSE(src->read(8, buf, 3));
    EXPECT_FALSE(src->read(11, buf, 0));
    // Offset plus length wraps round to 1 here, so a bounds check that merely adds the two would
    // let it through.
    EXPECT_FALSE(src->read(UINT64_MAX, buf, 2));
}

TEST(SparseImage, PackingKeepsEveryByteAndOnlyWhatDiffersFromZero) {
    Bytes spread(200000, 0);
    // Steps of 997 touch 201 places, 0 to 199400, each at most a six-byte header and one byte of
    // data. The first place gets the value 0, so the bound has a little room.
    for (size_t i = 0; i < spread.size(); i += 997) spread[i] = uint8_t(i);
    Bytes long_run(150000, 0x5A);   // longer than one patch can hold
    long_run.back() = 0;
    Bytes gaps(64, 0);              // runs of zeros just under and just over a header's size
    // The gaps are 6, 7 and 47 zeros. Carrying six zeros costs as much as a new header, so joining
    // or splitting there both fit the bound; storing all 64 bytes does not.
    gaps[0] = gaps[7] = gaps[15] = gaps[63] = 1;
    const struct {
        const char* what;
        Bytes image;
        size_t max_packed;
    } cases[] = {
        {"empty", {}, 4},
        {"a megabyte of zeros", Bytes(1 << 20, 0), 4},
        {"a byte at the very end", cat({Bytes(99999, 0), Bytes{9}}), 4 + 7},
        {"bytes far apart", spread, 4 + 7 * 201},
        {"a run longer than a patch", long_run, 4 + 3 * 6 + 150000},
        {"short gaps", gaps, 4 + 3 * 6 + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bound on size shows that zeros are left out, and the comparison after it that
        // nothing else is.
        const Bytes packed = zt::encode_sparse(c.image);
        EXPECT_LE(packed.size(), c.max_packed);
        EXPECT_EQ(image_of(packed), c.image);
    }
}

TEST(SparseImage, UnpackedFileHoldsTheImage) {
    zt::TempDir tmp;
    // The last patch overlaps the first, so the file must begin "aBc"; the one at 65536 leaves a
    // long stretch of zeros before it.
    const Bytes input = cat({le32(70000), patch(0, 3, "abc"), patch(65536, 2, "yz"), patch(1, 1, "B")});
    const auto img = zt::decode_sparse(input.data(), input.size());
    std::string why;
    ASSERT_TRUE(zt::write_sparse_file(img, (tmp / "a.img").string(), why)) << why;
    EXPECT_EQ(zt::read_bytes(tmp / "a.img"), image_of(input));

    // The directory is not there, so the write must fail and the reason must name the path.
    EXPECT_FALSE(zt::write_sparse_file(img, (tmp / "no/such/dir/a.img").string(), why));
    EXPECT_NE(why.find("no/such/dir/a.img"), std::string::npos) << why;
}

// The committed seeds must be the real images, byte for byte: a seed left
// stale after the images were made again would fuzz something else.
TEST(SparseImage, PackedSeedsAreTheRealImages) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(ZT_SOURCE_DIR) / "tests/fuzz";
    zt::TempDir tmp;
    // Counts the images checked, so that an empty or renamed corpus cannot pass by comparing
    // nothing.
    int compared = 0;
    for (const auto& f : fs::directory_iterator(root / "corpus")) {
        const std::string file = f.path().filename().string();
        // The length is tested first: for a shorter name the subtraction would wrap and substr
        // would throw.
        if (file.size() < 7 || file.substr(file.size() - 7) != ".img.gz") continue;
        const std::string name = file.substr(0, file.size() - 7);
        SCOPED_TRACE(name);
        const fs::path raw = tmp / (name + ".img");
        ASSERT_EQ(std::system(("gzip -dc '" + f.path().string() + "' > '" + raw.string() + "'").c_str()), 0);
        const fs::path seed = root / "fat/seeds" / (name + ".fatz");
        ASSERT_TRUE(fs::exists(seed)) << "no packed seed; run tests/fuzz/pack_seeds.sh";
        EXPECT_EQ(image_of(zt::read_bytes(seed)), zt::read_bytes(raw));
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no seed images in tests/fuzz/corpus";
}

}  // namespace
