// Putting the tables into report order.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorvi {
struct MapperState;
void sort_directories(MapperState& st, int64_t count);
void sort_entries(MapperState& st, int64_t count);
// The sorting phases shown beside each extraction.
void sort_directories_phase(MapperState& st);
void sort_entries_phase(MapperState& st);
// Byte order of two directory paths as padded to 68 columns with spaces.
int compare_padded_paths(std::string_view a, std::string_view b);
}  // namespace zorvi
