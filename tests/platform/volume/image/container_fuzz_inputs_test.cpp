// Replays the container readers' fuzz inputs through the checks the fuzzers
// make: the inputs kept in tests/fuzz/regressions/ after a fault was fixed,
// and each target's committed corpus, which holds the paths the fuzzer
// reached.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "fuzz/container_inputs.h"
#include "fuzz/kept_inputs.h"
#include "platform/volume/stored_records.h"
#include "support/temp_dir.h"
#include "volume/image/qcow_header.h"
#include "volume/iso/iso9660.h"
#include "volume/volume.h"

namespace {

// Every container target's kept findings (at least as many as were kept) and
// its corpus go through the fuzzer's own check: gzip reads alike from
// anywhere, a CD-ROM walks, the others open or are refused.
TEST(ContainerFuzzInputs, KeptFindingsAndCorpusReplay) {
    const struct {
        const char* folder;
        const char* suffix;
        size_t kept_at_least;
        const char* (*run)(const uint8_t*, size_t);
    } targets[] = {
        {"gzip", ".gzfz", 0, zt::read_gzip},
        {"iso", ".isoz", 3, zt::walk_iso},
        {"floppy", ".floppy", 1, zt::read_floppy},
        {"vhd", ".vhd", 0, zt::read_vhd},
        {"qcow", ".qcow", 1, zt::read_qcow},
        {"partition", ".ptz", 0, zt::walk_partitions},
        {"vdi", ".vdi", 0, zt::read_vdi},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.folder);
        auto inputs = zt::kept_regressions(t.suffix);
        ASSERT_GE(inputs.size(), t.kept_at_least);
        for (auto& p : zt::corpus_and_seeds(t.folder)) inputs.push_back(p);
        zt::replay(inputs, t.run);
    }
}

// A root directory recorded as 4 GiB long once had the reader allocate that
// much before reading any of it.
TEST(ContainerFuzzInputs, IsoRootDirectoryBeyondTheImageIsRefused) {
    const auto bytes = zt::file_bytes(zt::fuzz_dir() /
                                           "regressions/iso_root_directory_length_4gib_out_of_memory.isoz");
    std::string why;
    auto vol = plat::open_iso_volume(zt::sparse_source(zt::decode_sparse(bytes.data(), bytes.size())), "cd.iso", why);
    EXPECT_EQ(vol, nullptr);
    EXPECT_EQ(why, "ISO 9660: the root directory lies beyond the end of the image");
}

// The unpacked CD-ROM of the plain seed, for damage done by hand.
std::vector<uint8_t> plain_cd() {
    const auto packed = zt::file_bytes(zt::fuzz_dir() / "iso/seeds/plain.isoz");
    auto src = zt::sparse_source(zt::decode_sparse(packed.data(), packed.size()));
    std::vector<uint8_t> image(static_cast<size_t>(src->size()));
    EXPECT_TRUE(src->read(0, image.data(), image.size()));
    return image;
}

// Every directory path and entry name of a volume, a walk of at most 64
// directories, and what the drive table's error stream said meanwhile.
struct Walked {
    std::vector<std::string> names;   // DIR\NAME, and sizes of files
    std::string said;
};

Walked walk_mounted(std::unique_ptr<plat::Volume> vol) {
    plat::DriveTable drives;
    std::ostringstream err;
    drives.set_error_stream(&err);
    drives.mount('D', std::move(vol));
    plat::Volume& d = *drives.volume(4);
    Walked w;
    std::vector<std::string> todo{"\\"};
    for (size_t i = 0; i < todo.size() && i < 64; ++i) {
        auto l = d.list(todo[i], plat::Detail::full);
        for (plat::DirEntry e; l && l->next(e);) {
            if (e.name == "." || e.name == ".." || (e.attr & plat::kVolumeId)) continue;
            const bool dir = e.attr & plat::kDirectory;
            w.names.push_back(todo[i] + e.name + (dir ? "\\" : " " + std::to_string(e.size)));
            if (dir) todo.push_back(todo[i] + e.name + "\\");
        }
    }
    w.said = err.str();
    return w;
}

