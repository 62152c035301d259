// The directory records of an ISO 9660 image, walked from the root before
// libarchive reads them, each directory once. libarchive gives up on the
// whole directory, and with it every directory it has not read yet, at one
// record it cannot take: an extent beyond the end of the volume, a record
// too short for its name. It loops without end on directories that lead
// back into the tree. The survey finds those records, hides each from
// libarchive (the overlay turns it into a "." record, which libarchive
// passes over, or a malformed one into the end of its sector) and keeps
// what is needed to list it all the same: a damaged directory is listed,
// empty, and said to be not read in full; a file whose data lies beyond the
// image is listed as its record describes it.
//
// Example:
//   const IsoSurvey s = survey_directories(image, 2048, volume_blocks, root_sector, root_length);
//   reader applies s.overlay to every byte it hands libarchive;
//   for (const IsoHiddenRecord& r : s.hidden) catalogue.add(s.path_of(r.parent), r);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "volume/image/image_source.h"

namespace plat {

struct IsoHiddenRecord {
    size_t parent = 0;       // index into IsoSurvey::dirs
    std::string name;        // as libarchive would give it (iso_record_name)
    bool directory = false;
    uint32_t time = 0;       // packed stamp
    int64_t size = 0;
    std::string damage;      // a directory's: why it is not read
};

struct IsoSurvey {
    // The directories walked; 0 is the root. Each names its parent.
    struct Dir {
        size_t parent = 0;
        std::string name;
        std::string damage;   // why its own records were not read in full; empty when they were
    };
    std::vector<Dir> dirs;
    std::vector<IsoHiddenRecord> hidden;
    std::map<uint64_t, uint8_t> overlay;   // image offset -> the byte libarchive reads there instead

    // The names of the directories from the root down to `dir`, the root's excluded.
    std::vector<std::string> path_of(size_t dir) const;
};

// Walks the tree whose root directory lies at `root_sector` (in logical
// blocks of `block` bytes) and is `root_length` bytes long, inside the image
// and the volume of `volume_blocks` blocks.
IsoSurvey survey_directories(ImageSource& image, uint64_t block, uint64_t volume_blocks, uint64_t root_sector,
                             uint64_t root_length);

// A record's identifier as libarchive names a plain ISO 9660 entry: a
// version ";1" and then one trailing "." cut off.
std::string iso_record_name(const uint8_t* identifier, size_t length);

// A record's date and time (7 bytes: years since 1900, month, day, hour,
// minute, second, offset from GMT in quarter hours) as a packed stamp of
// local time, read as libarchive reads it.
uint32_t iso_record_stamp(const uint8_t* recorded);

}  // namespace plat
