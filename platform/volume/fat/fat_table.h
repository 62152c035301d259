// The file allocation table of a FAT volume: cluster chains and free space.
// Reads the FAT lazily in blocks and keeps a bounded number of them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "volume/fat/fat_layout.h"
#include "volume/image/image_source.h"

namespace plat {

class FatTable {
public:
    FatTable(ImageSource& image, const FatLayout& layout);

    enum class Link { next, end, free, bad, out_of_range, unreadable };
    // What follows cluster `c` (2 .. max_cluster) in its chain: another
    // cluster in range, the end-of-chain mark, or a break: the entry marks
    // the cluster free or bad, names a reserved value or no cluster of the
    // volume, or cannot be read. `next` holds the entry's value (for a
    // message) unless it could not be read.
    Link follow(uint32_t c, uint32_t& next);

    // Clusters whose entry is zero; unreadable entries count as used.
    uint32_t count_free();

private:
    static constexpr uint64_t kBlockBytes = 64 * 1024;
    static constexpr size_t kMaxBlocks = 256;

    bool entry(uint32_t n, uint32_t& value);
    bool byte_at(uint64_t off, uint8_t& b);

    ImageSource& image_;
    const FatLayout layout_;
    std::unordered_map<uint64_t, std::vector<uint8_t>> blocks_;
    uint64_t last_index_ = UINT64_MAX;
    const std::vector<uint8_t>* last_ = nullptr;
};

}  // namespace plat
