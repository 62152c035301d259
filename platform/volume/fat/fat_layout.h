// Where the parts of a FAT volume lie inside a disk image, read from its boot
// sector, from the media byte of a DOS 1 floppy that has no parameter block
// in its boot sector, or from the boot sector of the first FAT partition
// (partition_table.h).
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

// The volume at the start of the image (by its parameter block, or else,
// for a 160K, 180K, 320K or 360K image, by its media byte), or else in the
// first partition that holds one. Every value is checked against the
// image's size, so the FATs and the root directory are known to lie inside
// it; data clusters may still lie beyond a truncated image. Null, with
// `why` set, when there is no usable FAT volume.
std::optional<FatLayout> find_fat_volume(ImageSource& image, std::string& why);

// Whether the image is a DOS 1 floppy known by its media byte alone.
bool is_bpb_less_floppy(ImageSource& image);

}  // namespace plat
