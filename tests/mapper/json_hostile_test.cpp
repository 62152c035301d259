// The export of every hostile image the fuzzers kept (the FAT and CD-ROM
// targets' corpora, seeds and findings), with every detail the volumes give
// for it: long names, chains followed for their length, the CD-ROM read a
// second time. Each export ends, is whole JSON in the format, and lists no
// more entries than the image has room for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "json_export.h"
#include "json_tree.h"
#include "core/unique_fd.h"
#include "fuzz/kept_inputs.h"
#include "fuzz/sparse_image.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "volume/fat/fat_volume.h"
#include "volume/volume.h"

namespace {
// Counting free clusters reads the whole FAT, which a hostile boot sector
// makes a gigabyte long; the export is what is tested here, so the count
// is left out.
class WithoutFreeCount : public plat::Volume {
public:
    explicit WithoutFreeCount(std::unique_ptr<plat::Volume> vol) : vol_(std::move(vol)) {}
    int64_t total_bytes() override { return vol_->total_bytes(); }
    int64_t free_bytes() override { return 0; }
    std::unique_ptr<plat::Listing> list(std::string_view dir, plat::Detail detail) override {
        return vol_->list(dir, detail);
    }

private:
    std::unique_ptr<plat::Volume> vol_;
};

// The entries below a directory of the export.
size_t items_in(const zt::JsonValue& dir) {
    size_t n = 0;
    for (size_t i = 1; i < dir.items.size(); ++i) n += 1 + items_in(dir.items[i]);
    return n;
}
}  // namespace

TEST(JsonHostileImages, ExportWholeAndBounded) {
    const struct {
        const char* folder;
        const char* suffix;
        std::unique_ptr<plat::Volume> (*open)(const zt::SparseImage&, std::string&);
    } targets[] = {
        {"fat", ".fatz",
         [](const zt::SparseImage& image, std::string& why) {
             return plat::open_fat_volume(zt::sparse_source(image), "disk image", why);
         }},
        {"iso", ".isoz",
         [](const zt::SparseImage& image, std::string& why) {
             // As the fuzzer takes them: larger ones only repeat the same records.
             return image.size > (1u << 20) ? nullptr : plat::open_iso_volume(zt::sparse_source(image), "cd.iso", why);
         }},
    };
    zt::TempDir tmp;
    const std::string out = (tmp / "out.json").string();
    for (const auto& t : targets) {
        std::vector<zt::fs::path> inputs = zt::corpus_and_seeds(t.folder);
        for (const auto& p : zt::kept_regressions(t.suffix)) inputs.push_back(p);
        ASSERT_FALSE(inputs.empty()) << t.folder;
        size_t exported = 0;
        for (const auto& input : inputs) {
            SCOPED_TRACE(input.filename().string());
            const std::vector<uint8_t> bytes = zt::file_bytes(input);
            const zt::SparseImage image = zt::decode_sparse(bytes.data(), bytes.size());
            std::string why;
            std::unique_ptr<plat::Volume> vol = t.open(image, why);
            if (!vol) continue;
            WithoutFreeCount counted(std::move(vol));
            plat::UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            ASSERT_EQ(zorvi::write_json_export(&counted, 'D', zorvi::JsonMetadata{"0", 0}, fd.get()), 0);
            fd.reset();
            // Names may repeat on a damaged disk: the JSON is checked, not a tree made of it.
            zt::JsonValue top;
            ASSERT_NO_THROW(top = zt::JsonParser::parse(zt::read_file(out)));
            ASSERT_EQ(top.items.size(), 4u);
            EXPECT_LE(items_in(top.items[3]), image.size / 32 + 1);
            ++exported;
        }
        EXPECT_GT(exported, 0u) << t.folder;
    }
}
