// The FAT image reader against real images made by mkfs.fat and mtools:
// what it lists is what mtools lists, field for field.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "dos/disk_image.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "platform/volume/fat/fat_test_images.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "volume/fat/boot_sector.h"
#include "volume/fat/fat_dir_entry.h"
#include "volume/fat/fat_volume.h"
#include "volume/volume.h"

using plat::DirEntry;

namespace zt {
namespace {

// ---- tests against mtools ----------------------------------------------------

class FatImages : public ::testing::TestWithParam<size_t> {};

// The modification time is taken after built_image has finished and before the volume is opened,
// so the last check sees a write made while opening or listing, even when the listing itself is
// right.
TEST_P(FatImages, DeliverWhatMtoolsListsInDirectoryOrder) {
    REQUIRE_FAT_TOOLS();
    const ImageRecipe& recipe = kRecipes[GetParam()];
    SCOPED_TRACE(recipe.what);
    const std::string& image = built_image(GetParam());
    const auto before = modified(image);

    std::string why;
    auto vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    // For a partitioned disk mtools is told where the volume begins, while open_fat_volume got
    // only the bare path and had to find the partition from the MBR.
    expect_mdir_listing(*vol, mdir_target(image, recipe));
    EXPECT_EQ(modified(image), before) << "the image was written to";
}

// Range leaves out its end, so four recipes give the parameters 0 to 3. The generator names them
// Image0 to Image3, and each parameter equals its index in kRecipes.
INSTANTIATE_TEST_SUITE_P(Formats, FatImages, ::testing::Range<size_t>(0, std::size(kRecipes)),
                         [](const auto& test) { return "Image" + std::to_string(test.index); });

// Names, attributes, seconds and labels exactly, on one image of each FAT type.
TEST(FatVolume, EntriesCarryTheStoredAttributesStampsAndNames) {
    REQUIRE_FAT_TOOLS();
    for (size_t index : {size_t{0}, size_t{2}, size_t{3}}) {
        const ImageRecipe& recipe = kRecipes[index];
        SCOPED_TRACE(recipe.what);
        const std::string& image = built_image(index);
        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        ASSERT_TRUE(vol) << why;
        const Tree tree = list_all(*vol);

        struct Want {
            const char* dir;
            const char* name;
            uint8_t attr;
            const char* stamp;   // "YYYY-MM-DD HH:MM:SS"; seconds are stored halved
            int64_t size;
        };
        // The attribute bytes use the format's own bits: 0x01 read-only, 0x02 hidden, 0x04 system,
        // 0x10 directory, 0x20 archive. HIDDEN.SYS with 0x26 is therefore archive, system and
        // hidden, and SECRET with 0x12 is a hidden directory. All the stamps have even seconds,
        // because an odd one could not be stored: 23:59:58 is the last time of a day that
        // survives.
        const Want wants[] = {
            {"\\", "OLD.TXT", 0x20, "1980-01-01 00:00:00", 1},
            {"\\", "Y1989.DAT", 0x20, "1989-12-31 23:59:58", 700},
            {"\\", "Y1999.DAT", 0x20, "1999-12-31 23:59:58", 12},
            {"\\", "LEAP.DOC", 0x20, "2000-02-29 12:34:56", 3000},
            {"\\", "HIDDEN.SYS", 0x26, "2009-07-15 08:09:10", 10},
            {"\\", "README", 0x01, "1995-05-05 05:05:04", 5},
            {"\\", "EMPTY.DAT", 0x20, "2001-01-01 00:00:00", 0},
            {"\\", "LONGFI~1.TEX", 0x20, "2005-06-07 08:09:10", 20},
            {"\\", "LOWER.TXT", 0x20, "1991-02-03 04:05:06", 3},
            {"\\", "SECRET", 0x12, nullptr, 0},
            {"\\SECRET\\", "INNER.TXT", 0x20, "1996-06-06 06:06:06", 4},
            {"\\A\\B\\C\\", "DEEP.TXT", 0x20, "1986-08-08 18:18:18", 6},
        };
        for (const Want& w : wants) {
            const DirEntry* e = find_entry(tree, w.dir, w.name);
            ASSERT_TRUE(e) << w.dir << w.name;
            EXPECT_EQ(e->attr, w.attr) << w.name;
            EXPECT_EQ(e->size, w.size) << w.name;
            // SECRET has no wanted stamp, so only its attributes and size are compared.
            if (w.stamp) {
                const plat::DateTime d = plat::unpack_stamp(e->time);
                char got[64];
                std::snprintf(got, sizeof got, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour,
                              d.minute, d.second);
                EXPECT_STREQ(got, w.stamp) << w.name;
            }
        }
        EXPECT_FALSE(find_entry(tree, "\\", "GONE.TMP")) << "a deleted entry came back";

        // Subdirectories begin with "." and ".."; the label is in the root only.
        const auto& c = tree.at("\\A\\B\\C\\");
        // This has to stop the test when it fails, because the next lines index the first two
        // entries.
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ(c[0].name, ".");
        EXPECT_EQ(c[1].name, "..");
        EXPECT_EQ(c[0].attr & plat::kDirectory, plat::kDirectory);
        EXPECT_EQ(c[1].size, 0);
        if (recipe.many_files) {
            // The 152 include "." and "..", which leaves 150 entries of its own. At 32 bytes an
            // entry the directory takes at least 4864 bytes, so a listing that stopped at the end
            // of the first cluster would come out short.
            EXPECT_EQ(tree.at("\\MANY\\").size(), 152u);
        }
        // HIGH was made after the filler file, so its clusters come from beyond that file. Finding
        // UP.TXT there shows that large cluster numbers are followed correctly.
        if (recipe.filler_mib) {
            const DirEntry* up = find_entry(tree, "\\HIGH\\", "UP.TXT");
            ASSERT_TRUE(up);
            EXPECT_EQ(up->size, 7);
        }
    }
}

// A label is an 11-byte field that is delivered like a file name, eight characters, a dot, then up
// to three. MYLABEL12 becomes MYLABEL1.2, while EIGHTCHR fills the first part exactly and gets no
// dot.
TEST(FatVolume, LabelIsDeliveredWithADotAfterTheEighthCharacter) {
    REQUIRE_FAT_TOOLS();
    const struct {
        const char* mlabel;   // nullptr: no label
        const char* delivered;
    } cases[] = {
        {nullptr, nullptr},
        {"WORK", "WORK"},
        {"EIGHTCHR", "EIGHTCHR"},
        {"MYLABEL12", "MYLABEL1.2"},
        {"MYLABEL1234", "MYLABEL1.234"},
    };
    TempDir tmp;
    const std::string image = tmp / "l.img";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mlabel ? c.mlabel : "no label");
        // All cases share one image path, and mkfs.fat -C refuses to create a file that is already
        // there, so the old image goes first.
        run_tool("rm -f " + shell_quoted(image) + " && " + shell_quoted(find_program("mkfs.fat")) + " -C " + shell_quoted(image) + " 720 >/dev/null");
        if (c.mlabel) run_tool("mlabel -i " + shell_quoted(image) + " ::" + c.mlabel);
        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        ASSERT_TRUE(vol) << why;
        auto root = vol->list("\\", plat::Detail::full);
        ASSERT_TRUE(root);
        // Every label entry of the root is collected, not just the first, so a label delivered
        // twice fails the comparison too.
        std::vector<std::string> labels;
        for (DirEntry e; root->next(e);)
            if (e.attr & plat::kVolumeId) labels.push_back(e.name);
        // Without a label mkfs.fat still writes a NO NAME text into the boot sector. That text
        // must not come out as an entry, so the list has to be empty.
        if (c.delivered)
            EXPECT_EQ(labels, std::vector<std::string>{c.delivered});
        else
            EXPECT_TRUE(labels.empty());
    }
}

