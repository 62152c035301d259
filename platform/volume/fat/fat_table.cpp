#include "volume/fat/fat_table.h"

#include <algorithm>

#include "core/little_endian.h"

namespace plat {
namespace {

// Where entry n starts in the FAT, and how many bytes hold it: a FAT12
// entry shares a byte with its neighbour, so two are read for each.
uint64_t entry_offset(uint64_t n, unsigned bits) { return n * bits / 8; }
size_t entry_width(unsigned bits) { return bits == 32 ? 4 : 2; }

// The value of entry n from its bytes; FAT32 keeps the top four bits reserved.
uint32_t decode_entry(const uint8_t* p, uint64_t n, unsigned bits) {
    switch (bits) {
    case 12: return (n & 1) ? le16(p) >> 4 : le16(p) & 0xFFFu;
    case 16: return le16(p);
    default: return le32(p) & 0x0FFFFFFF;
    }
}

}  // namespace

FatTable::FatTable(ImageSource& image, const FatLayout& layout) : image_(image), layout_(layout) {}

bool FatTable::byte_at(uint64_t off, uint8_t& b) {
    if (off >= layout_.fat_bytes) return false;
    const uint64_t index = off / kBlockBytes;
    if (index != last_index_) {
        auto it = blocks_.find(index);
        if (it == blocks_.end()) {
            if (blocks_.size() >= kMaxBlocks) {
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
    const unsigned bits = static_cast<unsigned>(layout_.fat_bits);
    const uint64_t off = entry_offset(n, bits);
    uint8_t b[4] = {};
    for (size_t i = 0; i < entry_width(bits); ++i)
        if (!byte_at(off + i, b[i])) return false;
    value = decode_entry(b, n, bits);
    return true;
}

FatTable::Link FatTable::follow(uint32_t c, uint32_t& next) {
    uint32_t v = 0;
    if (c < 2 || c > layout_.max_cluster() || !entry(c, v)) return Link::unreadable;
    next = v;
    const uint32_t end_mark = layout_.fat_bits == 12 ? 0xFF8 : layout_.fat_bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    const uint32_t bad_mark = end_mark - 1;
    if (v >= end_mark) return Link::end;
    if (v == bad_mark) return Link::bad;
    if (v == 0) return Link::free;
    if (v < 2 || v > layout_.max_cluster()) return Link::out_of_range;
    return Link::next;
}

uint32_t FatTable::count_free() {
    // Streams the FAT in pieces of whole entries of every width (a multiple
    // of 12 bytes), past the block cache that serves chains.
    constexpr uint64_t kPiece = kBlockBytes - kBlockBytes % 12;
    const unsigned bits = static_cast<unsigned>(layout_.fat_bits);
    const uint32_t max = layout_.max_cluster();
    const uint64_t needed = ((uint64_t(max) + 1) * bits + 7) / 8;
    std::vector<uint8_t> buf;
    uint32_t free = 0;
    for (uint64_t start = 0; start < needed; start += kPiece) {
        const size_t n = static_cast<size_t>(std::min(kPiece, needed - start));
        buf.resize(n);
        if (!image_.read(layout_.fat_offset + start, buf.data(), n)) continue;   // unreadable: in use
        const uint8_t* b = buf.data();
        const uint64_t first = start * 8 / bits;
        for (uint64_t index = first; entry_offset(index, bits) - start + entry_width(bits) <= n; ++index)
            if (index >= 2 && index <= max && decode_entry(b + (entry_offset(index, bits) - start), index, bits) == 0)
                ++free;
    }
    return free;
}

}  // namespace plat
