// qcow and qcow2 virtual disks through libqcow, opened read-only.
#include <libqcow.h>

#include <algorithm>
#include <vector>

#include "core/shared_library.h"
#include "volume/image/byte_fields.h"
#include "volume/image/image_source.h"
#include "volume/image/library_image.h"
#include "volume/image/qcow_header.h"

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
    static void free_file(File* f) { libqcow().file_free(&f, nullptr); }
    static void close_file(File* f) { libqcow().file_close(f, nullptr); }
    static void trace(Error* e, char* text, size_t size) { libqcow().error_backtrace_sprint(e, text, size); }
    static void free_error(Error** e) { libqcow().error_free(e); }
};

// False, with `why` set, when an opened file cannot be read on its own.
bool readable_alone(libqcow_file_t* file, std::string& why) {
    libqcow_error_t* error = nullptr;
    size_t backing = 0;
    const int has_backing = libqcow().file_get_utf8_backing_filename_size(file, &backing, &error);
    if (has_backing < 0) {
        why = "qcow: " + take_library_error<Qcow>(error);
        return false;
    }
    if (has_backing == 1 && backing > 1) {
        std::string name(backing, '\0');
        if (libqcow().file_get_utf8_backing_filename(file, reinterpret_cast<uint8_t*>(name.data()), backing, &error) != 1) {
            why = "qcow: " + take_library_error<Qcow>(error);
            return false;
        }
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        why = "qcow with a backing file (" + name + "): its contents depend on that file, which is not read; "
              "merge it first (qemu-img convert -O raw)";
        return false;
    }
    uint32_t method = 0;
    if (libqcow().file_get_encryption_method(file, &method, &error) != 1) {
        why = "qcow: " + take_library_error<Qcow>(error);
        return false;
    }
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
        why = "an encrypted qcow image: it cannot be read without its key";
        return false;
    }
    return true;
}

// The tables of a qcow file, followed to every cluster they name. libqcow
// copies whole clusters out of what it read from the file, so a table or
// data cluster cut short by the end of the file overruns its buffer: every
// one must lie inside the file, and start a cluster as images have them,
// before any is read. False, with `why` set, when one does not.
class TableCheck {
public:
    explicit TableCheck(ImageSource& file) : file_(file) {}