// The root's first label entry names the volume; an entry marked as a label
// later in the root, or in a subdirectory, is neither the label nor a file.
TEST(FatVolume, OnlyTheRootsFirstLabelEntryIsTheLabel) {
    REQUIRE_FAT_TOOLS();
    TempDir tmp;
    const std::string image = tmp / "labels.img";
    const std::string file = tmp / "FILE.TXT";
    write_bytes(file, Bytes(10, 'f'));
    // The option -n puts the label FIRST into the root before any file is copied, so LATER.TXT
    // lands behind it in directory order. INNER.TXT goes into SUB for the subdirectory half of the
    // test.
    run_tool(shell_quoted(find_program("mkfs.fat")) + " -C -n FIRST " + shell_quoted(image) + " 1440 >/dev/null && " +
             "mmd -i " + shell_quoted(image) + " ::/SUB && mcopy -i " + shell_quoted(image) + " " + shell_quoted(file) +
             " ::/LATER.TXT && mcopy -i " + shell_quoted(image) + " " + shell_quoted(file) + " ::/SUB/INNER.TXT");
    // Both files become entries marked as labels.
    Bytes b = read_bytes(image);
    // Each tuple holds the byte offset of a directory, the number of its slots and the padded
    // 11-byte name to look for. SUB is found through its own root entry: its first cluster gives
    // the offset, and one cluster of 512 bytes holds 16 entries of 32 bytes. Only the attribute
    // byte changes, so both entries keep their names, sizes and cluster chains.
    for (auto [dir, slots, name] : {std::tuple{kFloppyRootAt, kFloppyRootEntries, "LATER   TXT"},
                                    std::tuple{cluster_at(first_cluster(b, entry_at(b, kFloppyRootAt,
                                                                                        kFloppyRootEntries,
                                                                                        "SUB        "))),
                                               kFloppySector / sizeof(plat::FatDirEntry), "INNER   TXT"}})
        edit<plat::FatDirEntry>(b, entry_at(b, dir, slots, name), [](plat::FatDirEntry& e) { e.attr = plat::kVolumeId; });
    write_bytes(image, b);

    std::string why;
    auto vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    const Tree tree = list_all(*vol);
    std::vector<std::string> labels, names;
    for (const auto& [dir, entries] : tree)
        for (const DirEntry& e : entries) {
            // The directory is put before the name, so a label wrongly delivered from SUB would
            // show as \SUB\INNER.TXT and could not be taken for one from the root.
            if (e.attr & plat::kVolumeId) labels.push_back(dir + e.name);
            names.push_back(dir + e.name);
        }
    EXPECT_EQ(labels, std::vector<std::string>{"\\FIRST"});
    // The tree's map sorts "\" before "\SUB\", and inside a directory the entries keep their order
    // on disk, so this list has a fixed order. LATER.TXT and INNER.TXT must be missing altogether,
    // not merely lose their label attribute.
    EXPECT_EQ(names, (std::vector<std::string>{"\\FIRST", "\\SUB", "\\SUB\\.", "\\SUB\\.."}));
    // mdir reads the same edited image, so both sides must pick the same one of the two label
    // entries in the root.
    EXPECT_EQ(label_of(tree), parse_mdir(run_tool("mdir -i " + shell_quoted(image) + " ::/")).label);
}

