// VDI disks (VirtualBox), read here: no Debian library reads them, and
// their header and block map are small. Every offset and count is checked
// against the file's size when it is opened, every stored block included,
// so reads never leave the file and a damaged one is refused at once.
#include <algorithm>
#include <cstring>
#include <vector>

#include "volume/image/image_source.h"
#include "volume/image/vdi_header.h"

namespace plat {
namespace {

constexpr uint64_t kMinBlock = 512;
constexpr uint64_t kMaxBlock = 256u << 20;   // VirtualBox writes 1 MiB

struct BlockMap {
    std::vector<uint32_t> entries;
    uint64_t block = 0;    // bytes of data per block
    uint64_t stride = 0;   // bytes each stored block takes, its extra bytes included
    uint64_t first = 0;    // where the data of stored block 0 begins
};

class VdiImage : public ImageSource {
public:
    VdiImage(std::unique_ptr<ImageSource> file, BlockMap map, uint64_t size)
        : file_(std::move(file)), map_(std::move(map)) {
        size_ = size;
    }

    bool read(uint64_t off, void* dst, size_t n) override {
        if (off > size_ || n > size_ - off) return false;
        auto* out = static_cast<uint8_t*>(dst);
        while (n > 0) {
            const uint64_t within = off % map_.block;
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, map_.block - within));
            const uint32_t entry = map_.entries[static_cast<size_t>(off / map_.block)];
            if (entry == kVdiBlockFree || entry == kVdiBlockZero)
                std::memset(out, 0, piece);
            else if (!file_->read(map_.first + entry * map_.stride + within, out, piece))
                return false;
            out += piece;
            off += piece;
            n -= piece;
        }
        return true;
    }

private:
    std::unique_ptr<ImageSource> file_;
    BlockMap map_;
};

bool refuse(std::string& why, const std::string& text) {
    why = "VDI: " + text;
    return false;
}

// The header's figures, checked on their own and against the file's size.
bool check_header(const VdiHeader& h, uint64_t file_size, std::string& why) {
    const uint32_t version = h.version;
    if (h.signature != kVdiSignature) return refuse(why, "the signature is missing");
    if (version >> 16 != kVdiMajorVersion)
        return refuse(why, "version " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF) +
                               " is not read");
    if (h.header_size < kVdiMinHeaderSize) return refuse(why, "the header is cut short");
    if (h.type == kVdiDifferencing || h.type == kVdiUndo) {
        why = "a differencing VDI: its contents depend on a parent disk, which is not read; "
              "merge it first (qemu-img convert -O raw)";
        return false;
    }
    if (h.type != kVdiDynamic && h.type != kVdiFixed)
        return refuse(why, "image type " + std::to_string(uint32_t{h.type}) + " is not read");
    const uint64_t block = h.block_size;
    if (block < kMinBlock || block > kMaxBlock || (block & (block - 1)) != 0)
        return refuse(why, "blocks of " + std::to_string(block) + " bytes");
    if (h.block_extra > kMaxBlock) return refuse(why, std::to_string(uint32_t{h.block_extra}) + " extra bytes per block");
    if (h.disk_size > block * h.block_count)
        return refuse(why, "the disk of " + std::to_string(uint64_t{h.disk_size}) + " bytes is larger than its " +
                               std::to_string(uint32_t{h.block_count}) + " blocks");
    const uint64_t map_bytes = uint64_t{h.block_count} * sizeof(uint32_t);
    if (h.blocks_offset > file_size || map_bytes > file_size - h.blocks_offset)
        return refuse(why, "the block map runs past the end of the file");
    return true;
}

}  // namespace

std::unique_ptr<ImageSource> open_vdi_image(std::unique_ptr<ImageSource> file, std::string& why) {
    if (!file) return nullptr;
    uint8_t raw[sizeof(VdiHeader)] = {};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(file->size(), sizeof raw));
    if (have < offsetof(VdiHeader, uuid_create) || !file->read(0, raw, have)) {
        refuse(why, "the header is cut short");
        return nullptr;
    }
    const VdiHeader h = load<VdiHeader>(raw);
    if (!check_header(h, file->size(), why)) return nullptr;

    BlockMap map;
    map.block = h.block_size;
    map.stride = map.block + h.block_extra;
    map.first = uint64_t{h.data_offset} + h.block_extra;
    std::vector<uint8_t> stored(size_t{h.block_count} * sizeof(uint32_t));
    if (!file->read(h.blocks_offset, stored.data(), stored.size())) {
        refuse(why, "the block map cannot be read");
        return nullptr;
    }
    map.entries.resize(h.block_count);
    for (size_t i = 0; i < map.entries.size(); ++i) {
        const uint32_t entry = load<Le32>(&stored[i * sizeof(uint32_t)]);
        map.entries[i] = entry;
        if (entry == kVdiBlockFree || entry == kVdiBlockZero) continue;
        const uint64_t at = map.first + entry * map.stride;
        if (at > file->size() || map.block > file->size() - at) {
            refuse(why, "block " + std::to_string(i) + " lies beyond the end of the file");
            return nullptr;
        }
    }
    const uint64_t size = h.disk_size;
    return std::make_unique<VdiImage>(std::move(file), std::move(map), size);
}

}  // namespace plat
