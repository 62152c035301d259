/*
 * Finds a FAT volume in an image and works out where its parts lie. Sector 0 is tried as a boot
 * sector first and then, if it carries 55AA, as a partition table. The boot sector checks run in
 * an order that protects the arithmetic after them, and the resulting offsets count from the start
 * of the image, not of the partition. On failure the reason is left in why.
 */
#include "platform/fat_layout.h"

#include <array>
#include <cstdio>

#include "platform/little_endian.h"

namespace plat {
namespace {

constexpr size_t kSector = 512;   // MBR and the part of a boot sector read here
using Sector = std::array<uint8_t, kSector>;

bool has_signature(const Sector& s) { return s[510] == 0x55 && s[511] == 0xAA; }

// Old DOS disks may lack 55AA but always start with a jump to the boot code.
bool has_jump(const Sector& s) { return s[0] == 0xE9 || (s[0] == 0xEB && s[2] == 0x90); }

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

std::optional<FatLayout> fail(std::string& why, const std::string& text) {
    why = "not a FAT volume: " + text;
    return std::nullopt;
}

// Checks the boot sector `s` of a volume that starts at byte `base`.
std::optional<FatLayout> parse_boot_sector(const Sector& s, uint64_t base, uint64_t image_size,
                                           std::string& why) {
    if (!has_jump(s) && !has_signature(s))
        return fail(why, "no boot sector (neither a jump instruction nor the 55AA signature)");

    const uint32_t bps = le16(&s[11]);
    const uint32_t spc = s[13];
    const uint32_t reserved = le16(&s[14]);
    const uint32_t fats = s[16];
    const uint32_t root_entries = le16(&s[17]);
    const uint32_t total16 = le16(&s[19]);
    const uint32_t media = s[21];
    const uint32_t fat16_size = le16(&s[22]);
    const uint32_t total32 = le32(&s[32]);

    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096)
        return fail(why, "bytes per sector is " + std::to_string(bps) + ", not 512, 1024, 2048 or 4096");
    // A power of two has one bit set, so 8 & 7 is 0 while 6 & 5 is 4. Zero needs its own test: it
    // would pass the bit test and then be a divisor below.
    if (spc == 0 || (spc & (spc - 1)) != 0)
        return fail(why, "sectors per cluster is " + std::to_string(spc) + ", not a power of two");
    if (reserved == 0) return fail(why, "the boot sector reserves no sectors");
    if (fats == 0) return fail(why, "the boot sector gives no FATs");
    if (media != 0xF0 && media < 0xF8) return fail(why, "media byte " + hex(media) + " is not a FAT media byte");

    const uint64_t total = total16 ? total16 : total32;
    if (total == 0) return fail(why, "the volume size is zero");

    // A zero 16-bit FAT size marks FAT32, whose size is in the 32-bit field at byte 36. The root
    // directory must agree: a fixed entry count for FAT12 and FAT16, none for FAT32.
    const bool fat32 = fat16_size == 0;
    const uint64_t fat_sectors = fat32 ? le32(&s[36]) : fat16_size;
    if (fat_sectors == 0) return fail(why, "the FAT size is zero");
    if (fat32 && root_entries != 0) return fail(why, "a FAT32 boot sector with a fixed root directory");
    if (!fat32 && root_entries == 0) return fail(why, "the root directory has no entries");

    const uint64_t root_bytes = uint64_t(root_entries) * 32;
    // Rounds up to whole sectors: 100 entries take 3200 bytes, which is 6.25 sectors of 512, so 7.
    const uint64_t root_sectors = (root_bytes + bps - 1) / bps;
    const uint64_t root_start = reserved + uint64_t(fats) * fat_sectors;
    const uint64_t data_start = root_start + root_sectors;
    // Has to come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (data_start >= total) return fail(why, "the FATs and root directory fill the whole volume");

