#include "volume/image/image_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/unique_fd.h"

namespace plat {
namespace {

bool in_bounds(uint64_t size, uint64_t off, size_t n) {
    return off <= size && n <= size - off;
}

class FileSource : public ImageSource {
public:
    FileSource(UniqueFd fd, uint64_t size) : fd_(std::move(fd)) { size_ = size; }

    bool read(uint64_t off, void* dst, size_t n) override {
        if (!in_bounds(size_, off, n)) return false;
        auto* p = static_cast<uint8_t*>(dst);
        while (n > 0) {
            ssize_t r = ::pread(fd_.get(), p, n, static_cast<off_t>(off));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;   // an image that shrank under us counts as unreadable
            p += r;
            off += static_cast<uint64_t>(r);
            n -= static_cast<size_t>(r);
        }
        return true;
    }

private:
    UniqueFd fd_;
};

class MemorySource : public ImageSource {
public:
    MemorySource(const uint8_t* data, size_t size) : bytes_(data, data + size) { size_ = size; }

    bool read(uint64_t off, void* dst, size_t n) override {
        if (!in_bounds(size_, off, n)) return false;
        if (n) std::memcpy(dst, bytes_.data() + off, n);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ImageSource> open_image_file(const std::string& path, std::string& why) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        why = "neither a regular file nor a block device";
        return nullptr;
    }
    // st_size is zero for block devices; the end offset works for both.
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(fd), static_cast<uint64_t>(end));
}

std::unique_ptr<ImageSource> image_from_bytes(const uint8_t* data, size_t size) {
    return std::make_unique<MemorySource>(data, size);
}

}  // namespace plat
