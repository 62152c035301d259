// Floppy containers (ImageDisk, TeleDisk, CopyQM, LDBS, CPC DSK, ApriDisk)
// through libdsk. The container is copied into an anonymous memory file and
// libdsk opens that copy, so whatever it does on open or close can never
// reach the user's file; the sectors are then read out once, in logical
// order, and libdsk is closed again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>   // libdsk.h uses size_t without including it
#include <libdsk.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/image_source.h"

namespace plat {
namespace {

constexpr uint64_t MAX_CONTAINER = 64u << 20;   // far beyond any floppy's container
constexpr uint64_t MAX_DISK = 32u << 20;        // a 2.88 MB disk is the largest floppy

void quiet(const char*) {}
void quiet_end() {}

class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("floppy-container", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool copy_from(ImageSource& src) {
        if (fd_ < 0) return false;
        std::vector<uint8_t> buf(1 << 16);
        for (uint64_t off = 0; off < src.size();) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), src.size() - off));
            if (!src.read(off, buf.data(), n)) return false;
            for (size_t done = 0; done < n;) {
                const ssize_t w = ::write(fd_, buf.data() + done, n - done);
                if (w <= 0) return false;
                done += static_cast<size_t>(w);
            }
            off += n;
        }
        return true;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// libdsk's drivers write some complaints straight to standard error, which
// would land in the middle of the mapper's screen. While a container is
// read, standard error goes to a memory file instead; the first line it got
// becomes part of the reason for a refusal.
class CapturedStderr {
public:
    CapturedStderr() : saved_(::dup(2)), fd_(::memfd_create("libdsk-stderr", MFD_CLOEXEC)) {
        std::fflush(stderr);
        if (saved_ >= 0 && fd_ >= 0) active_ = ::dup2(fd_, 2) == 2;
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // What was written so far, first line only.
    std::string first_line() {
        std::fflush(stderr);
        std::string text;
        char buf[256];
        if (fd_ >= 0) {
            const ssize_t n = ::pread(fd_, buf, sizeof buf, 0);
            if (n > 0) text.assign(buf, static_cast<size_t>(n));
        }
        text = text.substr(0, text.find('\n'));
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '.')) text.pop_back();
        return text;
    }

private:
    void restore() {
        if (active_) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            active_ = false;
        }
        if (saved_ >= 0) ::close(saved_);
        saved_ = -1;
    }

    int saved_;
    int fd_;
    bool active_ = false;
};

class Driver {
public:
    Driver() = default;
    ~Driver() {
        if (drv_) dsk_close(&drv_);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    DSK_PDRIVER* handle() { return &drv_; }
    DSK_PDRIVER get() const { return drv_; }

private:
    DSK_PDRIVER drv_ = nullptr;
};

class FloppySource : public ImageSource {
public:
    FloppySource(std::vector<uint8_t> bytes, std::vector<bool> readable, size_t sector)
        : bytes_(std::move(bytes)), readable_(std::move(readable)), sector_(sector) {
        size_ = bytes_.size();
    }

    bool read(uint64_t off, void* dst, size_t n) override {
        if (off > size_ || n > size_ - off) return false;
        if (n == 0) return true;
        for (uint64_t s = off / sector_; s <= (off + n - 1) / sector_; ++s)
            if (!readable_[static_cast<size_t>(s)]) return false;
        std::memcpy(dst, bytes_.data() + off, n);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<bool> readable_;
    size_t sector_;
};

std::string describe(const char* format) {
    const std::string f = format;
    if (f == "imd") return "ImageDisk";
    if (f == "tele") return "TeleDisk";
    if (f == "copyqm") return "CopyQM";
    if (f == "ldbs") return "LDBS";
    if (f == "apridisk") return "ApriDisk";
    return "CPC DSK";
}

}  // namespace

std::unique_ptr<ImageSource> open_floppy_image(ImageSource& container, const char* format, std::string& why) {
    const std::string kind = describe(format) + " image: ";
    if (container.size() > MAX_CONTAINER) {
        why = kind + "too large for a floppy container (" + std::to_string(container.size()) + " bytes)";
        return nullptr;
    }
    MemoryFile copy;
    if (!copy.copy_from(container)) {
        why = kind + "cannot copy the container to memory: " + std::strerror(errno);
        return nullptr;
    }
    dsk_reportfunc_set(quiet, quiet_end);   // libdsk would print progress text otherwise
    CapturedStderr complaints;
    Driver drv;
    dsk_err_t err = dsk_open(drv.handle(), copy.path().c_str(), format, nullptr);
    if (err != DSK_ERR_OK) {
        const std::string detail = complaints.first_line();
        // A system error here is the driver running off its own structures,
        // with a stale errno; its text would mislead.
        const std::string text = !detail.empty()             ? detail
                                 : err == DSK_ERR_SYSERR ? std::string("its structure is unreadable")
                                                         : std::string(dsk_strerror(err));
        why = kind + "the container is damaged (" + text + ")";
        return nullptr;
    }
    DSK_GEOMETRY geom{};
    err = dsk_getgeom(drv.get(), &geom);
    if (err != DSK_ERR_OK) {
        why = kind + "cannot tell the disk's geometry (" + std::string(dsk_strerror(err)) + ")";
        return nullptr;
    }
    const uint64_t sectors = uint64_t(geom.dg_cylinders) * geom.dg_heads * geom.dg_sectors;
    const uint64_t secsize = geom.dg_secsize;
    if (sectors == 0 || secsize < 128 || secsize > 8192 || (secsize & (secsize - 1)) != 0 ||
        sectors * secsize > MAX_DISK) {
        why = kind + "the disk's geometry (" + std::to_string(geom.dg_cylinders) + " cylinders, " +
              std::to_string(geom.dg_heads) + " heads, " + std::to_string(geom.dg_sectors) + " sectors of " +
              std::to_string(secsize) + " bytes) is not a floppy's";
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(sectors * secsize));
    std::vector<bool> readable(static_cast<size_t>(sectors));
    bool any = false;
    for (uint64_t s = 0; s < sectors; ++s) {
        readable[s] = dsk_lread(drv.get(), &geom, bytes.data() + s * secsize, static_cast<dsk_lsect_t>(s)) ==
                      DSK_ERR_OK;
        any = any || readable[s];
    }
    if (!any) {
        why = kind + "no sector of the disk can be read";
        return nullptr;
    }
    return std::make_unique<FloppySource>(std::move(bytes), std::move(readable), static_cast<size_t>(secsize));
}

}  // namespace plat