// One damaged directory record no longer hides the CD-ROM: the directory
// it names is listed, empty, and said to be not read in full; a file whose
// data lies outside the image is listed as its record describes it. Where
// the plain seed keeps its records: the root at sector 23 holds DOCS (byte
// 47172, sector 24) and README.TXT (47210); DOCS holds DEEP (49260, sector
// 25), which holds DEEPER (51316, sector 26).
TEST(ContainerFuzzInputs, IsoDamagedDirectoryRecordsHideOnlyTheirOwnDirectory) {
    struct Case {
        const char* what;
        size_t record;       // the directory record whose extent changes
        uint32_t sector;
        std::vector<std::string> names;
        std::string said;    // after "D:"
    };
    const std::vector<std::string> all = {"\\DOCS\\",
                                          "\\README.TXT 7",
                                          "\\DOCS\\A.TXT 2",
                                          "\\DOCS\\DEEP\\",
                                          "\\DOCS\\DEEP\\A_LONG_N.TEX 5",
                                          "\\DOCS\\DEEP\\DEEPER\\",
                                          "\\DOCS\\DEEP\\DEEPER\\Z.BIN 2"};
    const std::vector<std::string> to_deeper(all.begin(), all.end() - 1);
    const std::vector<std::string> to_deep(all.begin(), all.end() - 3);
    const std::vector<std::string> to_docs(all.begin(), all.end() - 5);
    const std::string loop = " (cd.iso) not read in full: its extent is another directory's: the tree leads back into itself\n";
    const Case cases[] = {
        {"untouched", 51316, 26, all, ""},
        {"a subdirectory back at its grandparent's sector", 51316, 24, to_deeper, "\\DOCS\\DEEP\\DEEPER\\" + loop},
        {"a subdirectory at the root's sector", 49260, 23, to_deep, "\\DOCS\\DEEP\\" + loop},
        {"a directory among the volume descriptors", 47172, 16, to_docs,
         "\\DOCS\\ (cd.iso) not read in full: its extent lies among the volume descriptors\n"},
        {"a directory beyond the end of the image", 47172, 0x7FFFFF, to_docs,
         "\\DOCS\\ (cd.iso) not read in full: its extent lies beyond the end of the image\n"},
        {"a file at sector 0", 47210, 0, all, ""},
        {"a file beyond the end of the image", 47210, 0x7FFFFF, all, ""},
    };
    const std::vector<uint8_t> plain = plain_cd();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = plain;
        zt::edit<plat::DirectoryRecord>(image, c.record, [&](plat::DirectoryRecord& r) { r.extent = c.sector; });
        std::string why;
        auto vol = plat::open_iso_volume(plat::image_from_bytes(image.data(), image.size()), "cd.iso", why);
        ASSERT_TRUE(vol) << why;
        const Walked w = walk_mounted(std::move(vol));
        EXPECT_EQ(w.names, c.names);
        EXPECT_EQ(w.said, c.said.empty() ? "" : "D:" + c.said);
    }
    // The fuzzer's finding: its root spills into a directory of no records
    // and a file at sector 0; both are listed, the walk ends.
    const auto found = zt::file_bytes(zt::fuzz_dir() /
                                           "regressions/iso_directory_nested_in_itself_out_of_memory_in_libarchive.isoz");
    std::string why;
    auto vol = plat::open_iso_volume(zt::sparse_source(zt::decode_sparse(found.data(), found.size())), "cd.iso", why);
    ASSERT_TRUE(vol) << why;
    EXPECT_FALSE(walk_mounted(std::move(vol)).names.empty());
}

// libdsk's CopyQM reader dereferences a null pointer when it gives up on a
// damaged header; the crash stays in the reader's own process.
TEST(ContainerFuzzInputs, FloppyReaderCrashingIsARefusalWithAReason) {
    const auto found = zt::file_bytes(zt::fuzz_dir() / "regressions/copyqm_open_null_dereference_in_libdsk.floppy");
    ASSERT_GT(found.size(), 1u);
    auto container = plat::image_from_bytes(found.data() + 1, found.size() - 1);
    std::string why;
    EXPECT_FALSE(plat::open_floppy_image(*container, "copyqm", why));
    EXPECT_EQ(why, "CopyQM image: the container is damaged (its reader crashed on it)");
}

// Sets the table entry at byte `at` of a qcow file.
void set_entry(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    zt::edit<plat::QcowTableEntry>(b, at, [&](plat::QcowTableEntry& e) { e = v; });
}

