// Reads one open host directory: every name with the facts DOS shows for it,
// at one getdents64 pass and one statx per entry.
//
// read_names() comes first and collects the names and the types the
// directory itself tells; read_details() then stats each entry relative to
// the directory's descriptor (links are never followed) and tells which
// subdirectories belong to another mount. Between the two the caller may do
// anything (the walk's test seam sits there).
//
// Example:
//   MountIdentity home;
//   uint32_t stamp;
//   mount_of(root_fd, home, stamp);   // the volume's own mount, once
//   HostDirContent c;
//   read_names(fd, c);
//   read_details(fd, home, c);
//   for (auto& e : c.entries) { c.name(e) ... e.attr ... }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace plat {

// Which mount a directory belongs to: the device, and the mount itself when
// the kernel tells it (a bind mount shares the device of its source).
struct MountIdentity {
    dev_t dev = 0;
    uint64_t mount_id = 0;
    bool has_mount_id = false;
};

// The mount of the directory open at `fd`, and the directory's own stamp;
// false with errno set on failure.
bool mount_of(int fd, MountIdentity& out, uint32_t& stamp);

struct HostDirEntry {
    uint32_t name_off;       // into HostDirContent::names, NUL-terminated
    uint8_t attr;            // DOS attribute bits, kHidden included
    bool other_mount;        // a directory where another mount begins
    uint32_t time;           // packed stamp; 1980-01-01 when the entry could not be stat'ed
    int64_t size;
};

// What Detail::all adds to an entry.
struct HostDirDetail {
    int64_t allocated;       // bytes of its blocks; -1 when it could not be stat'ed
    int64_t seconds;         // its time; DirEntry::kNoSeconds when it could not be stat'ed
};

struct HostDirContent {
    std::string names;
    std::vector<HostDirEntry> entries;
    std::vector<HostDirDetail> details;   // one per entry when read_details was asked for them
    int error = 0;           // the first errno met; what was read stays
    std::string_view name(const HostDirEntry& e) const { return names.data() + e.name_off; }
};

void read_names(int fd, HostDirContent& out);
class StatRing;
// With a ring (one per thread), the entries are stat'ed in batches through it.
void read_details(int fd, const MountIdentity& home, HostDirContent& out, bool details = false,
                  StatRing* ring = nullptr);

}  // namespace plat
