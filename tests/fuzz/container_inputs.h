// One run of the container readers' fuzz targets over an input, shared by
// the fuzzers and by the tests that replay their kept inputs. Each returns
// null when the input was opened and read soundly or refused with a reason,
// else what went wrong.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "volume/fat/fat_layout.h"
#include "volume/fat/partition_table.h"
#include "volume/image/image_source.h"
#include "volume/volume.h"
#include "fuzz/sparse_image.h"
#include "fuzz/walk_volume.h"

namespace zt {

// The input as a file in memory, reused from run to run, for the readers
// that open images only by name; its name.
inline std::string as_named_file(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("fuzz-image", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return {};
    for (size_t done = 0; done < size;) {
        const ssize_t w = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (w <= 0) return {};
        done += static_cast<size_t>(w);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// A few reads over an open disk, its start and its end; one past its end
// must fail.
inline const char* read_some(plat::ImageSource& disk) {
    uint8_t buf[4096];
    const uint64_t size = disk.size();
    disk.read(0, buf, static_cast<size_t>(std::min<uint64_t>(size, sizeof buf)));
    if (size >= sizeof buf) disk.read(size - sizeof buf, buf, sizeof buf);
    if (disk.read(size, buf, 1)) return "a read past the disk's end succeeded";
    return nullptr;
}

inline const char* opened_or_refused(std::unique_ptr<plat::ImageSource> disk, const std::string& why) {
    if (!disk) return why.empty() ? "a refusal without a reason" : nullptr;
    return read_some(*disk);
}

// The input as a gzip'ed image read from memory: once open, every read must
// give the bytes a front-to-back read gave, wherever it starts.
inline const char* read_gzip(const uint8_t* data, size_t size) {
    constexpr uint64_t kMaxChecked = 4 << 20;   // beyond it a run would only inflate more of the same
    std::string why;
    auto image = plat::open_gzip_image(plat::image_from_bytes(data, size), why);
    if (!image) return why.empty() ? "a refusal without a reason" : nullptr;
    const uint64_t checked = std::min(image->size(), kMaxChecked);
    std::vector<uint8_t> whole(static_cast<size_t>(checked));
    constexpr size_t kStep = 65536;
    for (uint64_t off = 0; off < checked; off += kStep) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kStep, checked - off));
        if (!image->read(off, whole.data() + off, n)) return "a read failed after the whole file checked out";
    }
    // Back to front, at places the input's last bytes choose.
    uint8_t buf[4096];
    for (size_t i = 0; i < 4 && checked > 0; ++i) {
        const uint64_t pick = size > i ? data[size - 1 - i] : 0;
        const uint64_t off = (checked - 1) - (checked - 1) * pick / 255;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buf, checked - off));
        if (!image->read(off, buf, n)) return "a read failed after the whole file checked out";
        if (std::memcmp(buf, whole.data() + off, n) != 0) return "a read gave other bytes than the first";
    }
    uint8_t past;
    if (image->read(image->size(), &past, 1)) return "a read past the image's end succeeded";
    return nullptr;
}

// The input as a compact CD-ROM image (sparse_image.h) of at most 1 MiB,
// which holds room for tens of thousands of entries (larger ones only make
// runs slow): a bounded walk of every directory must end, and list no more
// entries than the image has room for directory records (34 bytes at least;
// each directory adds its "." and ".." and the root its label).
inline const char* walk_iso(const uint8_t* data, size_t size) {
    std::string why;
    const SparseImage image = decode_sparse(data, size);
    if (image.size > (1u << 20)) return nullptr;
    const uint64_t room = image.size / 34;
    auto vol = plat::open_iso_volume(sparse_source(image), "cd.iso", why);
    if (!vol) return why.empty() ? "a refusal without a reason" : nullptr;
    const auto n = zt::walk_volume(*vol, 64);
    if (n.entries > room + 2 * n.dirs + 1) return "more entries than the image has room for";
    return nullptr;
}

// The input as a compact disk image (sparse_image.h) through the walk of its
// partition tables: it must end, name every partition it gives, and give no
// more than the tables have room for (four primaries, one logical per
// sector of the image, the entries of a GPT array of at most 4 MiB); then
// the search for a FAT volume among them must open one or say why not.
inline const char* walk_partitions(const uint8_t* data, size_t size) {
    auto source = sparse_source(decode_sparse(data, size));
    std::string why;
    const auto partitions = plat::fat_partitions(*source, why);
    const uint64_t room = 4 + source->size() / 512 + (4u << 20) / 128;
    if (partitions.size() > room) return "more partitions than the tables have room for";
    for (const plat::Partition& p : partitions)
        if (p.name.empty()) return "a partition without a name";
    std::string fat_why;
    if (!plat::find_fat_volume(*source, fat_why) && fat_why.empty()) return "a refusal without a reason";
    return nullptr;
}

// The input as 1 byte choosing the container reader, then the container.
inline const char* read_floppy(const uint8_t* data, size_t size) {
    static constexpr const char* kFormats[] = {"imd", "tele", "copyqm", "ldbs", "dsk", "edsk", "apridisk"};
    if (size < 1) return nullptr;
    auto container = plat::image_from_bytes(data + 1, size - 1);
    std::string why;
    auto disk = plat::open_floppy_image(*container, kFormats[data[0] % std::size(kFormats)], why);
    return opened_or_refused(std::move(disk), why);
}

inline const char* read_vhd(const uint8_t* data, size_t size) {
    std::string why;
    auto disk = plat::open_vhd_image(as_named_file(data, size), why);
    return opened_or_refused(std::move(disk), why);
}

inline const char* read_vdi(const uint8_t* data, size_t size) {
    std::string why;
    auto disk = plat::open_vdi_image(plat::image_from_bytes(data, size), why);
    return opened_or_refused(std::move(disk), why);
}

inline const char* read_qcow(const uint8_t* data, size_t size) {
    std::string why;
    auto disk = plat::open_qcow_image(as_named_file(data, size), why);
    return opened_or_refused(std::move(disk), why);
}

}  // namespace zt