    const uint64_t clusters = (total - data_start) / spc;
    if (clusters == 0) return fail(why, "the volume has no data clusters");
    int bits = 32;
    if (!fat32) {
        // Only the cluster count separates FAT12 from FAT16. A floppy of 2880 sectors with 33
        // before its data and one sector per cluster has 2847 clusters, so it is FAT12.
        bits = clusters < 4085 ? 12 : 16;
        if (clusters > 65524) return fail(why, std::to_string(clusters) + " clusters are too many for FAT16");
    } else if (clusters > 0x0FFFFFF5) {
        return fail(why, std::to_string(clusters) + " clusters are too many for FAT32");
    }
    const uint64_t fat_bytes = fat_sectors * bps;
    // Entries 0 and 1 belong to no cluster, hence the + 2, and the bits round up to bytes. For
    // 2847 clusters of 12 bits that is (2849 * 12 + 7) / 8 = 4274 bytes, which fits a FAT of nine
    // 512-byte sectors (4608).
    const uint64_t needed = ((clusters + 2) * bits + 7) / 8;
    if (needed > fat_bytes) return fail(why, "the FAT is too small for the volume's clusters");

    FatLayout l;
    l.fat_bits = bits;
    l.bytes_per_cluster = bps * spc;
    l.cluster_count = static_cast<uint32_t>(clusters);
    l.fat_bytes = fat_bytes;
    unsigned active = 0;
    if (fat32) {
        const uint32_t flags = le16(&s[40]);
        // Bit 7: mirroring off, bits 0-3 name the one FAT in use.
        if ((flags & 0x80) && (flags & 0x0F) < fats) active = flags & 0x0F;
        l.root_cluster = le32(&s[44]);
        if (l.root_cluster < 2 || l.root_cluster > l.max_cluster())
            return fail(why, "root directory cluster " + std::to_string(l.root_cluster) + " is out of range");
    }
    // Points at the one FAT copy that FatTable reads; root_start still counts all copies,
    // whichever is active.
    l.fat_offset = base + (reserved + active * fat_sectors) * bps;
    l.root_offset = base + root_start * bps;
    l.root_bytes = static_cast<uint32_t>(root_bytes);
    l.data_offset = base + data_start * bps;
    // Only the start of the data area is compared, so an image that ends inside that area still
    // gets a layout.
    if (l.data_offset > image_size) {
        why = "the image is truncated: it ends at byte " + std::to_string(image_size) +
              ", before the data area at byte " + std::to_string(l.data_offset);
        return std::nullopt;
    }
    return l;
}

bool is_fat_partition_type(uint8_t t) {
    return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E;
}

}  // namespace

std::optional<FatLayout> find_fat_volume(ImageSource& image, std::string& why) {
    Sector s0;
    if (!image.read(0, s0.data(), kSector)) {
        why = image.size() < kSector ? "not a FAT volume: too small to hold a boot sector"
                                    : "cannot read the boot sector";
        return std::nullopt;
    }
    // A boot sector and a partition table can both end in 55AA, so only a full parse tells them
    // apart.
    if (auto l = parse_boot_sector(s0, 0, image.size(), why)) return l;
    if (!has_signature(s0)) return std::nullopt;

    for (int i = 0; i < 4; ++i) {
        // The four 16-byte entries fill bytes 446 to 509, just before the signature. Within an
        // entry the type is at byte 4, the first sector at 8 and the sector count at 12.
        const uint8_t* p = &s0[446 + 16 * i];
        const uint32_t start = le32(p + 8), count = le32(p + 12);
        if (!is_fat_partition_type(p[4]) || start == 0 || count == 0) continue;
        const std::string part = "partition " + std::to_string(i + 1) + " (type " + hex(p[4]) + "): ";
        // Partition starts count in 512-byte units here, whatever sector size the volume itself
        // declares: start 63 is byte 32256.
        const uint64_t base = uint64_t(start) * kSector;
        Sector s;
        if (!image.read(base, s.data(), kSector)) {
            why = part + "the image is truncated: it ends before the partition's boot sector";
            return std::nullopt;
        }
        if (auto l = parse_boot_sector(s, base, image.size(), why)) return l;
        why = part + why;
        // The first FAT entry with a start and a size decides; later partitions are not tried when
        // it fails.
        return std::nullopt;
    }
    // A damaged boot sector says what is wrong with it; a partition table
    // without a FAT partition says just that.
    if (!has_jump(s0)) why = "not a FAT volume: neither a FAT boot sector nor a FAT partition";
    return std::nullopt;
}

}  // namespace plat
