/*
 * Reads the FAT in two ways. Following a chain goes entry by entry through a block cache that also
 * remembers the last block used, while counting free clusters streams the table straight from the
 * image and leaves the cache alone. Unreadable parts are never taken as free or as a valid link.
 */
#include "platform/fat_table.h"

#include <algorithm>

namespace plat {

FatTable::FatTable(ImageSource& image, const FatLayout& layout) : image_(image), layout_(layout) {}

bool FatTable::byte_at(uint64_t off, uint8_t& b) {
    if (off >= layout_.fat_bytes) return false;
    const uint64_t index = off / kBlockBytes;
    if (index != last_index_) {
        auto it = blocks_.find(index);
        if (it == blocks_.end()) {
            if (blocks_.size() >= kMaxBlocks) {
                // Clearing destroys the block last_ points to. Both remembered values must go with
                // it, because the read below can fail and return before they are set again.
                blocks_.clear();
                last_index_ = UINT64_MAX;
                last_ = nullptr;
            }
            const uint64_t start = index * kBlockBytes;
            std::vector<uint8_t> block(static_cast<size_t>(std::min(kBlockBytes, layout_.fat_bytes - start)));
            if (!image_.read(layout_.fat_offset + start, block.data(), block.size())) return false;
            it = blocks_.emplace(index, std::move(block)).first;
        }
        last_index_ = index;
        last_ = &it->second;
    }
    b = (*last_)[off % kBlockBytes];
    return true;
}

bool FatTable::entry(uint32_t n, uint32_t& value) {
    uint8_t b[4] = {};
    switch (layout_.fat_bits) {
    case 12: {
        // An entry takes one and a half bytes. Entry 4 starts at byte 6 and is the low 12 bits of
        // its byte pair; entry 5 starts in the middle of byte 7 and is the high 12 bits.
        const uint64_t off = uint64_t(n) + n / 2;
        if (!byte_at(off, b[0]) || !byte_at(off + 1, b[1])) return false;
        const uint32_t v = b[0] | uint32_t(b[1]) << 8;
        value = (n & 1) ? v >> 4 : v & 0xFFF;
        return true;
    }
    case 16:
        if (!byte_at(uint64_t(n) * 2, b[0]) || !byte_at(uint64_t(n) * 2 + 1, b[1])) return false;
        value = b[0] | uint32_t(b[1]) << 8;
        return true;
    default:
        for (int i = 0; i < 4; ++i)
            if (!byte_at(uint64_t(n) * 4 + i, b[i])) return false;
        value = (b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24) & 0x0FFFFFFF;
        return true;
    }
}

FatTable::Link FatTable::follow(uint32_t c, uint32_t& next) {
    uint32_t v = 0;
    if (c < 2 || c > layout_.max_cluster() || !entry(c, v)) return Link::broken;
    const uint32_t end_mark = layout_.fat_bits == 12 ? 0xFF8 : layout_.fat_bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    // Tested before the range check, which would otherwise report the normal end of a chain as
    // broken, since end marks lie above the highest cluster. A free entry (0) inside a chain does
    // count as broken.
    if (v >= end_mark) return Link::end;
    if (v < 2 || v > layout_.max_cluster()) return Link::broken;
    next = v;
    return Link::next;
}

uint32_t FatTable::count_free() {
    // Streams the FAT in pieces of whole entries of every width (a multiple
    // of 12 bytes), past the block cache that serves chains.
    constexpr uint64_t kPiece = kBlockBytes - kBlockBytes % 12;
    const unsigned bits = static_cast<unsigned>(layout_.fat_bits);
    const uint32_t max = layout_.max_cluster();
    // Stops at the last cluster's entry, because a FAT may have spare room after it.
    const uint64_t needed = ((uint64_t(max) + 1) * bits + 7) / 8;
    std::vector<uint8_t> buf;
    uint32_t free = 0;
    for (uint64_t start = 0; start < needed; start += kPiece) {
        const size_t n = static_cast<size_t>(std::min(kPiece, needed - start));
        buf.resize(n);
        if (!image_.read(layout_.fat_offset + start, buf.data(), n)) continue;   // unreadable: in use
        const uint8_t* b = buf.data();
        // Exact for each width, since 12 bytes hold 8, 6 or 3 whole entries.
        const uint64_t first = start * 8 / bits;
        auto count = [&](uint64_t index, uint32_t value) {
            if (index >= 2 && index <= max && value == 0) ++free;
        };
        if (bits == 12) {
            for (size_t i = 0; i + 1 < n; i += 3) {
                const uint64_t index = first + i / 3 * 2;
                count(index, b[i] | (b[i + 1] & 0x0Fu) << 8);
                // Three bytes hold two entries: 34 12 AB gives 0x234 and 0xAB1. The last piece may
                // end after two bytes, when the final entry is the first of its pair.
                if (i + 2 < n) count(index + 1, b[i + 1] >> 4 | uint32_t(b[i + 2]) << 4);
            }
        } else if (bits == 16) {
            for (size_t i = 0; i + 1 < n; i += 2) count(first + i / 2, b[i] | uint32_t(b[i + 1]) << 8);
        } else {
            for (size_t i = 0; i + 3 < n; i += 4)
                count(first + i / 4, (b[i] | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
                                      uint32_t(b[i + 3]) << 24) & 0x0FFFFFFF);
        }
    }
    return free;
}

}  // namespace plat
