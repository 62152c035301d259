// qcow and qcow2 virtual disks through libqcow, opened read-only.
#include <libqcow.h>

#include <algorithm>
#include <vector>

#include "volume/image/image_source.h"
#include "volume/image/library_image.h"
#include "core/shared_library.h"

namespace plat {
namespace {

// libqcow's functions, loaded when the first qcow image is opened.
struct Libqcow {
    SharedLibrary library{"libqcow.so.1", "libqcow1"};
    decltype(&::libqcow_error_backtrace_sprint) error_backtrace_sprint = nullptr;
    decltype(&::libqcow_error_free) error_free = nullptr;
    decltype(&::libqcow_file_close) file_close = nullptr;
    decltype(&::libqcow_file_free) file_free = nullptr;
    decltype(&::libqcow_file_get_encryption_method) file_get_encryption_method = nullptr;
    decltype(&::libqcow_file_get_media_size) file_get_media_size = nullptr;
    decltype(&::libqcow_file_get_utf8_backing_filename) file_get_utf8_backing_filename = nullptr;
    decltype(&::libqcow_file_get_utf8_backing_filename_size) file_get_utf8_backing_filename_size = nullptr;
    decltype(&::libqcow_file_initialize) file_initialize = nullptr;
    decltype(&::libqcow_file_open) file_open = nullptr;
    decltype(&::libqcow_file_read_buffer_at_offset) file_read_buffer_at_offset = nullptr;

    Libqcow() {
        library.bind(error_backtrace_sprint, "libqcow_error_backtrace_sprint");
        library.bind(error_free, "libqcow_error_free");
        library.bind(file_close, "libqcow_file_close");
        library.bind(file_free, "libqcow_file_free");
        library.bind(file_get_encryption_method, "libqcow_file_get_encryption_method");
        library.bind(file_get_media_size, "libqcow_file_get_media_size");
        library.bind(file_get_utf8_backing_filename, "libqcow_file_get_utf8_backing_filename");
        library.bind(file_get_utf8_backing_filename_size, "libqcow_file_get_utf8_backing_filename_size");
        library.bind(file_initialize, "libqcow_file_initialize");
        library.bind(file_open, "libqcow_file_open");
        library.bind(file_read_buffer_at_offset, "libqcow_file_read_buffer_at_offset");
    }
};

const Libqcow& libqcow() {
    static Libqcow functions;
    return functions;
}

struct Qcow {
    using File = libqcow_file_t;
    using Error = libqcow_error_t;
    static ssize_t read(File* f, void* dst, size_t n, off_t off) {
        return libqcow().file_read_buffer_at_offset(f, dst, n, off, nullptr);
    }
    static void close_and_free(File* f) {
        libqcow().file_close(f, nullptr);
        libqcow().file_free(&f, nullptr);
    }
    static void trace(Error* e, char* text, size_t size) { libqcow().error_backtrace_sprint(e, text, size); }
    static void free_error(Error** e) { libqcow().error_free(e); }
};

// Why an opened file cannot be read on its own, or empty when it can.
std::string dependence(libqcow_file_t* file) {
    libqcow_error_t* error = nullptr;
    size_t backing = 0;
    const int has_backing = libqcow().file_get_utf8_backing_filename_size(file, &backing, &error);
    if (has_backing < 0) return "qcow: " + take_library_error<Qcow>(error);
    if (has_backing == 1 && backing > 1) {
        std::string name(backing, '\0');
        if (libqcow().file_get_utf8_backing_filename(file, reinterpret_cast<uint8_t*>(name.data()), backing, &error) != 1)
            return "qcow: " + take_library_error<Qcow>(error);
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        return "qcow with a backing file (" + name + "): its contents depend on that file, which is not read; "
               "merge it first (qemu-img convert -O raw)";
    }
    uint32_t method = 0;
    if (libqcow().file_get_encryption_method(file, &method, &error) != 1) return "qcow: " + take_library_error<Qcow>(error);
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) return "an encrypted qcow image: it cannot be read without its key";
    return {};
}

uint64_t big_endian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// The tables of a qcow file, followed to every cluster they name. libqcow
// copies whole clusters out of what it read from the file, so a table or
// data cluster cut short by the end of the file overruns its buffer: every
// one must lie inside the file, and start a cluster as images have them,
// before any is read. Empty when they all do,
// else why not.
class TableCheck {
public:
    explicit TableCheck(ImageSource& file) : file_(file) {}

    std::string run() {
        uint8_t head[72] = {};
        if (!file_.read(0, head, std::min<uint64_t>(sizeof head, file_.size()))) return "cannot read the header";
        const uint64_t version = big_endian(head + 4, 4);
        const uint64_t disk = big_endian(head + 24, 8);
        if (version == 1) {
            cluster_bits_ = head[32];
            const unsigned l2_bits = head[33];
            if (cluster_bits_ < 9 || cluster_bits_ > 21 || l2_bits < 6 || l2_bits > 16)
                return "the cluster or L2 table size is out of range";
            const uint64_t span = uint64_t(1) << (cluster_bits_ + l2_bits);   // what one L2 table maps
            l2_entries_ = uint64_t(1) << l2_bits;
            const uint64_t l1_entries = disk / span + (disk % span != 0);
            return walk_l1(big_endian(head + 40, 8), l1_entries, true);
        }
        if (version != 2 && version != 3) return {};   // libqcow has refused it already
        cluster_bits_ = static_cast<unsigned>(big_endian(head + 20, 4));
        if (cluster_bits_ < 9 || cluster_bits_ > 21) return "the cluster size is out of range";
        l2_entries_ = cluster() / 8;
        std::string why = walk_l1(big_endian(head + 40, 8), big_endian(head + 36, 4), false);
        if (why.empty()) why = walk_refcounts(big_endian(head + 48, 8), big_endian(head + 56, 4));
        return why;
    }

private:
    // Bits 9 to 55 of a table entry of qcow2: the cluster's offset; bit 63
    // says it is used once, bit 0 of a data cluster's that it reads as
    // zeros. The other bits are reserved: libqcow would take some of them
    // as part of the offset, and images never set them.
    static constexpr uint64_t kOffsetMask = 0x00fffffffffffe00;
    static constexpr uint64_t kCopied = uint64_t(1) << 63;
    static constexpr uint64_t kZeros = 1;

