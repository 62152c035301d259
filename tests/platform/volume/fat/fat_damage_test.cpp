// The FAT image reader against damaged copies of real images: each damage
// is refused with its reason, or the image opens and lists what it can, and
// every walk ends. Fields are damaged through the format's own layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "fuzz/walk_volume.h"
#include "platform/volume/fat/fat_test_images.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "volume/fat/boot_sector.h"
#include "volume/fat/fat_dir_entry.h"
#include "volume/fat/fat_volume.h"
#include "volume/volume.h"

using plat::BootSector;
using plat::DirEntry;
using plat::FatDirEntry;
using plat::Volume;

namespace zt {
namespace {

using Patch = std::function<void(Bytes&)>;

// A change to the boot sector.
Patch boot(void (*change)(BootSector&)) {
    // The change is a plain function pointer, so it can capture nothing. Damages that need an
    // offset or cluster number from the image are written as Patch lambdas of their own in the
    // table.
    return [change](Bytes& b) { edit<BootSector>(b, 0, change); };
}

// A change to the entry of the floppy's directory FULL in the root.
size_t full_dir(const Bytes& b) { return entry_at(b, kFloppyRootAt, kFloppyRootEntries, "FULL       "); }

Patch full_dir_entry(void (*change)(FatDirEntry&)) {
    // The entry is looked up when the patch runs, because the table is built before there is any
    // image to search.
    return [change](Bytes& b) { edit<FatDirEntry>(b, full_dir(b), change); };
}

// Every slot of the floppy's root directory in turn.
template <typename Change>
void each_root_slot(Bytes& b, Change change) {
    // Visits the whole fixed-size table, including deleted slots and those behind the end mark, so
    // the change must decide for itself which entries to touch.
    for (size_t i = 0; i < kFloppyRootEntries; ++i)
        edit<FatDirEntry>(b, kFloppyRootAt + i * sizeof(FatDirEntry), [&](FatDirEntry& e) { change(i, e); });
}

// One row of the table. `why` is matched as a part of the message, and `check` runs only when
// `why` is null, so rows for refused images leave it null.
struct Damage {
    const char* what;
    Patch patch;
    const char* why;   // the reason when the image must be refused; nullptr when it must open
    void (*check)(Volume&);
};

// Each patch gets a fresh copy of the same good image, so rows do not depend on each other or on
// their order.
const Damage kDamages[] = {
    {"no jump and no signature",
     boot([](BootSector& s) {
         // Both marks have to go, since the next row shows that an image with its jump intact
         // still opens without the signature.
         std::fill(std::begin(s.jump), std::end(s.jump), 0);
         s.signature = plat::BootSignature{{0, 0}};
     }),
     "not a FAT volume: no boot sector", nullptr},
    {"signature missing but jump present", boot([](BootSector& s) { s.signature = plat::BootSignature{{0, 0}}; }),
     nullptr, [](Volume& v) { EXPECT_EQ(v.total_bytes(), 1457664); }},
    {"bytes per sector 0", boot([](BootSector& s) { s.bytes_per_sector = 0; }),
     "not a FAT volume: bytes per sector is 0, not 512, 1024, 2048 or 4096", nullptr},
    {"bytes per sector 513", boot([](BootSector& s) { s.bytes_per_sector = 513; }), "bytes per sector is 513", nullptr},
    {"sectors per cluster 3", boot([](BootSector& s) { s.sectors_per_cluster = 3; }),
     "sectors per cluster is 3, not a power of two", nullptr},
    {"sectors per cluster 0", boot([](BootSector& s) { s.sectors_per_cluster = 0; }), "sectors per cluster is 0",
     nullptr},
    {"no FATs", boot([](BootSector& s) { s.fat_count = 0; }), "no FATs", nullptr},
    {"no reserved sectors", boot([](BootSector& s) { s.reserved_sectors = 0; }), "reserves no sectors", nullptr},
    {"zero sizes",
     boot([](BootSector& s) {
         // Both size fields are cleared because a zero 16-bit size alone only means that the
         // 32-bit field holds the size.
         s.total_sectors16 = 0;
         s.total_sectors32 = 0;
     }),
     "the volume size is zero", nullptr},
    {"FAT size zero",
     boot([](BootSector& s) {
         // As with the volume size, a zero in the 16-bit field alone would only send the reader to
         // the FAT32 field.
         s.fat16_size = 0;
         s.fat32_size = 0;
     }),
     "the FAT size is zero", nullptr},
    {"media byte 0", boot([](BootSector& s) { s.media = 0; }), "media byte 0x00", nullptr},
    {"huge root entry count", boot([](BootSector& s) { s.root_entries = 0xFFFF; }), "fill the whole volume", nullptr},
    {"FAT too large for the volume", boot([](BootSector& s) { s.fat16_size = 0xFFFF; }), "fill the whole volume",
     nullptr},
    {"FATs reach beyond the image",
     boot([](BootSector& s) {
         // The shift binds before the or, so the size is 65536 + 60000 = 125536 sectors. That
         // makes roughly 30,000 clusters of four sectors, for which a FAT of 2000 sectors is large
         // enough. Each FAT then takes 1,024,000 bytes, so a second one ends beyond the 1,474,560
         // bytes of the image.
         s.sectors_per_cluster = 4;
         s.total_sectors16 = 0;
         s.total_sectors32 = 60000 | 1 << 16;
         s.fat16_size = 2000;
     }),
     "the image is truncated", nullptr},
    {"FAT too small for the clusters", boot([](BootSector& s) { s.fat16_size = 1; }), "FAT is too small", nullptr},
    {"image cut inside the FAT", [](Bytes& b) { b.resize(3000); }, "the image is truncated", nullptr},
    {"image cut to less than a sector", [](Bytes& b) { b.resize(100); }, "too small to hold a boot sector", nullptr},
    {"image cut inside the data area", [](Bytes& b) { b.resize(cluster_at(first_cluster(b, full_dir(b)))); }, nullptr,
     [](Volume& v) {
         // The cut falls exactly where FULL's first cluster begins, so the root directory before
         // it survives and only FULL's own entries are gone.
         EXPECT_GT(count_entries(v, "\\"), 0u);
         EXPECT_EQ(count_entries(v, "\\FULL\\"), 0u);
     }},
    {"directory chain loops on itself",
     [](Bytes& b) {
         // The cluster's FAT entry names the cluster itself. Its 512 bytes hold 16 entries of 32
         // bytes, which must be listed once and not over and over.
         const uint16_t c = first_cluster(b, full_dir(b));
         set_fat12(b, c, c);
     },
     nullptr, [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u); }},
    {"directory chain runs into a free cluster", [](Bytes& b) { set_fat12(b, first_cluster(b, full_dir(b)), 0); },
     nullptr, [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u); }},
    {"directory chain leaves the valid range", [](Bytes& b) { set_fat12(b, first_cluster(b, full_dir(b)), 0xFF0); },
     nullptr, [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u); }},
    {"directory chain runs over every cluster",
     [](Bytes& b) {
         const uint16_t c = first_cluster(b, full_dir(b));
         // Links 2 to 3, 3 to 4 and so on up to the last cluster, which leads back to 2. Starting
         // from FULL's own cluster, the chain therefore passes through every data cluster once
         // before it closes, which gives the (last - 1) * 16 entries expected below.
         for (uint16_t n = 2; n < kFloppyLastCluster; ++n) set_fat12(b, n, static_cast<uint16_t>(n + 1));
         set_fat12(b, kFloppyLastCluster, 2);   // and back to the start
         // A slot full of 'Q' (0x51) is neither an end mark nor deleted, and its attribute byte
         // has the directory bit but not the volume label bit, so it counts as an entry. Its start
         // cluster reads 0x5151 = 20817, beyond the floppy's last cluster, so the walk cannot
         // descend into it. FULL's first cluster is spared and keeps its real entries.
         for (uint32_t n = 2; n <= kFloppyLastCluster; ++n)   // every cluster full of live entries
             if (n != c) std::fill_n(b.begin() + static_cast<long>(cluster_at(n)), kFloppySector, 'Q');
     },
     nullptr, [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), (kFloppyLastCluster - 1) * 16u); }},
    {"directory chain runs on into another directory's cluster",
     [](Bytes& b) {
         const uint16_t a = first_cluster(b, entry_at(b, kFloppyRootAt, kFloppyRootEntries, "A          "));
         // FULL's first cluster now continues in the cluster where A starts, so following the
         // chain blindly would list A's entries under FULL as well.
         set_fat12(b, first_cluster(b, full_dir(b)), a);
     },
     nullptr,
     [](Volume& v) {
         EXPECT_EQ(count_entries(v, "\\A\\"), 3u);      // ., .. and B
         EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u);  // not A's entries again
     }},
    {"subdirectory starts beyond the last cluster", full_dir_entry([](FatDirEntry& e) { e.cluster_low = 0xFF0; }),
     nullptr,
     [](Volume& v) {
         // Only the damaged directory is refused; the root that holds its entry must still list.
         EXPECT_FALSE(v.list("\\FULL\\", plat::Detail::full));
         EXPECT_GT(count_entries(v, "\\"), 0u);
     }},
    {"subdirectory leads back to the root", full_dir_entry([](FatDirEntry& e) { e.cluster_low = 0; }), nullptr,
     [](Volume& v) { EXPECT_FALSE(v.list("\\FULL\\", plat::Detail::full)); }},
    {"subdirectory leads back to its parent",
     [](Bytes& b) {
         // B is found in two steps: A's entry in the root gives A's cluster, and B's entry lies
         // among the 16 slots there. The names are the 11 padded bytes stored on disk, without a
         // dot.
         const size_t a = entry_at(b, kFloppyRootAt, kFloppyRootEntries, "A          ");
         const size_t bdir = entry_at(b, cluster_at(first_cluster(b, a)), 16, "B          ");
         const uint16_t parent = first_cluster(b, a);
         edit<FatDirEntry>(b, bdir, [&](FatDirEntry& e) { e.cluster_low = parent; });
     },
     nullptr,
     [](Volume& v) {
         EXPECT_TRUE(v.list("\\A\\", plat::Detail::full));
         EXPECT_FALSE(v.list("\\A\\B\\", plat::Detail::full));
     }},
    {"root directory without an end mark",
     [](Bytes& b) {
         // Every slot that carries the end mark gets a name, so the listing can stop only at the
         // size of the table. The number in the name is the slot index, which tells the check how
         // far the reader came.
         each_root_slot(b, [](size_t i, FatDirEntry& e) {
             if (e.name[0] != plat::kEndOfDirectory) return;
             char name[12];
             // One letter, seven digits and "DAT" make 11 characters, and the twelfth byte is for
             // the terminating zero, which is not copied. Slot 223 becomes "Z0000223DAT", listed
             // as Z0000223.DAT.
             std::snprintf(name, sizeof name, "Z%07zuDAT", i);
             std::copy_n(name, sizeof e.name, e.name);
         });
     },
     nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         std::string last;
         // Keeps the name of the final entry. A refused listing leaves `last` empty and fails the
         // comparison instead of being dereferenced.
         for (DirEntry e; l && l->next(e);) last = e.name;
         EXPECT_EQ(last, "Z0000223.DAT");
     }},
    {"directory entry with a size", full_dir_entry([](FatDirEntry& e) { e.size = 12345; }), nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         // Without this flag the size check would pass unnoticed if FULL were not listed at all.
         bool found = false;
         for (DirEntry e; l && l->next(e);)
             if (e.name == "FULL") {
                 found = true;
                 EXPECT_EQ(e.size, 0) << "a directory has no size";
             }
         EXPECT_TRUE(found) << "FULL is not listed";
     }},
    {"control bytes in a name and in the label",
     [](Bytes& b) {
         each_root_slot(b, [](size_t, FatDirEntry& e) {
             // The first eight bytes are the name and the last three the extension. Each control
             // byte and 0x7F must come out as an underscore and the padding blank must vanish,
             // giving O_L_D__.T_T.
             if (std::equal(e.name, e.name + 11, "OLD     TXT")) std::copy_n("O\rL\nD\x1B\x7F T\x0CT", 11, e.name);
             // Deleted and unused slots are left out, since overwriting their first byte would
             // bring them to life as extra labels.
             const bool live = e.name[0] != plat::kEndOfDirectory && e.name[0] != plat::kDeletedEntry;
             // The literal is in pieces because a \x escape takes in all hex digits that follow,
             // and E, A and B are such digits. The count of 11 carries the zero byte along, where
             // a string copy would stop.
             if (live && e.attr == plat::kVolumeId) std::copy_n("LA" "\x1A" "\x00" "EL" "\t" "\x01" "AB" "\x1F", 11, e.name);
         });
     },
     nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         std::vector<std::string> names;
         for (DirEntry e; l && l->next(e);) names.push_back(e.name);
         EXPECT_NE(std::find(names.begin(), names.end(), "O_L_D__.T_T"), names.end());
         EXPECT_NE(std::find(names.begin(), names.end(), "LA__EL__.AB_"), names.end());
     }},
    {"name beginning with 0x05 stands for 0xE5",
     [](Bytes& b) {
         const size_t old = entry_at(b, kFloppyRootAt, kFloppyRootEntries, "OLD     TXT");
         // A first byte of 0xE5 on disk marks a deleted entry, so a name that really begins with
         // that character is stored with 0x05 and has to be turned back when listed.
         edit<FatDirEntry>(b, old, [](FatDirEntry& e) { e.name[0] = plat::kLeadingE5; });
     },
     nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         bool seen = false;
         for (DirEntry e; l && l->next(e);) seen |= e.name == "\xE5LD.TXT";
         EXPECT_TRUE(seen);
     }},
};

