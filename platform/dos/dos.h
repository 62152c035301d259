// DOS services of one process: drives, directory search, disk space and the
// clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "dos/drives.h"
#include "volume/volume.h"

namespace plat {

// How a step of a directory search ended, numbered as DOS numbered it.
enum class SearchResult : int {
    found = 0,            // an entry is in the record
    path_not_found = 3,   // no such drive or directory
    no_more_files = 18,   // the directory has nothing more
};

struct SearchRec {
    std::unique_ptr<Listing> listing;   // search state
    uint8_t mask = 0;
    uint8_t attr = 0;
    uint32_t time = 0;
    int64_t size = 0;
    std::string name;
};

class Dos {
public:
    Dos(DriveTable drives, Clock clock);

    // Every entry of `directory`, "D:\PATH\" with its closing backslash,
    // that `mask` lets through: normal files always; hidden, system,
    // directory and volume-label entries when their bit is in it.
    // `detail` is a hint; see volume.h.
    SearchResult find_first(std::string_view directory, uint8_t mask, SearchRec& rec,
                            Detail detail = Detail::full);
    SearchResult find_next(SearchRec& rec);

    int64_t drive_size(int drive);   // -1 for a drive that does not exist
    int64_t drive_free(int drive);

    const Clock& clock() const { return clock_; }

    DriveTable& drives() { return drives_; }

private:
    DriveTable drives_;
    Clock clock_;
};

}  // namespace plat
