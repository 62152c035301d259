// The volume scan: measure the drive, find every directory breadth first,
// then collect every entry of every directory.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "tables.h"

namespace plat {
class Console;
class Dos;
}  // namespace plat

namespace zorvi {
class Progress;

// The drive as measured before the walk.
struct DriveFigures {
    int number = 0;            // 1 is A
    std::string prefix;        // "C:"
    int64_t total_bytes = 0;   // -1 for a drive that does not exist
    int64_t free_bytes = 0;
    bool exists = false;       // a volume stands behind the letter
};

// What the walk found: both tables, then what the entries add up to.
struct ScanResult {
    DriveFigures drive;
    DirTable directories;   // the root first, then breadth first; sorted before the entries are collected
    FileTable entries;
    int64_t used_bytes = 0;
    std::string volume_label;   // "[No Label]" when the root has none
};

// The drive the word names, by its first letter; a drive that does not
// exist is named on `errors` (unless its mapping has said why already).
// Ends with an empty row on the screen, where the phases start.
DriveFigures measure_drive(plat::Dos& dos, std::string_view drive_word, std::ostream& errors, plat::Console& con);
// Every directory of the drive, breadth first from its root.
DirTable collect_directories(plat::Dos& dos, const DriveFigures& drive, Progress& progress);
// Every entry of every directory of scan.directories, with the label and
// the used bytes.
void collect_entries(plat::Dos& dos, ScanResult& scan, Progress& progress);

}  // namespace zorvi
