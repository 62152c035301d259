// Putting the tables into report order.
#pragma once

#include <string_view>

#include "tables.h"

namespace zorvi {
class Progress;

// Directories in the byte order of their paths padded to 68 columns.
void sort_directories(DirTable& directories, Progress& progress);
// Entries by directory number, then by the bytes of their padded names.
void sort_entries(FileTable& entries, Progress& progress);
// The sorting phases, each shown beside the extraction before it.
void sort_directories_phase(DirTable& directories, Progress& progress);
void sort_entries_phase(FileTable& entries, Progress& progress);
// Byte order of two directory paths as padded to 68 columns with spaces.
int compare_padded_paths(std::string_view a, std::string_view b);

}  // namespace zorvi