// Total space: data clusters times cluster size. On a freshly formatted
// volume mtools reports all of it free (FAT32 less its root's cluster); the
// floppies have their well-known sizes.
TEST(FatVolume, TotalBytesAreTheDataClusters) {
    REQUIRE_FAT_TOOLS();
    // The known sizes can be worked out from the layout. On the 1440K floppy the clusters run from
    // 2 to 2848, which makes 2847 of 512 bytes, or 1457664. The 360K one has 354 clusters of 1024
    // bytes, or 362496.
    const struct {
        const char* args;
        unsigned kib;
        int64_t known;   // 0: take it from mtools
    } cases[] = {
        {"-s 1 -r 64 -M 0xFE", 160, 160256},
        {"", 360, 362496},
        {"", 720, 730112},
        {"", 1440, 1457664},
        {"-F 16", 16384, 0},
        {"-F 16 -S 2048", 65536, 0},
        {"-F 32", 40960, 0},
        {"-F 32 -s 8", 307200, 0},
    };
    TempDir tmp;
    const std::string image = tmp / "t.img";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + std::to_string(c.kib) + "K");
        run_tool("rm -f " + shell_quoted(image) + " && " + shell_quoted(find_program("mkfs.fat")) + " -C " + c.args + " " + shell_quoted(image) + " " +
            std::to_string(c.kib) + " >/dev/null");
        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        ASSERT_TRUE(vol) << why;
        const Mdir m = parse_mdir(run_tool("mdir -a -i " + shell_quoted(image) + " ::/"));
        EXPECT_EQ(vol->free_bytes(), m.free);
        // The fixed sizes do not depend on mtools, so an error that the reader and mtools had in
        // common would still be noticed on the floppies.
        if (c.known) {
            EXPECT_EQ(vol->total_bytes(), c.known);
        }
        // A FAT32 root directory is a cluster chain in the data area and uses one cluster even on
        // an empty volume. On FAT12 and FAT16 the root lies before the data area and costs no
        // cluster.
        const bool fat32 = std::string(c.args).find("-F 32") != std::string::npos;
        // minfo gives the cluster size in sectors, so it has to be multiplied by the sector size
        // to get bytes: with -s 8 and 512-byte sectors the root takes 4096 bytes.
        const std::string cluster = run_tool("minfo -i " + shell_quoted(image) + " :: | sed -n 's/^cluster size: \\([0-9]*\\).*/\\1/p'");
        const std::string sector = run_tool("minfo -i " + shell_quoted(image) + " :: | sed -n 's/^sector size: \\([0-9]*\\).*/\\1/p'");
        const int64_t root_cluster = fat32 ? std::stoll(cluster) * std::stoll(sector) : 0;
        EXPECT_EQ(vol->total_bytes(), m.free + root_cluster);
    }
}