// Each damage must be refused with its reason, or the image must open and
// list what it can; the walk must end either way.
TEST(FatDamage, DamagedImagesAreRefusedWithAReasonOrListedUntilTheDamage) {
    REQUIRE_FAT_TOOLS();
    TempDir tmp;
    const std::string good_image = copy_of(built_image(0), tmp);
    // FULL is added before the image is read, as many of the patches look up its entry.
    add_full_directory(good_image, tmp);
    const Bytes good = read_bytes(good_image);
    // A 1.44 MB floppy has 2880 sectors of 512 bytes. The patches write at fixed floppy offsets,
    // so another size must stop the test here.
    ASSERT_EQ(good.size(), 1474560u);
    check_floppy_layout(good);

    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        Bytes bytes = good;
        d.patch(bytes);
        const std::string image = tmp / "bad.img";
        write_bytes(image, bytes);

        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        if (d.why) {
            EXPECT_FALSE(vol);
            // Searching for a part of the message lets rows name just the deciding words, without
            // the prefix or the list of allowed values.
            EXPECT_NE(why.find(d.why), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(vol) << why;
        d.check(*vol);
        // The limit turns an endless tree into a failed expectation: a walk that reaches 10000
        // directories is taken as one that does not end.
        const auto n = walk_volume(*vol, 10000);
        EXPECT_LT(n.dirs, 10000u) << "the directory tree does not end";
        // The same bytes from memory behave the same.
        auto mem = plat::open_fat_volume_from_bytes(bytes.data(), bytes.size(), why);
        ASSERT_TRUE(mem) << why;
        const auto m = walk_volume(*mem, 10000);
        // Equal entry and free counts show that reading from a file and from memory handle the
        // same damage alike.
        EXPECT_EQ(m.entries, n.entries);
        EXPECT_EQ(m.free, n.free);
    }
}

// The image in `bytes` as drive A: of `drives`, its lines going to `err`,
// as the mapper mounts its drives; null, with `why`, when it is refused.
Volume* mount_as_a(plat::DriveTable& drives, std::ostream& err, const Bytes& bytes, std::string& why) {
    auto vol = plat::open_fat_volume_from_bytes(bytes.data(), bytes.size(), why);
    if (!vol) return nullptr;
    drives.set_error_stream(&err);
    // The volume moves into the table, so from here on it is reached through the table's pointer,
    // which callers use only while `drives` exists. Drive A: has number 1.
    drives.mount('A', std::move(vol));
    return drives.volume(1);
}

// A directory whose cluster chain breaks is listed as far as its clusters
// can be read, and one line on the drive's error stream names it, however
// often it is listed. BIG holds 41 entries in three clusters of 16 slots.
TEST(FatDamage, DirectoriesWhoseChainBreaksAreListedAsFarAsTheyGoAndSaidOnce) {
    REQUIRE_FAT_TOOLS();
    TempDir tmp;
    const std::string good_image = copy_of(built_image(0), tmp);
    run_tool("mmd -i " + shell_quoted(good_image) + " ::/BIG");
    std::string files;
    // The 39 files and the entries . and .. make 41, which fill two clusters of 16 slots and 9
    // slots of a third.
    for (int i = 0; i < 39; ++i) {
        const std::string f = tmp / ("F" + std::to_string(i) + ".DAT");
        write_bytes(f, {});
        files += " " + shell_quoted(f);
    }
    run_tool("mcopy -i " + shell_quoted(good_image) + files + " ::/BIG");
    const Bytes good = read_bytes(good_image);
    // Taken from the undamaged image and valid for every case, because the cases change only a FAT
    // entry and never move the directory.
    const uint16_t big = first_cluster(good, entry_at(good, kFloppyRootAt, kFloppyRootEntries, "BIG        "));
    const std::string first = std::to_string(big);
    const std::string said = "A:\\BIG\\ (disk image) not read in full: ";

    // Each damaged case changes the link that leaves BIG's first cluster, not the cluster itself.
    // Its 16 entries therefore stay readable and the other 25 are lost, while the message depends
    // on the value found in the link.
    const struct {
        const char* what;
        bool damaged;
        uint16_t first_entry;   // the FAT entry of BIG's first cluster, when damaged
        size_t listed;
        std::string line;       // what the error stream says
    } cases[] = {
        {"untouched", false, 0, 41, ""},
        {"first cluster marked free", true, 0x000, 16, said + "its cluster chain breaks at cluster " + first + " (marked free)\n"},
        {"first cluster marked bad", true, 0xFF7, 16, said + "its cluster chain breaks at cluster " + first + " (marked bad)\n"},
        {"first cluster pointing to itself", true, big, 16, said + "its cluster chain leads back to cluster " + first + "\n"},
        {"first cluster leading to a reserved value", true, 0xFF0, 16,
         said + "its cluster chain breaks at cluster " + first + " (FAT entry 0xFF0)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        if (c.damaged) set_fat12(bytes, big, c.first_entry);
        // A new drive table and stream for each case, so that what one volume has already reported
        // cannot hide or add a line in the next.
        plat::DriveTable drives;
        std::ostringstream err;
        std::string why;
        Volume* mounted = mount_as_a(drives, err, bytes, why);
        ASSERT_TRUE(mounted) << why;
        Volume& a = *mounted;
        // As the mapper does: once for the names, once in full.
        EXPECT_EQ(count_entries(a, "\\BIG\\"), c.listed);
        EXPECT_EQ(count_entries(a, "\\BIG\\"), c.listed);
        // Comparing the whole text, after two listings, shows that the second one added nothing
        // and that the untouched image reports nothing.
        EXPECT_EQ(err.str(), c.line);
    }
}

// Eight nested directories L1 .. L8; each of the first seven, and the root,
// also holds X01 .. X13, patched into directory entries that point at the
// same next level: 14 entries per level, 14^8 paths through 9 directories.
Bytes cross_linked_image(const TempDir& tmp) {
    const std::string image = tmp / "cross.img";
    run_tool(shell_quoted(find_program("mkfs.fat")) + " -C " + shell_quoted(image) + " 1440 >/dev/null");
    std::string dir = "::";
    std::string files;
    for (int i = 1; i <= 13; ++i) {
        const std::string f = tmp / ((i < 10 ? "X0" : "X") + std::to_string(i));
        write_bytes(f, {});
        files += " " + shell_quoted(f);
    }
    for (int level = 1; level <= 8; ++level) {
        // The X files go in before the next level is made, so they come before L in each
        // directory. This order decides that X01 is the copy met first. L8 gets none, as the loop
        // ends once it exists.
        run_tool("mcopy -i " + shell_quoted(image) + files + " " + shell_quoted(dir + "/"));
        dir += "/L" + std::to_string(level);
        run_tool("mmd -i " + shell_quoted(image) + " " + shell_quoted(dir));
    }
    Bytes b = read_bytes(image);
    // The root lies at a fixed offset with its own number of slots; the levels below are searched
    // in their single cluster instead.
    size_t at = kFloppyRootAt, slots = kFloppyRootEntries;
    for (int level = 1; level <= 8; ++level) {
        // On disk the name is padded to 11 bytes: "L1" and nine blanks.
        const std::string next = "L" + std::to_string(level) + std::string(9, ' ');
        const uint16_t c = first_cluster(b, entry_at(b, at, slots, next.c_str()));
        // Turns the 13 empty files into directories that start at the same cluster as the real
        // next level. With ., .. and L they fill 16 slots, exactly one cluster, so no level needs
        // a cluster chain.
        for (int i = 1; i <= 13; ++i) {
            std::string x = (i < 10 ? "X0" : "X") + std::to_string(i);
            x.resize(11, ' ');
            edit<FatDirEntry>(b, entry_at(b, at, slots, x.c_str()), [&](FatDirEntry& e) {
                e.attr = plat::kDirectory;
                e.cluster_low = c;
            });
        }
        // Goes down into the real next level, where the X entries are patched in the same way. One
        // pass per level is enough, since all 14 names lead to this cluster.
        at = cluster_at(c);
        slots = kFloppySector / sizeof(FatDirEntry);
    }
    return b;
}

// What is refused is said on the error stream the drive table gives the
// volume, as the mapper's drives do, and nowhere else.
TEST(FatDamage, CrossLinkedDirectoriesAreEnteredOnce) {
    REQUIRE_FAT_TOOLS();
    TempDir tmp;
    const Bytes bytes = cross_linked_image(tmp);
    plat::DriveTable drives;
    std::ostringstream err;
    std::string why;
    Volume* mounted = mount_as_a(drives, err, bytes, why);
    ASSERT_TRUE(mounted) << why;
    Volume& a = *mounted;
    // Capturing starts before the walk, so that anything written to the process's own stderr,
    // rather than to the drive's stream, is caught.
    testing::internal::CaptureStderr();
    // Entering every path would mean 14^8, about 1.5 billion, directories at the deepest level, so
    // the walk stays below its limit only if each cluster is entered once.
    const auto n = walk_volume(a, 100000);
    // The copy met first (X01 lies before L1) is walked; the others are
    // refused when asked again, as the mapper's second pass does, and said once.
    EXPECT_TRUE(a.list("\\X01\\X01\\", plat::Detail::full));
    EXPECT_FALSE(a.list("\\L1\\", plat::Detail::full));
    EXPECT_FALSE(a.list("\\X01\\X13\\", plat::Detail::full));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(n.dirs, 9u) << "the root and L1 .. L8, each once";
    // Every level lists its 14 directory entries; L1 .. L8 add . and ..
    EXPECT_EQ(n.entries, 8u * 14u + 8u * 2u);
    const std::string said = err.str();
    // At each of the 8 levels one of the 14 names is entered and 13 are refused, which makes 104
    // lines. The repeated requests above must not add to them.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 8 * 13) << said;
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // first line in full.
    EXPECT_EQ(said.rfind("disk image: \\X02\\ is the directory \\X01\\ again (a damaged image): listed, not walked again\n", 0),
              0u)
        << said;
    EXPECT_NE(said.find(": \\L1\\ is the directory \\X01\\ again"), std::string::npos) << said;
    EXPECT_NE(said.find(": \\X01\\X13\\ is the directory \\X01\\X01\\ again"), std::string::npos) << said;
}

TEST(FatDamage, PartitionTableWithoutAUsableFatPartitionIsRefused) {
    REQUIRE_FAT_TOOLS();
    TempDir tmp;
    const std::string image = copy_of(built_image(2), tmp);
    // The three cases fail at different stages: the first has no partition of a FAT type, the
    // second a FAT type whose start lies about 8 GiB into the disk, and the third a start inside
    // the image, right behind the partition table, where no FAT volume begins.
    const struct {
        const char* what;
        uint8_t type;
        uint32_t start;
        const char* why;
    } cases[] = {
        {"Linux partition only", 0x83, 2048, "neither a FAT boot sector nor a FAT partition"},
        {"partition beyond the end", 0x06, 0x00FFFFFF, "partition 1 (type 0x06): the image is truncated"},
        {"partition at a non-FAT sector", 0x0E, 1, "partition 1 (type 0x0E): not a FAT volume"},
    };
    for (const auto& c : cases) {
        // Each case writes its table over the previous one in the same image, so only the entry
        // under test counts.
        write_partition_table(image, c.start, 1000, c.type);
        std::string why;
        EXPECT_FALSE(plat::open_fat_volume(image, why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

// FAT32's FSInfo sector, which keeps a free count the reader never trusts.
struct FsInfo {
    uint8_t lead_signature[4];
    uint8_t reserved1[480];
    uint8_t signature[4];   // "rrAa"
    plat::Le32 free_clusters;
    plat::Le32 next_free;
    uint8_t reserved2[12];
    uint8_t trail_signature[4];
};
// The struct is laid over raw sector bytes, so padding would shift the fields. The offsets follow
// from the sizes: 4 + 480 = 484 for the signature, and 4 more for the free count.
static_assert(sizeof(FsInfo) == 512);
static_assert(offsetof(FsInfo, signature) == 484);
static_assert(offsetof(FsInfo, free_clusters) == 488);

void overwrite(const std::string& path, uint64_t at, const Bytes& bytes) {
    // Opening for both reading and writing keeps the existing contents; with `out` alone the file
    // would be emptied first.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// FAT32 keeps its root in a cluster chain and a free count of its own.
TEST(FatDamage, Fat32RootClusterIsCheckedAndTheFreeCountComesFromTheFat) {
    REQUIRE_FAT_TOOLS();
    TempDir tmp;
    const std::string image = copy_of(built_image(3), tmp);
    std::string why;
    auto vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    // The free space of the untouched image is the yardstick for both changes below.
    const int64_t free = vol->free_bytes();

    const auto boot_sector = read_record<BootSector>(image, 0);
    const uint64_t sector = boot_sector.bytes_per_sector;
    const uint64_t fs_info = boot_sector.fat32_info_sector * sector;
    // Confirms that the computed offset really is the FSInfo sector before a field in it is
    // overwritten.
    ASSERT_TRUE(plat::matches(read_record<FsInfo>(image, fs_info).signature, "rrAa"));
    // A false count of 7 clusters. If the free space stays the same after reopening, it was not
    // taken from this field.
    edit_file<FsInfo>(image, fs_info, [](FsInfo& f) { f.free_clusters = 7; });
    vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(vol->free_bytes(), free);

    // With mirroring off only the FAT named in the low bits counts: the
    // second, when the first is all zeros.
    const uint64_t fat_at = boot_sector.reserved_sectors * sector, fat_bytes = boot_sector.fat32_size * sector;
    // In a FAT a zero entry means a free cluster, so a reader still using this copy would report
    // far more free space and find no intact chains.
    overwrite(image, fat_at, Bytes(static_cast<size_t>(fat_bytes), 0));
    // The low bits number the FATs from 0, so 1 selects the second, which still holds the real
    // chains.
    edit_file<BootSector>(image, 0, [](BootSector& s) { s.fat32_flags = plat::kFat32MirroringOff | 1; });
    vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(vol->free_bytes(), free);
    // Listing a directory as well shows that chains, not just the free count, are read from the
    // second FAT.
    EXPECT_EQ(count_entries(*vol, "\\MANY\\"), 152u);

    // Data clusters are numbered from 2, so 0 and 1 are too low, while 0x0FFFFFFF is an
    // end-of-chain mark and lies above any real cluster.
    for (uint32_t root : {0u, 1u, 0x0FFFFFFFu}) {
        edit_file<BootSector>(image, 0, [&](BootSector& s) { s.fat32_root_cluster = root; });
        EXPECT_FALSE(plat::open_fat_volume(image, why)) << root;
        EXPECT_NE(why.find("root directory cluster"), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace zt