// libqcow copies whole clusters out of whatever it read from the file, so
// every table and cluster the tables name must lie inside the file before
// any is read. Where the seeds keep theirs: v2.qcow2 (clusters of 512
// bytes) its refcount table, L1 table, L2 table and last data cluster;
// compressed.qcow2 (clusters of 4 KiB) its L1 table, and its L2 table, whose
// first entry names a compressed cluster; v1.qcow (clusters of 4 KiB) its L1
// table right after the header, naming the L2 table, whose first entry
// names a data cluster.
TEST(ContainerFuzzInputs, QcowTablesNamingBytesPastTheEndAreRefused) {
    constexpr size_t kV2RefcountTable = 0x200, kV2L1Table = 0x600, kV2L2Table = 0x800, kV2LastData = 0x3800;
    constexpr size_t kCompressedL1Table = 0x3000, kCompressedL2Table = 0x4000;
    constexpr size_t kV1L2Table = 0x1000;
    struct Case {
        const char* seed;
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;   // empty: it opens
    };
    const uint64_t far = 1 << 20;
    const Case cases[] = {
        {"v2.qcow2", "untouched", [](std::vector<uint8_t>&) {}, ""},
        {"compressed.qcow2", "untouched", [](std::vector<uint8_t>&) {}, ""},
        {"v1.qcow", "untouched", [](std::vector<uint8_t>&) {}, ""},
        {"v2.qcow2", "the last data cluster cut short", [](std::vector<uint8_t>& b) { b.resize(kV2LastData + 100); },
         "a data cluster at byte 14336 runs past the end of the file"},
        {"v2.qcow2", "an L2 table past the end", [&](std::vector<uint8_t>& b) { set_entry(b, kV2L1Table, far); },
         "an L2 table at byte 1048576 runs past the end of the file"},
        {"compressed.qcow2", "an L2 table off a cluster's start",
         [&](std::vector<uint8_t>& b) { set_entry(b, kCompressedL1Table, kCompressedL2Table + 0x200); },
         "an L2 table at byte 16896 does not start a cluster"},
        {"v2.qcow2", "an L1 entry with reserved bits", [&](std::vector<uint8_t>& b) { set_entry(b, kV2L1Table, 4); },
         "an entry of the L1 table sets reserved bits"},
        {"v2.qcow2", "an L2 entry with reserved bits", [&](std::vector<uint8_t>& b) { set_entry(b, kV2L2Table, 0xa02); },
         "an entry of an L2 table sets reserved bits"},
        {"v2.qcow2", "the refcount table past the end",
         [&](std::vector<uint8_t>& b) {
             zt::edit<plat::QcowHeaderV2>(b, 0, [&](plat::QcowHeaderV2& h) { h.refcount_table_offset = far; });
         },
         "the refcount table at byte 1048576 runs past the end of the file"},
        {"v2.qcow2", "a refcount block past the end", [&](std::vector<uint8_t>& b) { set_entry(b, kV2RefcountTable, far); },
         "a refcount block at byte 1048576 runs past the end of the file"},
        {"compressed.qcow2", "a compressed cluster past the end",
         [&](std::vector<uint8_t>& b) { set_entry(b, kCompressedL2Table, uint64_t(1) << 62 | far); },
         "a compressed cluster at byte 1048576 runs past the end of the file"},
        {"v1.qcow", "a data cluster past the end", [&](std::vector<uint8_t>& b) { set_entry(b, kV1L2Table, far); },
         "a data cluster at byte 1048576 runs past the end of the file"},
    };
    zt::TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.seed) + ": " + c.what);
        auto bytes = zt::file_bytes(zt::fuzz_dir() / "qcow/seeds" / c.seed);
        c.damage(bytes);
        const std::string path = (tmp / "damaged.qcow").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::string why;
        auto disk = plat::open_qcow_image(path, why);
        if (*c.reason == '\0') {
            ASSERT_TRUE(disk) << why;
            EXPECT_EQ(zt::read_some(*disk), nullptr);
        } else {
            EXPECT_FALSE(disk);
            EXPECT_EQ(why, std::string("qcow: the file is damaged: ") + c.reason);
        }
    }
    // The fuzzer's findings: a qcow2 version 3 file whose last data cluster
    // of 512 bytes has 78; two whose L2 table libqcow took from the header's
    // cluster, where the disk's size named a cluster cut by the end of file.
    const struct {
        const char* kept;
        const char* reason;
    } found[] = {
        {"qcow3_data_cluster_cut_by_end_of_file_heap_overflow_in_libqcow.qcow",
         "a data cluster at byte 5632 runs past the end of the file"},
        {"qcow3_l2_table_off_a_cluster_start_heap_overflow_in_libqcow.qcow",
         "an L2 table at byte 1024 does not start a cluster"},
        {"qcow3_l1_entry_with_reserved_bits_heap_overflow_in_libqcow.qcow", "an entry of the L1 table sets reserved bits"},
    };
    for (const auto& f : found) {
        std::string why;
        EXPECT_FALSE(plat::open_qcow_image((zt::fuzz_dir() / "regressions" / f.kept).string(), why));
        EXPECT_EQ(why, std::string("qcow: the file is damaged: ") + f.reason);
    }
}

}  // namespace