    uint64_t cluster() const { return uint64_t(1) << cluster_bits_; }

    static std::string at(const char* what, uint64_t off) {
        return std::string(what) + " at byte " + std::to_string(off) + " runs past the end of the file";
    }

    static std::string unaligned(const char* what, uint64_t off) {
        return std::string(what) + " at byte " + std::to_string(off) + " does not start a cluster";
    }

    // The `count` 8-byte entries of the table at `off`, or false when it
    // does not lie inside the file.
    bool table(uint64_t off, uint64_t count, std::vector<uint8_t>& bytes) {
        if (count > file_.size() / 8 || off > file_.size() || count * 8 > file_.size() - off) return false;
        bytes.resize(static_cast<size_t>(count * 8));
        return file_.read(off, bytes.data(), bytes.size());
    }

    bool inside(uint64_t off, uint64_t n) const { return off <= file_.size() && n <= file_.size() - off; }

    std::string walk_l1(uint64_t off, uint64_t count, bool version1) {
        std::vector<uint8_t> l1, l2;
        if (!table(off, count, l1)) return at("the L1 table", off);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t entry = big_endian(&l1[i * 8], 8);
            if (!version1 && (entry & ~(kOffsetMask | kCopied)) != 0) return "an entry of the L1 table sets reserved bits";
            const uint64_t l2_at = version1 ? entry : entry & kOffsetMask;
            if (l2_at == 0) continue;
            if (l2_at % cluster() != 0) return unaligned("an L2 table", l2_at);
            if (!table(l2_at, l2_entries_, l2)) return at("an L2 table", l2_at);
            for (uint64_t j = 0; j < l2_entries_; ++j) {
                std::string why = check_cluster(big_endian(&l2[j * 8], 8), version1);
                if (!why.empty()) return why;
            }
        }
        return {};
    }

    std::string check_cluster(uint64_t entry, bool version1) {
        uint64_t data = 0, length = 0;
        const char* what = "a compressed cluster";
        if (version1 && entry >> 63) {   // compressed: its length in bytes above the offset
            data = entry & ((uint64_t(1) << (63 - cluster_bits_)) - 1);
            length = entry >> (63 - cluster_bits_) & (cluster() - 1);
        } else if (!version1 && (entry >> 62 & 1)) {   // compressed: its length in sectors above the offset
            const unsigned offset_bits = 62 - (cluster_bits_ - 8);
            data = entry & ((uint64_t(1) << offset_bits) - 1);
            const uint64_t sectors = (entry >> offset_bits & ((uint64_t(1) << (cluster_bits_ - 8)) - 1)) + 1;
            length = sectors * 512 - data % 512;
        } else {
            what = "a data cluster";
            if (!version1 && (entry & ~(kOffsetMask | kCopied | kZeros)) != 0)
                return "an entry of an L2 table sets reserved bits";
            data = version1 ? entry : entry & kOffsetMask;
            if (data == 0) return {};
            // libqcow rounds the offset down to a cluster's start, reading
            // other bytes than these; images never hold one off its start.
            if (data % cluster() != 0) return unaligned(what, data);
            length = cluster();
        }
        return inside(data, length) ? std::string() : at(what, data);
    }

    std::string walk_refcounts(uint64_t off, uint64_t clusters) {
        std::vector<uint8_t> refcounts;
        if (clusters > file_.size() || !table(off, clusters * cluster() / 8, refcounts))
            return at("the refcount table", off);
        for (size_t i = 0; i < refcounts.size(); i += 8) {
            const uint64_t block = big_endian(&refcounts[i], 8) & kOffsetMask;
            if (block != 0 && block % cluster() != 0) return unaligned("a refcount block", block);
            if (block != 0 && !inside(block, cluster())) return at("a refcount block", block);
        }
        return {};
    }

    ImageSource& file_;
    unsigned cluster_bits_ = 0;
    uint64_t l2_entries_ = 0;
};

}  // namespace

std::unique_ptr<ImageSource> open_qcow_image(const std::string& path, std::string& why) {
    if (!libqcow().library.why().empty()) {
        why = "qcow: " + libqcow().library.why();
        return nullptr;
    }
    libqcow_file_t* file = nullptr;
    libqcow_error_t* error = nullptr;
    if (libqcow().file_initialize(&file, &error) != 1) {
        why = "qcow: " + take_library_error<Qcow>(error);
        return nullptr;
    }
    if (libqcow().file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
        why = "qcow: the header is damaged: " + take_library_error<Qcow>(error);
        libqcow().file_free(&file, nullptr);
        return nullptr;
    }
    why = dependence(file);
    if (why.empty()) {
        if (auto bytes = open_image_file(path, why)) {
            why = TableCheck(*bytes).run();
            if (!why.empty()) why = "qcow: the file is damaged: " + why;
        } else {
            why = "qcow: " + why;
        }
    }
    size64_t size = 0;
    if (why.empty() && libqcow().file_get_media_size(file, &size, &error) != 1)
        why = "qcow: " + take_library_error<Qcow>(error);
    if (!why.empty()) {
        Qcow::close_and_free(file);
        return nullptr;
    }
    return std::make_unique<LibraryImage<Qcow>>(file, size);
}

}  // namespace plat
