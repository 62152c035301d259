#include "volume/fat/fat_layout.h"

#include <array>
#include <cstdio>

#include "core/little_endian.h"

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

// The fields of the BIOS parameter block this reader uses, as stored.
struct BootFields {
    uint32_t bytes_per_sector, sectors_per_cluster, reserved_sectors, fat_count, root_entries, media;
    uint32_t total16, total32, fat16_size, fat32_size, fat32_flags, fat32_root_cluster;

    bool fat32() const { return fat16_size == 0; }
    uint64_t total_sectors() const { return total16 ? total16 : total32; }
    uint64_t fat_sectors() const { return fat32() ? fat32_size : fat16_size; }
};

BootFields read_boot_fields(const Sector& s) {
    BootFields f{};
    f.bytes_per_sector = le16(&s[11]);
    f.sectors_per_cluster = s[13];
    f.reserved_sectors = le16(&s[14]);
    f.fat_count = s[16];
    f.root_entries = le16(&s[17]);
    f.total16 = le16(&s[19]);
    f.media = s[21];
    f.fat16_size = le16(&s[22]);
    f.total32 = le32(&s[32]);
    f.fat32_size = le32(&s[36]);
    f.fat32_flags = le16(&s[40]);
    f.fat32_root_cluster = le32(&s[44]);
    return f;
}

// What is wrong with the fields taken one by one; empty when nothing.
std::string field_problem(const BootFields& f) {
    const uint32_t bps = f.bytes_per_sector, spc = f.sectors_per_cluster;
    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096)
        return "bytes per sector is " + std::to_string(bps) + ", not 512, 1024, 2048 or 4096";
    if (spc == 0 || (spc & (spc - 1)) != 0)
        return "sectors per cluster is " + std::to_string(spc) + ", not a power of two";
    if (f.reserved_sectors == 0) return "the boot sector reserves no sectors";
    if (f.fat_count == 0) return "the boot sector gives no FATs";
    if (f.media != 0xF0 && f.media < 0xF8) return "media byte " + hex(f.media) + " is not a FAT media byte";
    if (f.total_sectors() == 0) return "the volume size is zero";
    if (f.fat_sectors() == 0) return "the FAT size is zero";
    if (f.fat32() && f.root_entries != 0) return "a FAT32 boot sector with a fixed root directory";
    if (!f.fat32() && f.root_entries == 0) return "the root directory has no entries";
    return {};
}

// Where the areas begin, in sectors from the volume's start, and the FAT
// type the number of clusters makes.
struct Geometry {
    uint64_t root_bytes = 0, root_start = 0, data_start = 0, clusters = 0;
    int fat_bits = 0;
};

// Fills `g` from fields that passed field_problem(); what does not add up
// is returned, empty when all does.
std::string geometry_problem(const BootFields& f, Geometry& g) {
    const uint32_t bps = f.bytes_per_sector;
    const uint64_t total = f.total_sectors();
    g.root_bytes = uint64_t(f.root_entries) * 32;
    g.root_start = f.reserved_sectors + uint64_t(f.fat_count) * f.fat_sectors();
    g.data_start = g.root_start + (g.root_bytes + bps - 1) / bps;
    if (g.data_start >= total) return "the FATs and root directory fill the whole volume";

    g.clusters = (total - g.data_start) / f.sectors_per_cluster;
    if (g.clusters == 0) return "the volume has no data clusters";
    g.fat_bits = 32;
    if (!f.fat32()) {
        g.fat_bits = g.clusters < 4085 ? 12 : 16;
        if (g.clusters > 65524) return std::to_string(g.clusters) + " clusters are too many for FAT16";
    } else if (g.clusters > 0x0FFFFFF5) {
        return std::to_string(g.clusters) + " clusters are too many for FAT32";
    }
    const uint64_t needed = ((g.clusters + 2) * unsigned(g.fat_bits) + 7) / 8;
    if (needed > f.fat_sectors() * bps) return "the FAT is too small for the volume's clusters";
    return {};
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
        // Bit 7: mirroring off, bits 0-3 name the one FAT in use.
        if ((f.fat32_flags & 0x80) && (f.fat32_flags & 0x0F) < f.fat_count) active = f.fat32_flags & 0x0F;
        l.root_cluster = f.fat32_root_cluster;
        if (l.root_cluster < 2 || l.root_cluster > l.max_cluster())
            return fail(why, "root directory cluster " + std::to_string(l.root_cluster) + " is out of range");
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
std::optional<FatLayout> parse_boot_sector(const Sector& s, uint64_t base, uint64_t image_size,
                                           std::string& why) {
    if (!has_jump(s) && !has_signature(s))
        return fail(why, "no boot sector (neither a jump instruction nor the 55AA signature)");
    const BootFields f = read_boot_fields(s);
    if (std::string problem = field_problem(f); !problem.empty()) return fail(why, problem);
    Geometry g;
    if (std::string problem = geometry_problem(f, g); !problem.empty()) return fail(why, problem);
    return place(f, g, base, image_size, why);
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
    if (auto l = parse_boot_sector(s0, 0, image.size(), why)) return l;
    if (!has_signature(s0)) return std::nullopt;

    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = &s0[446 + 16 * i];
        const uint32_t start = le32(p + 8), count = le32(p + 12);
        if (!is_fat_partition_type(p[4]) || start == 0 || count == 0) continue;
        const std::string part = "partition " + std::to_string(i + 1) + " (type " + hex(p[4]) + "): ";
        const uint64_t base = uint64_t(start) * kSector;
        Sector s;
        if (!image.read(base, s.data(), kSector)) {
            why = part + "the image is truncated: it ends before the partition's boot sector";
            return std::nullopt;
        }
        if (auto l = parse_boot_sector(s, base, image.size(), why)) return l;
        why = part + why;
        return std::nullopt;
    }
    // A damaged boot sector says what is wrong with it; a partition table
    // without a FAT partition says just that.
    if (!has_jump(s0)) why = "not a FAT volume: neither a FAT boot sector nor a FAT partition";
    return std::nullopt;
}

}  // namespace plat
