#include "volume/host/host_dir_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "core/clock.h"
#include "volume/host/stat_ring.h"
#include "volume/volume.h"

namespace plat {
namespace {
constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_MTIME | STATX_SIZE | STATX_BLOCKS | STATX_MNT_ID;
// Links are never followed, nor mounts waited for.
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

uint8_t attr_of_type(unsigned char d_type) {
    switch (d_type) {
    case DT_DIR: return kDirectory;
    case DT_REG: return kArchive;
    default: return kSystem;
    }
}

MountIdentity identity_of(const struct statx& sx) {
    MountIdentity m;
    m.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.has_mount_id = (sx.stx_mask & STATX_MNT_ID) != 0;
    m.mount_id = m.has_mount_id ? sx.stx_mnt_id : 0;
    return m;
}

bool same_mount(const MountIdentity& a, const MountIdentity& b) {
    if (a.dev != b.dev) return false;
    return !(a.has_mount_id && b.has_mount_id) || a.mount_id == b.mount_id;
}
}  // namespace

bool mount_of(int fd, MountIdentity& out, uint32_t& stamp) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, kWanted, &sx) != 0) return false;
    out = identity_of(sx);
    stamp = pack_stamp(static_cast<time_t>(sx.stx_mtime.tv_sec));
    return true;
}

void read_names(int fd, HostDirContent& out) {
    // One large buffer per thread: a directory of thousands of names comes in
    // a few calls. Left uninitialised, so only the pages a directory fills
    // become resident; every reader thread has one.
    constexpr size_t kBufferSize = 256 * 1024;
    thread_local std::unique_ptr<char[]> buf(new char[kBufferSize]);
    for (;;) {
        ssize_t n = ::getdents64(fd, buf.get(), kBufferSize);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = errno;
            return;
        }
        for (ssize_t pos = 0; pos < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buf.get() + pos);
            pos += d->d_reclen;
            const char* s = d->d_name;
            if (s[0] == '.' && (s[1] == '\0' || (s[1] == '.' && s[2] == '\0'))) continue;
            // An entry that cannot be stat'ed shows the earliest date DOS has.
            HostDirEntry e{static_cast<uint32_t>(out.names.size()), attr_of_type(d->d_type), false,
                           pack_stamp(DateTime{1980, 1, 1, 0, 0, 0}), 0};
            if (s[0] == '.') e.attr |= kHidden;
            out.names.append(s, std::strlen(s) + 1);
            out.entries.push_back(e);
        }
    }
}

void read_details(int fd, const MountIdentity& home, HostDirContent& out, bool details, StatRing* ring) {
    if (details) out.details.assign(out.entries.size(), HostDirDetail{-1, DirEntry::kNoSeconds});
    size_t kept = 0;
    StampPacker stamps;   // a directory's times tend to share their hours
    const auto take = [&](size_t i, const struct statx& sx, int error) {
        HostDirEntry e = out.entries[i];
        if (error != 0) {
            if (error == ENOENT) return;   // gone since its name was read
            // The name and the type the directory gave stay.
            if (out.error == 0) out.error = error;
            if (details) out.details[kept] = HostDirDetail{-1, DirEntry::kNoSeconds};
            out.entries[kept++] = e;
            return;
        }
        uint8_t hidden = e.attr & kHidden;
        mode_t mode = sx.stx_mode;
        e.size = 0;
        if (S_ISDIR(mode)) {
            e.attr = kDirectory;
            e.other_mount = !same_mount(identity_of(sx), home);
        } else if (S_ISREG(mode)) {
            e.attr = kArchive;
            e.size = static_cast<int64_t>(sx.stx_size);
        } else {
            e.attr = kSystem;
        }
        if (!(mode & S_IWUSR)) e.attr |= kReadOnly;
        e.attr |= hidden;
        e.time = stamps.pack(static_cast<time_t>(sx.stx_mtime.tv_sec));
        if (details) out.details[kept] = HostDirDetail{static_cast<int64_t>(sx.stx_blocks) * 512, sx.stx_mtime.tv_sec};
        out.entries[kept++] = e;
    };
    // In batches of the ring's depth: the results wait in a buffer of that
    // size, whatever the directory's.
    struct Batch {
        const char* names[StatRing::kDepth];
        struct statx results[StatRing::kDepth];
        int errors[StatRing::kDepth];
    };
    thread_local std::unique_ptr<Batch> batch(new Batch);
    const size_t count = out.entries.size();
    for (size_t first = 0; first < count; first += StatRing::kDepth) {
        const size_t n = std::min<size_t>(StatRing::kDepth, count - first);
        for (size_t k = 0; k < n; ++k) batch->names[k] = out.names.data() + out.entries[first + k].name_off;
        if (ring != nullptr) {
            ring->stat_all(fd, batch->names, n, kStatFlags, kWanted, batch->results, batch->errors);
        } else {
            stat_plainly(fd, batch->names, n, kStatFlags, kWanted, batch->results, batch->errors);
        }
        for (size_t k = 0; k < n; ++k) take(first + k, batch->results[k], batch->errors[k]);
    }
    out.entries.resize(kept);
    if (details) out.details.resize(kept);
}

}  // namespace plat
