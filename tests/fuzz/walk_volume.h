// A bounded walk over every directory of a volume, as the disk mapper makes
// it; shared by the fuzzer and the tests that replay hostile images.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "volume/volume.h"

namespace zt {

struct WalkCount {
    size_t dirs = 0;       // directories that could be listed
    size_t entries = 0;    // entries delivered, dot entries and labels included
    int64_t total = 0, free = 0;
};

// Lists at most `max_dirs` directories, breadth first; asks for the free
// space unless `count_free` is false (then `free` stays zero).
inline WalkCount walk_volume(plat::Volume& vol, size_t max_dirs, bool count_free = true) {
    WalkCount n;
    n.total = vol.total_bytes();
    if (count_free) n.free = vol.free_bytes();
    std::deque<std::string> todo{"\\"};
    size_t listed = 0;
    while (!todo.empty() && listed < max_dirs) {
        const std::string dir = todo.front();
        todo.pop_front();
        ++listed;
        auto l = vol.list(dir, plat::Detail::full);
        if (!l) continue;
        ++n.dirs;
        plat::DirEntry e;
        while (l->next(e)) {
            ++n.entries;
            if ((e.attr & plat::kDirectory) && !(e.attr & plat::kVolumeId) && !e.name.empty() && e.name[0] != '.')
                todo.push_back(dir + e.name + "\\");
        }
    }
    return n;
}

}  // namespace zt