TEST(FatVolume, PathsResolveComponentByComponent) {
    REQUIRE_FAT_TOOLS();
    const std::string& image = built_image(0);
    std::string why;
    auto vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    const struct {
        const char* dir;
        bool listed;
    } cases[] = {
        {"\\", true},         {"\\A\\", true},        {"\\A\\B\\C\\", true},  {"\\SECRET\\", true},
        {"\\a\\b\\", true},   {"\\A\\..\\", true},    {"\\NOPE\\", false},    {"\\OLD.TXT\\", false},
        {"\\A\\C\\", false},  {"A\\", false},         {"\\A", false},         {"\\\\", false},
        {"", false},          {"\\MYLABEL1.234\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vol->list(c.dir, plat::Detail::names) != nullptr, c.listed) << c.dir;

    // Listing a directory twice gives the same entries, from the cache the second time.
    std::vector<std::string> first, second;
    // Vectors are used instead of sets so that the order of the entries is compared as well as the
    // names.
    for (auto* names : {&first, &second}) {
        auto l = vol->list("\\A\\B\\C\\", plat::Detail::full);
        ASSERT_TRUE(l);
        for (DirEntry e; l->next(e);) names->push_back(e.name);
    }
    EXPECT_EQ(first, (std::vector<std::string>{".", "..", "DEEP.TXT"}));
    EXPECT_EQ(second, first);
}

TEST(FatVolume, DriveTableMapsAnImageToALetter) {
    REQUIRE_FAT_TOOLS();
    TempDir tmp;
    const std::string& image = built_image(0);
    const std::string junk = tmp / "junk.img";
    // The file is filled with one byte value, so it has no FAT boot sector and no container
    // signature, and drive B has to be refused.
    write_bytes(junk, std::vector<uint8_t>(4096, 0x41));

    plat::DriveTable drives;
    std::ostringstream err;
    // The error stream is set before the drives are mapped, so a complaint made during map() is
    // caught as well. The stream is declared before dos and therefore outlives the table that
    // keeps a pointer to it.
    drives.set_error_stream(&err);
    drives.map('A', image);
    drives.map('B', junk);
    // The drive table is moved into dos, so from here on the drives are reached only through dos.
    plat::Dos dos(std::move(drives), plat::Clock::fixed(0));
    // Drives are counted from 1 here, so 1 is A and 2 is B. The size is the 2847 clusters of 512
    // bytes of the 1440K floppy.
    EXPECT_EQ(dos.drive_size(1), 1457664);
    EXPECT_EQ(dos.drive_size(2), -1);
    EXPECT_EQ(dos.drive_free(2), -1);
    // The whole text is compared, so the message must appear exactly once although drive B was
    // asked for both its size and its free space.
    EXPECT_EQ(err.str(), "DOSDRIVE_B=" + junk +
                             ": not a disk image: no FAT boot sector, no known container signature; "
                             "drive B: does not exist\n");

    plat::SearchRec rec;
    std::vector<std::string> names;
    // find_first starts the search and fills rec, and find_next goes on from what rec holds, so
    // the same record has to be passed each time. A path that ends in a backslash finds everything
    // in that directory.
    for (auto found = dos.find_first("A:\\A\\B\\C\\", plat::kAnyFile, rec); found == plat::SearchResult::found;
         found = dos.find_next(rec))
        names.push_back(rec.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "DEEP.TXT"}));
}

