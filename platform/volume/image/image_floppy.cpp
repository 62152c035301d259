// Floppy containers (ImageDisk, TeleDisk, CopyQM, LDBS, CPC DSK, ApriDisk)
// through libdsk. libdsk's drivers trust their input (a cut CopyQM file
// crashes one, an LDBS block that claims 4 GiB has it allocate and write
// that much) and write complaints to standard error, so they run in a child
// process bounded by memory, file size and processor time
// (bounded_child.h): the child opens a private in-memory copy of the
// container (whatever libdsk does on open never reaches the user's file),
// reads every sector in logical order into a shared memory file, and exits.
// The parent keeps the sectors and never calls libdsk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>   // libdsk.h uses size_t without including it
#include <libdsk.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/shared_library.h"
#include "core/unique_fd.h"
#include "volume/image/bounded_child.h"
#include "volume/image/image_source.h"

namespace plat {
namespace {

// libdsk's functions, loaded when the first floppy image is opened.
struct Libdsk {
    SharedLibrary library{"libdsk.so.4", "libdsk4"};
    decltype(&::dsk_getgeom) getgeom = nullptr;
    decltype(&::dsk_lread) lread = nullptr;
    decltype(&::dsk_open) open = nullptr;
    decltype(&::dsk_reportfunc_set) reportfunc_set = nullptr;
    decltype(&::dsk_strerror) strerror = nullptr;

    Libdsk() {
        library.bind(getgeom, "dsk_getgeom");
        library.bind(lread, "dsk_lread");
        library.bind(open, "dsk_open");
        library.bind(reportfunc_set, "dsk_reportfunc_set");
        library.bind(strerror, "dsk_strerror");
    }
};

const Libdsk& libdsk() {
    static Libdsk functions;
    return functions;
}

constexpr uint64_t kMaxContainer = 64u << 20;   // far beyond any floppy's container
constexpr uint64_t kMaxDisk = 32u << 20;        // a 2.88 MB disk is the largest floppy
// Reading a sound container takes milliseconds and a few MiB.
constexpr uint64_t kReaderMemory = 256u << 20;
constexpr unsigned kReaderSeconds = 5;

// What the child leaves at the start of the result file; the sectors follow,
// then one byte per sector, 1 where it could be read.
struct ChildResult {
    int done = 0;          // 1 once the child got this far
    char reason[240] = {};
    uint64_t sectors = 0;
    uint64_t sector_size = 0;
};

class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {}

    int fd() const { return fd_.get(); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd()); }

    bool write_at(uint64_t off, const void* p, size_t n) const {
        return whole(::pwrite, static_cast<const uint8_t*>(p), n, off);
    }
    bool read_at(uint64_t off, void* p, size_t n) const { return whole(::pread, static_cast<uint8_t*>(p), n, off); }
    bool copy_from(ImageSource& src) const {
        std::vector<uint8_t> buf(1 << 16);
        for (uint64_t off = 0; off < src.size();) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), src.size() - off));
            if (!src.read(off, buf.data(), n) || !write_at(off, buf.data(), n)) return false;
            off += n;
        }
        return true;
    }

private:
    // Repeats a pread or pwrite until all n bytes are done.
    template <typename Call, typename Byte>
    bool whole(Call call, Byte* b, size_t n, uint64_t off) const {
        while (n > 0) {
            const ssize_t done = call(fd(), b, n, static_cast<off_t>(off));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) return false;
            b += done;
            off += static_cast<uint64_t>(done);
            n -= static_cast<size_t>(done);
        }
        return true;
    }

    UniqueFd fd_;
};

void quiet(const char*) {}
void quiet_end() {}

