// Hard disks partitioned by sfdisk (dos and gpt labels) with FAT volumes
// made by mkfs.fat in some of their partitions: the first FAT volume in the
// order of the partitions' numbers is the drive, listed as mtools lists it;
// damaged tables are read as far as they hold, never followed for ever.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/volume/fat/fat_test_images.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "volume/fat/gpt.h"
#include "volume/fat/mbr.h"
#include "volume/fat/partition_table.h"
#include "volume/image/image_source.h"
#include "volume/volume.h"

namespace zt {
namespace {

// Builds small disk images with sfdisk and mkfs.fat, damages the partition table of some, and
// checks which FAT volume plat::open_fat_volume picks or how it words its refusal. A script
// function gives the layout, make_disk runs the tools on it, and the change_ helpers then
// overwrite single records in the finished image. The start sectors in the scripts are repeated in
// the tests' tables, and the helpers expect the extended partition in the MBR's second entry, so a
// changed layout has to be changed in all these places. The second test makes no volumes and
// checks the list of candidate partitions alone.
constexpr uint64_t kSector = plat::kMbrSectorBytes;
// 16 MiB are 32768 sectors. The extended partition ends at sector 30719 (6144 + 24576 - 1) and the
// last GPT partition at 22527, so the end of the disk stays free for the backup GPT.
constexpr unsigned kDiskMib = 16;

// Primary 1 (Linux, or FAT16 holding PRIMARY when `fat_primary`), an
// extended partition 2 of `extended_type` holding logical 5 (Linux),
// logical 6 (type FAT16, LOGICAL6) and logical 7 (FAT16 by LBA, LOGICAL7).
std::string dos_script(const std::string& image, bool fat_primary) {
    // sfdisk takes a partition's number from the end of the device name that opens the line, hence
    // the image path before each number. The logical partitions leave gaps between them, where
    // their extended boot records find room.
    return "label: dos\n" + image + "1 : start=2048, size=4096, type=" + (fat_primary ? "6" : "83") + "\n" + image +
           "2 : start=6144, size=24576, type=5\n" + image + "5 : start=8192, size=4096, type=83\n" + image +
           "6 : start=14336, size=8192, type=6\n" + image + "7 : start=24576, size=4096, type=e\n";
}

// Partition 1 Linux, 2 the EFI System Partition, 3 basic data.
std::string gpt_script(const std::string& image) {
    // The type GUIDs decide what is a candidate: partition 1 is there to be passed over, so that
    // the first FAT volume is not simply the first partition.
    return "label: gpt\n" + image + "1 : start=2048, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n" + image +
           "2 : start=6144, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n" + image +
           "3 : start=14336, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";
}

struct Volume {
    // First sector of the volume, counted from the start of the disk; it has to equal the start of
    // a partition in the script.
    uint32_t sector;
    const char* label;   // also the name of the one file it holds, with .TXT
};

// A disk of kDiskMib MiB partitioned by `script`, a FAT volume of 2 MiB at
// each of `volumes` (FAT12: too few clusters for more).
std::string make_disk(const TempDir& tmp, const std::string& name, std::string script,
                      const std::vector<Volume>& volumes) {
    const std::string image = tmp / name;
    // Cases reuse the same file name, so the old image is removed first: truncate then yields a
    // file of zeros, with no table or boot sector left from the case before.
    std::string sh = "rm -f " + shell_quoted(image) + " && truncate -s " + std::to_string(kDiskMib) + "M " +
                     shell_quoted(image) + " && printf '%s' " + shell_quoted(script) + " | " +
                     shell_quoted(find_program("sfdisk")) + " -q " + shell_quoted(image) + " >/dev/null";
    for (const Volume& v : volumes) {
        const std::string file = tmp / (std::string(v.label) + ".TXT");
        write_bytes(file, Bytes(100, 'v'));
        // The two tools count differently: mkfs.fat takes its offset in sectors, mtools takes
        // bytes after "@@", so sector 14336 becomes 7340032. The 2048 is the volume's size in KiB,
        // which is 4096 sectors and fits the smallest partition. The label goes into the command
        // unquoted and must stay a plain word.
        sh += " && " + shell_quoted(find_program("mkfs.fat")) + " --offset " + std::to_string(v.sector) +
              " -n " + v.label + " " + shell_quoted(image) + " 2048 >/dev/null 2>&1 && mcopy -i " +
              shell_quoted(image + "@@" + std::to_string(v.sector * kSector)) + " " + shell_quoted(file) + " ::/";
    }
    run_tool(sh);
    return image;
}

// The sector of the extended boot record that describes logical partition
// `number` (5 on), following the chain from the MBR's second entry.
uint64_t ebr_of(const std::string& image, unsigned number) {
    const uint64_t base = read_record<plat::Mbr>(image, 0).partitions[1].first_sector;
    uint64_t at = base;
    // A link is relative to the start of the extended partition, not to the record that holds it,
    // so base is added anew at each step. For number 5 the loop does not run and the first record,
    // at base itself, is returned; 7 follows two links.
    for (unsigned n = 5; n < number; ++n) at = base + read_record<plat::Ebr>(image, at * kSector).next.first_sector;
    return at;
}

// `change` also gets the sector of the extended partition and that of the record, which it needs
// to compute a link. Being a plain function pointer, it takes only lambdas without captures.
void change_ebr(const std::string& image, unsigned number, void (*change)(plat::Ebr&, uint64_t base, uint64_t at)) {
    const uint64_t base = read_record<plat::Mbr>(image, 0).partitions[1].first_sector;
    const uint64_t at = ebr_of(image, number);
    edit_file<plat::Ebr>(image, at * kSector, [&](plat::Ebr& e) { change(e, base, at); });
}

// The GPT header of the copy at sector `lba`, changed (its CRC left as it was).
void change_gpt_header(const std::string& image, uint64_t lba, void (*change)(plat::GptHeader&)) {
    edit_file<plat::GptHeader>(image, lba * kSector, change);
}

// Sector 32767, where GPT keeps its backup header.
uint64_t last_sector() { return uint64_t{kDiskMib} * 1024 * 1024 / kSector - 1; }

struct DiskCase {
    const char* what;
    bool gpt;
    bool fat_primary;                      // dos only
    std::vector<Volume> volumes;
    // Runs on the finished image, after the volumes are made; empty when the disk is left whole.
    std::function<void(const std::string&)> damage;
    const char* label;                     // the drive's; nullptr: refused
    const char* why;                       // part of the refusal
};

TEST(FatPartitions, TheFirstFatVolumeInPartitionOrderIsTheDrive) {
    REQUIRE_FAT_TOOLS();
    if (find_program("sfdisk").empty()) GTEST_SKIP() << "needs sfdisk (fdisk)";
    // These sectors are the starts of partitions 6 and 7 in dos_script; those in gpt_both are the
    // starts of partitions 2 and 3 in gpt_script.
    const std::vector<Volume> logicals = {{14336, "LOGICAL6"}, {24576, "LOGICAL7"}};
    const std::vector<Volume> gpt_both = {{6144, "EFISYS"}, {14336, "DATA"}};
    auto extended_type = [](uint8_t type) {
        // The type is captured by value because the returned function is called long after
        // extended_type has returned.
        return [type](const std::string& image) {
            edit_file<plat::Mbr>(image, 0, [&](plat::Mbr& m) { m.partitions[1].type = type; });
        };
    };
    const std::vector<DiskCase> cases = {
        {"logical partitions, the first FAT one", false, false, logicals, nullptr, "LOGICAL6", nullptr},
        {"extended partition by LBA", false, false, logicals, extended_type(plat::kExtendedLba), "LOGICAL6", nullptr},
        {"Linux extended partition", false, false, logicals, extended_type(plat::kExtendedLinux), "LOGICAL6", nullptr},
        {"a FAT primary partition before the logical ones", false, true,
         {{2048, "PRIMARY"}, {14336, "LOGICAL6"}}, nullptr, "PRIMARY", nullptr},
        {"a FAT logical partition whose boot sector is gone: the next one", false, false,
         {{24576, "LOGICAL7"}}, nullptr, "LOGICAL7", nullptr},
        {"the chain breaks after a FAT logical partition", false, false, logicals,
         [](const std::string& image) {
             // The broken link comes after logical 6 has been read, so that volume must still be
             // found. The same value in record 5 breaks the chain before any FAT partition is
             // known, and the disk is refused.
             change_ebr(image, 6, [](plat::Ebr& e, uint64_t, uint64_t) { e.next.first_sector = 0x7FFFFFFF; });
         },
         "LOGICAL6", nullptr},
        {"the chain leads back into itself", false, false, logicals,
         [](const std::string& image) {
             change_ebr(image, 6, [](plat::Ebr& e, uint64_t base, uint64_t at) {
                 // Partition 6 has to stop being a FAT type, or it would be taken as the drive in
                 // spite of the loop. The link is then set to the record's own distance from base,
                 // so that following it arrives at the same record again.
                 e.logical.type = 0x83;
                 e.next.type = plat::kExtendedChs;
                 e.next.first_sector = static_cast<uint32_t>(at - base);
             });
         },
         nullptr, "the partition table is damaged: the chain of extended boot records leads back into itself"},
        {"the chain leaves the disk", false, false, logicals,
         [](const std::string& image) {
             change_ebr(image, 5, [](plat::Ebr& e, uint64_t, uint64_t) { e.next.first_sector = 0x7FFFFFFF; });
         },
         nullptr, "an extended boot record lies beyond the end of the image"},
        {"an extended boot record without its signature", false, false, logicals,
         [](const std::string& image) {
             change_ebr(image, 5, [](plat::Ebr& e, uint64_t, uint64_t) { e.signature = plat::BootSignature{{0, 0}}; });
         },
         nullptr, "an extended boot record lacks its 55AA signature"},
        {"GPT: the EFI System Partition", true, false, gpt_both, nullptr, "EFISYS", nullptr},
        {"GPT: an empty EFI System Partition, then basic data", true, false, {{14336, "DATA"}}, nullptr, "DATA",
         nullptr},
        {"GPT: a damaged primary header, the backup read", true, false, gpt_both,
         [](const std::string& image) {
             // The new value matters only in that it differs from the stored one: the header no
             // longer matches its CRC, and the reader has to turn to the copy in the last sector.
             change_gpt_header(image, plat::kGptHeaderSector, [](plat::GptHeader& h) { h.first_usable_lba = 35; });
         },
         "EFISYS", nullptr},
        {"GPT: a damaged primary array, the backup read", true, false, gpt_both,
         [](const std::string& image) {
             change_gpt_header(image, plat::kGptHeaderSector, [](plat::GptHeader& h) { h.entries_crc = ~h.entries_crc; });
         },
         "EFISYS", nullptr},
        {"GPT: both headers damaged", true, false, gpt_both,
         [](const std::string& image) {
             // With both copies changed there is nothing to fall back on, and the refusal has to
             // give the reason for each.
             for (uint64_t lba : {plat::kGptHeaderSector, last_sector()})
                 change_gpt_header(image, lba, [](plat::GptHeader& h) { h.entry_count = 4096; });
         },
         nullptr, "GPT: the header's CRC does not match (the backup at the disk's end: the header's CRC does not match)"},
    };
    TempDir tmp;
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.gpt ? "gpt.img" : "dos.img";
        const std::string image = make_disk(tmp, name, c.gpt ? gpt_script(tmp / name) : dos_script(tmp / name, c.fat_primary),
                                            c.volumes);
        if (c.damage) c.damage(image);
        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        if (!c.label) {
            EXPECT_FALSE(vol);
            // Only a part of the message is compared, so the reader may add words around it.
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        // A failure here ends the whole test, so the cases after it are not run.
        ASSERT_TRUE(vol) << why;
        const Tree tree = list_all(*vol);
        EXPECT_EQ(label_of(tree), c.label);
        // The expected label leads back to the sector of its volume, and mdir is pointed there
        // directly, past the partition table. This shows that the reader opened the right volume
        // and not just one with the right label.
        for (const Volume& v : c.volumes)
            if (std::string(v.label) == c.label) expect_mdir_listing(*vol, image + "@@" + std::to_string(v.sector * kSector));
    }
}

// Partitions are numbered as DOS and Linux number them, primaries first.
TEST(FatPartitions, CandidatesComeInTheOrderOfTheirNumbers) {
    REQUIRE_FAT_TOOLS();
    if (find_program("sfdisk").empty()) GTEST_SKIP() << "needs sfdisk (fdisk)";
    TempDir tmp;
    // No volumes are made on either disk, so the candidates can come only from the types in the
    // table; an empty partition is still listed.
    const std::string dos = make_disk(tmp, "dos.img", dos_script(tmp / "dos.img", true), {});
    const std::string gpt = make_disk(tmp, "gpt.img", gpt_script(tmp / "gpt.img"), {});
    const struct {
        std::string image;
        std::vector<std::string> names;
        std::vector<uint64_t> sectors;
    } cases[] = {
        {dos, {"partition 1 (type 0x06)", "partition 6 (type 0x06)", "partition 7 (type 0x0E)"}, {2048, 14336, 24576}},
        {gpt, {"GPT partition 2 (EFI system)", "GPT partition 3 (basic data)"}, {6144, 14336}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::string why;
        auto source = plat::open_image_file(c.image, why);
        ASSERT_TRUE(source) << why;
        std::vector<std::string> names;
        std::vector<uint64_t> sectors;
        for (const plat::Partition& p : plat::fat_partitions(*source, why)) {
            names.push_back(p.name);
            // Offsets are in bytes; divided by the sector size they compare with the starts in the
            // scripts.
            sectors.push_back(p.offset / kSector);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(sectors, c.sectors);
        // An intact table must leave no message behind, even though the list itself is right.
        EXPECT_EQ(why, "");
    }
}

}  // namespace
}  // namespace zt