// DOS 1 wrote no parameter block into the boot sector: the media byte at
// the start of the FAT gave the geometry. A parameter block, where there is
// one, still decides.
TEST(FatVolume, FloppiesWithoutAParameterBlockAreKnownByTheirMediaByte) {
    REQUIRE_FAT_TOOLS();
    // Besides the parameters this clears the boot signature, so neither can identify the sector
    // any more. The FAT is left alone, and with it the media byte in its first position.
    auto wipe_parameters = [](plat::BootSector& s) {
        s.bytes_per_sector = 0;
        s.sectors_per_cluster = 0;
        s.reserved_sectors = 0;
        s.fat_count = 0;
        s.root_entries = 0;
        s.total_sectors16 = 0;
        s.media = 0;
        s.fat16_size = 0;
        s.sectors_per_track = 0;
        s.heads = 0;
        s.hidden_sectors = 0;
        s.total_sectors32 = 0;
        s.signature = plat::BootSignature{{0, 0}};
    };
    // The 320K row with its own parameters keeps media byte 0xFF but has one sector per cluster
    // and 224 root entries, where the wiped 320K row has two and 112. A reader that went by the
    // media byte there would look for the files in the wrong place. The 1440K row has no DOS 1
    // geometry to fall back on and must be refused.
    const struct {
        const char* what;
        const char* mkfs_args;
        unsigned kib;
        bool wipe;
        bool dos10_jump;     // the jump of DOS 1.0's boot sector, which lacks the usual NOP
        const char* why;     // nullptr: listed as mdir lists it
    } cases[] = {
        {"160K", "-g 1/8 -s 1 -r 64 -M 0xFE", 160, true, false, nullptr},
        {"180K", "-g 1/9 -s 1 -r 64 -M 0xFC", 180, true, false, nullptr},
        {"320K", "-g 2/8 -s 2 -r 112 -M 0xFF", 320, true, false, nullptr},
        {"360K", "-g 2/9 -s 2 -r 112 -M 0xFD", 360, true, false, nullptr},
        {"360K with DOS 1.0's jump", "-g 2/9 -s 2 -r 112 -M 0xFD", 360, true, true, nullptr},
        {"320K whose parameter block differs from DOS 1's", "-g 2/8 -s 1 -r 224 -M 0xFF", 320, false, false, nullptr},
        {"1440K without a parameter block", "", 1440, true, false, "bytes per sector is 0"},
    };
    TempDir tmp;
    const std::string file = tmp / "HELLO.TXT";
    write_bytes(file, Bytes(1000, 'h'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = tmp / "old.img";
        run_tool("rm -f " + shell_quoted(image) + " && " + shell_quoted(find_program("mkfs.fat")) + " -C " +
                 c.mkfs_args + " " + shell_quoted(image) + " " + std::to_string(c.kib) + " >/dev/null && mmd -i " +
                 shell_quoted(image) + " ::/DOS && mcopy -i " + shell_quoted(image) + " " + shell_quoted(file) +
                 " ::/ && mcopy -i " + shell_quoted(image) + " " + shell_quoted(file) + " ::/DOS/");
        // The parameters are wiped only after mmd and mcopy have filled the image, since the files
        // have to be placed by the geometry that mkfs.fat wrote. The comparison below then runs
        // mdir on the same wiped image.
        if (c.wipe) edit_file<plat::BootSector>(image, 0, wipe_parameters);
        if (c.dos10_jump)
            edit_file<plat::BootSector>(image, 0, [](plat::BootSector& s) {
                const uint8_t jump[] = {0xEB, 0x2F, 0x14};
                std::copy(std::begin(jump), std::end(jump), s.jump);
            });
        std::string why;
        // The general open_disk_image is used here instead of open_fat_volume, so the choice of
        // image type must also accept a sector without parameters or signature.
        auto vol = plat::open_disk_image(image, why);
        if (c.why) {
            EXPECT_FALSE(vol);
            // Only the telling part of the message is compared, so the words around it may change.
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(vol) << why;
        expect_mdir_listing(*vol, image);
    }
}

// The two refusals differ: a missing path gives the system's own error text, while a directory
// exists but is the wrong kind of file. No image is made, so this test also runs without the FAT
// tools.
TEST(FatVolume, PathThatIsNotAnImageIsRefused) {
    TempDir tmp;
    std::string why;
    EXPECT_FALSE(plat::open_fat_volume(tmp / "absent.img", why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(plat::open_fat_volume(tmp.path(), why));
    EXPECT_EQ(why, "neither a regular file nor a block device");
}

}  // namespace
}  // namespace zt
