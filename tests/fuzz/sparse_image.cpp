/*
 * Converts between full disk images and a compact list of patches over zeros, and serves the
 * described image without ever building it whole. Decoding clips each patch to the image once; the
 * in-memory reader and the file writer then apply the patches in input order, relying on that
 * clipping and letting later ones win.
 */
#include "fuzz/sparse_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/little_endian.h"

namespace zt {
namespace {

constexpr size_t kSizeBytes = 4;
constexpr size_t kHeaderBytes = 6;        // offset and length of one patch
constexpr size_t kMaxPatch = 0xFFFF;

void put_le(std::vector<uint8_t>& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class SparseSource : public plat::ImageSource {
public:
    explicit SparseSource(SparseImage image) : image_(std::move(image)) { size_ = image_.size; }

    bool read(uint64_t off, void* dst, size_t n) override {
        // Testing `off` first keeps `size_ - off` from wrapping. An empty read exactly at the end
        // succeeds.
        if (off > size_ || n > size_ - off) return false;
        if (n == 0) return true;   // `dst` may be null then
        auto* out = static_cast<uint8_t*>(dst);
        std::memset(out, 0, n);
        const uint64_t end = off + n;
        for (const auto& p : image_.patches) {
            // The overlap of request and patch. Reading 10 bytes at 100 against a patch of 8 at
            // 106 gives 106 to 110, so 4 bytes land at `out + 6`.
            const uint64_t from = std::max(off, p.offset), to = std::min(end, p.offset + p.length);
            if (from < to)
                std::memcpy(out + (from - off), image_.bytes.data() + p.at + (from - p.offset), to - from);
        }
        return true;
    }

private:
    SparseImage image_;
};

}  // namespace

SparseImage decode_sparse(const uint8_t* data, size_t size) {
    SparseImage img;
    if (size < kSizeBytes) return img;
    img.size = plat::le32(data);
    img.bytes.reserve(size);
    for (size_t pos = kSizeBytes; pos + kHeaderBytes <= size;) {
        const uint64_t offset = plat::le32(data + pos);
        size_t length = plat::le16(data + pos + 4);
        pos += kHeaderBytes;
        length = std::min(length, size - pos);
        // With size 100, a patch of 10 bytes at 95 keeps 5. `pos` still advances by the full
        // `length`, so the next header is found where the input put it.
        const size_t kept = offset >= img.size ? 0 : static_cast<size_t>(std::min<uint64_t>(length, img.size - offset));
        if (kept > 0) {
            img.patches.push_back({offset, img.bytes.size(), kept});
            img.bytes.insert(img.bytes.end(), data + pos, data + pos + kept);
        }
        pos += length;
    }
    return img;
}

std::vector<uint8_t> encode_sparse(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out;
    // Even an empty image encodes to its 4 size bytes, so an empty result can only mean too large.
    if (image.size() > UINT32_MAX) return out;
    put_le(out, image.size(), 4);
    size_t pos = 0;
    while (pos < image.size()) {
        if (image[pos] == 0) {
            ++pos;
            continue;
        }
        // The patch runs until a run of zeros long enough to be worth a new header.
        size_t end = pos, zeros = 0;
        while (end < image.size() && end - pos < kMaxPatch && zeros <= kHeaderBytes) {
            zeros = image[end] == 0 ? zeros + 1 : 0;
            ++end;
        }
        // Drops the zeros that ended the scan: 5, 0, 0, 7 and then seven zeros stop at 11 bytes
        // and leave a patch of 4. The first byte is nonzero, so a patch is never empty and `pos`
        // moves on.
        end -= zeros;
        put_le(out, pos, 4);
        put_le(out, end - pos, 2);
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(pos),
                   image.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end;
    }
    return out;
}

std::unique_ptr<plat::ImageSource> sparse_source(SparseImage image) {
    return std::make_unique<SparseSource>(std::move(image));
}

bool write_sparse_file(const SparseImage& image, const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Extending the emptied file makes every byte no patch covers read as zero.
    bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(image.size)) == 0;
    for (size_t i = 0; ok && i < image.patches.size(); ++i) {
        const auto& p = image.patches[i];
        ok = ::pwrite(fd, image.bytes.data() + p.at, p.length, static_cast<off_t>(p.offset)) ==
             static_cast<ssize_t>(p.length);
    }
    if (!ok) why = path + ": " + std::strerror(errno);
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        why = path + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace zt
