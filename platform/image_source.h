// Read-only random access to the bytes of a disk image: a file or block
// device read with pread, or a copy held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    uint64_t size() const { return size_; }
    // Reads exactly n bytes at offset `off`; false when any of them lies
    // outside the image or cannot be read.
    virtual bool read(uint64_t off, void* dst, size_t n) = 0;

protected:
    uint64_t size_ = 0;
};

// Opens a regular file or block device read-only. Null, with `why` set, when
// it cannot be opened or is neither.
std::unique_ptr<ImageSource> open_image_file(const std::string& path, std::string& why);

// A private copy of `size` bytes at `data`.
std::unique_ptr<ImageSource> image_from_bytes(const uint8_t* data, size_t size);

}  // namespace plat