// The first line libdsk wrote to standard error, if any.
std::string first_line(const MemoryFile& messages) {
    char buf[200];
    const ssize_t n = ::pread(messages.fd(), buf, sizeof buf, 0);
    std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

void set_reason(ChildResult& r, const std::string& text) {
    std::strncpy(r.reason, text.c_str(), sizeof r.reason - 1);
}

// In the child: everything libdsk is asked to do. The driver is never
// closed: closing writes the container back (to the private copy), which a
// damaged one makes gigabytes long; the child's exit frees it all.
void read_in_child(const MemoryFile& input, const char* format, const MemoryFile& out,
                   const MemoryFile& messages) {
    ChildResult r;
    ::dup2(messages.fd(), 2);
    libdsk().reportfunc_set(quiet, quiet_end);   // libdsk would print progress text otherwise
    DSK_PDRIVER drv = nullptr;
    const dsk_err_t err = libdsk().open(&drv, input.path().c_str(), format, nullptr);
    if (err != DSK_ERR_OK) {
        std::string detail = first_line(messages);
        // A system error here is the driver running off its own structures,
        // with a stale errno; its text would mislead.
        if (detail.empty()) detail = err == DSK_ERR_SYSERR ? "its structure is unreadable" : libdsk().strerror(err);
        while (!detail.empty() && detail.back() == '.') detail.pop_back();
        set_reason(r, "the container is damaged (" + detail + ")");
        r.done = 1;
        out.write_at(0, &r, sizeof r);
        return;
    }
    DSK_GEOMETRY geom{};
    const dsk_err_t gerr = libdsk().getgeom(drv, &geom);
    const uint64_t sectors = uint64_t(geom.dg_cylinders) * geom.dg_heads * geom.dg_sectors;
    const uint64_t size = geom.dg_secsize;
    if (gerr != DSK_ERR_OK) {
        set_reason(r, std::string("cannot tell the disk's geometry (") + libdsk().strerror(gerr) + ")");
    } else if (sectors == 0 || size < 128 || size > 8192 || (size & (size - 1)) != 0 || sectors * size > kMaxDisk) {
        set_reason(r, "the disk's geometry (" + std::to_string(geom.dg_cylinders) + " cylinders, " +
                          std::to_string(geom.dg_heads) + " heads, " + std::to_string(geom.dg_sectors) +
                          " sectors of " + std::to_string(size) + " bytes) is not a floppy's");
    } else {
        std::vector<uint8_t> sector(static_cast<size_t>(size));
        std::vector<uint8_t> readable(static_cast<size_t>(sectors));
        for (uint64_t s = 0; s < sectors; ++s) {
            readable[s] = libdsk().lread(drv, &geom, sector.data(), static_cast<dsk_lsect_t>(s)) == DSK_ERR_OK;
            if (readable[s] && !out.write_at(sizeof r + s * size, sector.data(), sector.size())) return;
        }
        if (!out.write_at(sizeof r + sectors * size, readable.data(), readable.size())) return;
        r.sectors = sectors;
        r.sector_size = size;
    }
    r.done = 1;
    out.write_at(0, &r, sizeof r);
}

class FloppySource : public ImageSource {
public:
    FloppySource(std::vector<uint8_t> bytes, std::vector<uint8_t> readable, size_t sector)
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
    std::vector<uint8_t> readable_;
    size_t sector_;
};

// Why a reader that did not finish gave no answer.
std::string reader_failure(ChildEnd end) {
    switch (end) {
        case ChildEnd::over_memory: return "the container is damaged (reading it takes more memory than any floppy)";
        case ChildEnd::over_files: return "the container is damaged (its reader writes without end)";
        case ChildEnd::over_time: return "the container is damaged (reading it never ends)";
        case ChildEnd::interrupted: return "reading it was interrupted";
        case ChildEnd::not_started: return std::string("cannot start its reader: ") + std::strerror(errno);
        default: return "the container is damaged (its reader crashed on it)";
    }
}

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
    if (container.size() > kMaxContainer) {
        why = kind + "too large for a floppy container (" + std::to_string(container.size()) + " bytes)";
        return nullptr;
    }
    if (!libdsk().library.why().empty()) {
        why = kind + libdsk().library.why();
        return nullptr;
    }
    MemoryFile input("floppy-container"), out("floppy-sectors"), messages("floppy-messages");
    if (input.fd() < 0 || out.fd() < 0 || messages.fd() < 0 || !input.copy_from(container)) {
        why = kind + "cannot copy the container to memory: " + std::strerror(errno);
        return nullptr;
    }
    std::fflush(nullptr);   // nothing buffered may be written twice
    ChildBounds bounds;
    bounds.memory = kReaderMemory;
    bounds.file_bytes = kMaxContainer;   // the copy, the sectors and the messages each stay below it
    bounds.cpu_seconds = kReaderSeconds;
    const ChildEnd end = run_bounded_child([&] { read_in_child(input, format, out, messages); }, bounds);
    if (end != ChildEnd::finished) {
        why = kind + reader_failure(end);
        return nullptr;
    }
    ChildResult r;
    if (!out.read_at(0, &r, sizeof r) || r.done != 1) {
        why = kind + "its reader stopped without a result";
        return nullptr;
    }
    r.reason[sizeof r.reason - 1] = '\0';
    if (r.reason[0]) {
        why = kind + r.reason;
        return nullptr;
    }
    // The child's figures were checked there; check them again here, as
    // they come from a process that ran hostile input.
    if (r.sectors == 0 || r.sector_size < 128 || r.sector_size > 8192 || r.sectors * r.sector_size > kMaxDisk) {
        why = kind + "its reader gave an impossible geometry";
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(r.sectors * r.sector_size));
    std::vector<uint8_t> readable(static_cast<size_t>(r.sectors));
    if (!out.read_at(sizeof r + bytes.size(), readable.data(), readable.size())) {
        why = kind + "its reader stopped without a result";
        return nullptr;
    }
    // Sectors that were never written read back as zeros from the sparse file.
    if (!out.read_at(sizeof r, bytes.data(), bytes.size())) {
        why = kind + "its reader stopped without a result";
        return nullptr;
    }
    if (std::none_of(readable.begin(), readable.end(), [](uint8_t b) { return b != 0; })) {
        why = kind + "no sector of the disk can be read";
        return nullptr;
    }
    return std::make_unique<FloppySource>(std::move(bytes), std::move(readable),
                                          static_cast<size_t>(r.sector_size));
}

}  // namespace plat
