#include "volume/fat/fat_layout.h"

#include <cstdio>
#include <iterator>

#include "volume/fat/boot_sector.h"
#include "volume/fat/fat_dir_entry.h"
#include "volume/fat/mbr.h"

namespace plat {
namespace {

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// Every refusal of a boot sector says so first.
bool refuse(std::string& why, const std::string& text) {
    why = "not a FAT volume: " + text;
    return false;
}

// The fields of the BIOS parameter block this reader uses, as stored.
struct BootFields {
    uint32_t bytes_per_sector, sectors_per_cluster, reserved_sectors, fat_count, root_entries, media;
    uint32_t total16, total32, fat16_size, fat32_size, fat32_flags, fat32_root_cluster;

    bool fat32() const { return fat16_size == 0; }
    uint64_t total_sectors() const { return total16 ? total16 : total32; }
    uint64_t fat_sectors() const { return fat32() ? fat32_size : fat16_size; }
};

BootFields read_boot_fields(const BootSector& s) {
    BootFields f{};
    f.bytes_per_sector = s.bytes_per_sector;
    f.sectors_per_cluster = s.sectors_per_cluster;
    f.reserved_sectors = s.reserved_sectors;
    f.fat_count = s.fat_count;
    f.root_entries = s.root_entries;
    f.total16 = s.total_sectors16;
    f.media = s.media;
    f.fat16_size = s.fat16_size;
    f.total32 = s.total_sectors32;
    f.fat32_size = s.fat32_size;
    f.fat32_flags = s.fat32_flags;
    f.fat32_root_cluster = s.fat32_root_cluster;
    return f;
}

// False, with `why` set, when a field taken on its own is wrong.
bool check_fields(const BootFields& f, std::string& why) {
    const uint32_t bps = f.bytes_per_sector, spc = f.sectors_per_cluster;
    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096)
        return refuse(why, "bytes per sector is " + std::to_string(bps) + ", not 512, 1024, 2048 or 4096");
    if (spc == 0 || (spc & (spc - 1)) != 0)
        return refuse(why, "sectors per cluster is " + std::to_string(spc) + ", not a power of two");
    if (f.reserved_sectors == 0) return refuse(why, "the boot sector reserves no sectors");
    if (f.fat_count == 0) return refuse(why, "the boot sector gives no FATs");
    if (f.media != 0xF0 && f.media < 0xF8) return refuse(why, "media byte " + hex(f.media) + " is not a FAT media byte");
    if (f.total_sectors() == 0) return refuse(why, "the volume size is zero");
    if (f.fat_sectors() == 0) return refuse(why, "the FAT size is zero");
    if (f.fat32() && f.root_entries != 0) return refuse(why, "a FAT32 boot sector with a fixed root directory");
    if (!f.fat32() && f.root_entries == 0) return refuse(why, "the root directory has no entries");
    return true;
}

// Where the areas begin, in sectors from the volume's start, and the FAT
// type the number of clusters makes.
struct Geometry {
    uint64_t root_bytes = 0, root_start = 0, data_start = 0, clusters = 0;
    int fat_bits = 0;
};

// Fills `g` from fields that passed check_fields(); false, with `why` set,
// when they do not add up.
bool find_geometry(const BootFields& f, Geometry& g, std::string& why) {
    const uint32_t bps = f.bytes_per_sector;
    const uint64_t total = f.total_sectors();
    g.root_bytes = uint64_t(f.root_entries) * sizeof(FatDirEntry);
    g.root_start = f.reserved_sectors + uint64_t(f.fat_count) * f.fat_sectors();
    g.data_start = g.root_start + (g.root_bytes + bps - 1) / bps;
    if (g.data_start >= total) return refuse(why, "the FATs and root directory fill the whole volume");

    g.clusters = (total - g.data_start) / f.sectors_per_cluster;
    if (g.clusters == 0) return refuse(why, "the volume has no data clusters");
    g.fat_bits = 32;
    if (!f.fat32()) {
        g.fat_bits = g.clusters < 4085 ? 12 : 16;
        if (g.clusters > 65524) return refuse(why, std::to_string(g.clusters) + " clusters are too many for FAT16");
    } else if (g.clusters > 0x0FFFFFF5) {
        return refuse(why, std::to_string(g.clusters) + " clusters are too many for FAT32");
    }
    const uint64_t needed = ((g.clusters + 2) * unsigned(g.fat_bits) + 7) / 8;
    if (needed > f.fat_sectors() * bps) return refuse(why, "the FAT is too small for the volume's clusters");
    return true;
}

// The layout in image bytes of a volume starting at byte `base`.
std::optional<FatLayout> place(const BootFields& f, const Geometry& g, uint64_t base, uint64_t image_size,
                               std::string& why) {
    const uint32_t bps = f.bytes_per_sector;
    FatLayout l;
    l.fat_bits = g.fat_bits;
    l.bytes_per_cluster = bps * f.sectors_per_cluster;
    l.cluster_count = static_cast<uint32_t>(g.clusters);
    l.fat_bytes = f.fat_sectors() * bps;
    unsigned active = 0;
    if (f.fat32()) {
        const unsigned named = f.fat32_flags & kFat32ActiveFat;
        if ((f.fat32_flags & kFat32MirroringOff) && named < f.fat_count) active = named;
        l.root_cluster = f.fat32_root_cluster;
        if (l.root_cluster < 2 || l.root_cluster > l.max_cluster()) {
            refuse(why, "root directory cluster " + std::to_string(l.root_cluster) + " is out of range");
            return std::nullopt;
        }
    }
    l.fat_offset = base + (f.reserved_sectors + active * f.fat_sectors()) * bps;
    l.root_offset = base + g.root_start * bps;
    l.root_bytes = static_cast<uint32_t>(g.root_bytes);
    l.data_offset = base + g.data_start * bps;
    if (l.data_offset > image_size) {
        why = "the image is truncated: it ends at byte " + std::to_string(image_size) +
              ", before the data area at byte " + std::to_string(l.data_offset);
        return std::nullopt;
    }
    return l;
}

// Checks the boot sector `s` of a volume that starts at byte `base`.
std::optional<FatLayout> parse_boot_sector(const BootSector& s, uint64_t base, uint64_t image_size,
                                           std::string& why) {
    if (!looks_like_boot_sector(s)) {
        refuse(why, "no boot sector (neither a jump instruction nor the 55AA signature)");
        return std::nullopt;
    }
    const BootFields f = read_boot_fields(s);
    Geometry g;
    if (!check_fields(f, why) || !find_geometry(f, g, why)) return std::nullopt;
    return place(f, g, base, image_size, why);
}

// The partition types of FAT12, FAT16 (below and above 32 MiB, and by
// LBA) and FAT32 (by CHS and by LBA).
bool is_fat_partition_type(uint8_t t) {
    return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E;
}

}  // namespace

