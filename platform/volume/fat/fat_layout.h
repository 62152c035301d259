// Where the parts of a FAT volume lie inside a disk image, read from its boot
// sector (or from the boot sector of the first FAT partition of an MBR).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "volume/image/image_source.h"

namespace plat {

struct FatLayout {
    int fat_bits = 0;                 // 12, 16 or 32
    uint32_t bytes_per_cluster = 0;
    uint32_t cluster_count = 0;       // data clusters, numbered 2 .. cluster_count + 1
    uint64_t fat_offset = 0;          // the FAT in use, byte offset in the image
    uint64_t fat_bytes = 0;
    uint64_t root_offset = 0;         // FAT12/16: the fixed root directory
    uint32_t root_bytes = 0;
    uint32_t root_cluster = 0;        // FAT32: first cluster of the root directory
    uint64_t data_offset = 0;         // byte offset of cluster 2

    uint32_t max_cluster() const { return cluster_count + 1; }
    uint64_t cluster_offset(uint32_t c) const {
        return data_offset + uint64_t(c - 2) * bytes_per_cluster;
    }
};

// The volume at the start of the image, or else in the first primary
// partition of a FAT type. Every value is checked against the image's size,
// so the FATs and the root directory are known to lie inside it; data
// clusters may still lie beyond a truncated image. Null, with `why` set,
// when there is no usable FAT volume.
std::optional<FatLayout> find_fat_volume(ImageSource& image, std::string& why);

}  // namespace plat
