#include "volume/fat/fat_layout.h"

#include <cstdio>

#include "volume/fat/boot_sector.h"
#include "volume/fat/fat_dir_entry.h"
#include "volume/fat/mbr.h"
#include "volume/fat/partition_table.h"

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

// The floppies of DOS 1, whose boot sectors hold no BIOS parameter block:
// DOS knew them by the media byte that begins the FAT, and so does this
// reader, for images of exactly their size. Sectors of 512 bytes, one
// reserved, two FATs.
struct BpbLessFloppy {
    uint8_t media;
    uint32_t sectors, sectors_per_cluster, root_entries, fat_sectors;
};
constexpr BpbLessFloppy kBpbLessFloppies[] = {
    {0xFE, 320, 1, 64, 1},    // 160K: one side, 8 sectors a track
    {0xFC, 360, 1, 64, 2},    // 180K: one side, 9 sectors a track
    {0xFF, 640, 2, 112, 1},   // 320K: two sides, 8 sectors a track
    {0xFD, 720, 2, 112, 2},   // 360K: two sides, 9 sectors a track
};
constexpr uint32_t kBpbLessSector = 512;

// The fields DOS 1 took for the image's size and media byte, if it is one
// of those floppies.
std::optional<BootFields> bpb_less_fields(ImageSource& image) {
    // The media byte, then the rest of the two reserved FAT12 entries.
    uint8_t fat_start[3];
    if (!image.read(kBpbLessSector, fat_start, sizeof fat_start) || fat_start[1] != 0xFF || fat_start[2] != 0xFF)
        return std::nullopt;
    for (const BpbLessFloppy& f : kBpbLessFloppies) {
        if (f.media != fat_start[0] || image.size() != uint64_t{f.sectors} * kBpbLessSector) continue;
        BootFields b{};
        b.bytes_per_sector = kBpbLessSector;
        b.sectors_per_cluster = f.sectors_per_cluster;
        b.reserved_sectors = 1;
        b.fat_count = 2;
        b.root_entries = f.root_entries;
        b.media = f.media;
        b.total16 = f.sectors;
        b.fat16_size = f.fat_sectors;
        return b;
    }
    return std::nullopt;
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

// The layout the fields `f` give a volume that starts at byte `base`.
std::optional<FatLayout> layout_of(const BootFields& f, uint64_t base, uint64_t image_size, std::string& why) {
    Geometry g;
    if (!check_fields(f, why) || !find_geometry(f, g, why)) return std::nullopt;
    return place(f, g, base, image_size, why);
}

// Checks the boot sector `s` of a volume that starts at byte `base`.
std::optional<FatLayout> parse_boot_sector(const BootSector& s, uint64_t base, uint64_t image_size,
                                           std::string& why) {
    if (!looks_like_boot_sector(s)) {
        refuse(why, "no boot sector (neither a jump instruction nor the 55AA signature)");
        return std::nullopt;
    }
    return layout_of(read_boot_fields(s), base, image_size, why);
}

// The first partition, in the order of their numbers, that holds a FAT
// volume. When none does, `why` says what was wrong with the first
// candidate, else with the tables.
std::optional<FatLayout> find_in_partitions(ImageSource& image, std::string& why) {
    std::string damage, first_failure;
    for (const Partition& p : fat_partitions(image, damage)) {
        std::string failure;
        BootSector s;
        if (!image.read(p.offset, &s, sizeof s)) {
            failure = "the image is truncated: it ends before the partition's boot sector";
        } else if (auto l = parse_boot_sector(s, p.offset, image.size(), failure)) {
            return l;
        }
        if (first_failure.empty()) first_failure = p.name + ": " + failure;
    }
    if (!first_failure.empty()) why = first_failure;
    else if (!damage.empty()) why = "not a FAT volume: the partition table is damaged: " + damage;
    return std::nullopt;
}

}  // namespace

bool is_bpb_less_floppy(ImageSource& image) { return bpb_less_fields(image).has_value(); }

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
    // A parameter block, even a damaged one, is tried before the media byte.
    if (const auto dos1 = bpb_less_fields(image)) {
        std::string dos1_why;
        if (auto l = layout_of(*dos1, 0, image.size(), dos1_why)) return l;
    }
    if (!load<Mbr>(sector0).signature.present()) return std::nullopt;
    std::string table_why;
    if (auto l = find_in_partitions(image, table_why)) return l;
    // A damaged boot sector says what is wrong with it; a partition table
    // without a FAT partition says just that.
    if (!table_why.empty()) why = table_why;
    else if (!has_boot_jump(first)) why = "not a FAT volume: neither a FAT boot sector nor a FAT partition";
    return std::nullopt;
}

}  // namespace plat