std::optional<FatLayout> find_fat_volume(ImageSource& image, std::string& why) {
    static_assert(sizeof(Mbr) == sizeof(BootSector));
    uint8_t sector0[sizeof(BootSector)];
    if (!image.read(0, sector0, sizeof sector0)) {
        why = image.size() < sizeof sector0 ? "not a FAT volume: too small to hold a boot sector"
                                            : "cannot read the boot sector";
        return std::nullopt;
    }
    const BootSector first = load<BootSector>(sector0);
    if (auto l = parse_boot_sector(first, 0, image.size(), why)) return l;
    const Mbr mbr = load<Mbr>(sector0);
    if (!mbr.signature.present()) return std::nullopt;

    for (size_t i = 0; i < std::size(mbr.partitions); ++i) {
        const PartitionEntry& p = mbr.partitions[i];
        const uint32_t start = p.first_sector, count = p.sector_count;
        if (!is_fat_partition_type(p.type) || start == 0 || count == 0) continue;
        const std::string part = "partition " + std::to_string(i + 1) + " (type " + hex(p.type) + "): ";
        const uint64_t base = uint64_t(start) * kMbrSectorBytes;
        BootSector s;
        if (!image.read(base, &s, sizeof s)) {
            why = part + "the image is truncated: it ends before the partition's boot sector";
            return std::nullopt;
        }
        if (auto l = parse_boot_sector(s, base, image.size(), why)) return l;
        why = part + why;
        return std::nullopt;
    }
    // A damaged boot sector says what is wrong with it; a partition table
    // without a FAT partition says just that.
    if (!has_boot_jump(first)) why = "not a FAT volume: neither a FAT boot sector nor a FAT partition";
    return std::nullopt;
}

}  // namespace plat