    bool run(std::string& why) {
        // Read as far as the longer header reaches; what a short file lacks reads as zeros.
        uint8_t head[sizeof(QcowHeaderV2)] = {};
        if (!file_.read(0, head, std::min<uint64_t>(sizeof head, file_.size()))) {
            why = "cannot read the header";
            return false;
        }
        const QcowHeaderV1 v1 = load<QcowHeaderV1>(head);
        const QcowHeaderV2 v2 = load<QcowHeaderV2>(head);
        const uint32_t version = v2.version;   // where both versions keep it
        if (version == 1) {
            cluster_bits_ = v1.cluster_bits;
            const unsigned l2_bits = v1.l2_bits;
            if (cluster_bits_ < 9 || cluster_bits_ > 21 || l2_bits < 6 || l2_bits > 16) {
                why = "the cluster or L2 table size is out of range";
                return false;
            }
            const uint64_t span = uint64_t(1) << (cluster_bits_ + l2_bits);   // what one L2 table maps
            l2_entries_ = uint64_t(1) << l2_bits;
            const uint64_t disk = v1.disk_size;
            const uint64_t l1_entries = disk / span + (disk % span != 0);
            return walk_l1(v1.l1_table_offset, l1_entries, true, why);
        }
        if (version != 2 && version != 3) return true;   // libqcow has refused it already
        cluster_bits_ = v2.cluster_bits;
        if (cluster_bits_ < 9 || cluster_bits_ > 21) {
            why = "the cluster size is out of range";
            return false;
        }
        l2_entries_ = cluster() / sizeof(QcowTableEntry);
        return walk_l1(v2.l1_table_offset, v2.l1_entries, false, why) &&
               walk_refcounts(v2.refcount_table_offset, v2.refcount_table_clusters, why);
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

    static bool past_end(const char* what, uint64_t off, std::string& why) {
        why = std::string(what) + " at byte " + std::to_string(off) + " runs past the end of the file";
        return false;
    }

    static bool unaligned(const char* what, uint64_t off, std::string& why) {
        why = std::string(what) + " at byte " + std::to_string(off) + " does not start a cluster";
        return false;
    }

    // The `count` entries of the table at `off`, or false when it does not
    // lie inside the file.
    bool table(uint64_t off, uint64_t count, std::vector<QcowTableEntry>& entries) {
        constexpr uint64_t kEntry = sizeof(QcowTableEntry);
        if (count > file_.size() / kEntry || off > file_.size() || count * kEntry > file_.size() - off) return false;
        entries.resize(static_cast<size_t>(count));
        return file_.read(off, entries.data(), entries.size() * kEntry);
    }

    bool inside(uint64_t off, uint64_t n) const { return off <= file_.size() && n <= file_.size() - off; }

    bool walk_l1(uint64_t off, uint64_t count, bool version1, std::string& why) {
        std::vector<QcowTableEntry> l1, l2;
        if (!table(off, count, l1)) return past_end("the L1 table", off, why);
        for (const QcowTableEntry& stored : l1) {
            const uint64_t entry = stored;
            if (!version1 && (entry & ~(kOffsetMask | kCopied)) != 0) {
                why = "an entry of the L1 table sets reserved bits";
                return false;
            }
            const uint64_t l2_at = version1 ? entry : entry & kOffsetMask;
            if (l2_at == 0) continue;
            if (l2_at % cluster() != 0) return unaligned("an L2 table", l2_at, why);
            if (!table(l2_at, l2_entries_, l2)) return past_end("an L2 table", l2_at, why);
            for (const QcowTableEntry& data : l2)
                if (!check_cluster(data, version1, why)) return false;
        }
        return true;
    }

    bool check_cluster(uint64_t entry, bool version1, std::string& why) {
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
            if (!version1 && (entry & ~(kOffsetMask | kCopied | kZeros)) != 0) {
                why = "an entry of an L2 table sets reserved bits";
                return false;
            }
            data = version1 ? entry : entry & kOffsetMask;
            if (data == 0) return true;
            // libqcow rounds the offset down to a cluster's start, reading
            // other bytes than these; images never hold one off its start.
            if (data % cluster() != 0) return unaligned(what, data, why);
            length = cluster();
        }
        return inside(data, length) || past_end(what, data, why);
    }

    bool walk_refcounts(uint64_t off, uint64_t clusters, std::string& why) {
        std::vector<QcowTableEntry> refcounts;
        if (clusters > file_.size() || !table(off, clusters * cluster() / sizeof(QcowTableEntry), refcounts))
            return past_end("the refcount table", off, why);
        for (const QcowTableEntry& stored : refcounts) {
            const uint64_t block = stored & kOffsetMask;
            if (block != 0 && block % cluster() != 0) return unaligned("a refcount block", block, why);
            if (block != 0 && !inside(block, cluster())) return past_end("a refcount block", block, why);
        }
        return true;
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
    libqcow_file_t* fresh = nullptr;
    libqcow_error_t* error = nullptr;
    if (libqcow().file_initialize(&fresh, &error) != 1) {
        why = "qcow: " + take_library_error<Qcow>(error);
        return nullptr;
    }
    FileHandle<Qcow> unopened(fresh);
    if (libqcow().file_open(unopened.get(), path.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
        why = "qcow: the header is damaged: " + take_library_error<Qcow>(error);
        return nullptr;
    }
    OpenFile<Qcow> file(unopened.release());
    if (!readable_alone(file.get(), why)) return nullptr;
    {
        auto bytes = open_image_file(path, why);
        if (!bytes) {
            why = "qcow: " + why;
            return nullptr;
        }
        if (!TableCheck(*bytes).run(why)) {
            why = "qcow: the file is damaged: " + why;
            return nullptr;
        }
    }
    size64_t size = 0;
    if (libqcow().file_get_media_size(file.get(), &size, &error) != 1) {
        why = "qcow: " + take_library_error<Qcow>(error);
        return nullptr;
    }
    return std::make_unique<LibraryImage<Qcow>>(std::move(file), size);
}

}  // namespace plat
