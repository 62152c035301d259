// Putting the tables into report order.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorvi {
struct MapperState;
void SORTDIRS(MapperState& st, int64_t count);
void SORTFILES(MapperState& st, int64_t count);
// The sorting phases shown beside each extraction.
void SORTDIRSPHASE(MapperState& st);
void SORTFILESPHASE(MapperState& st);
// Byte order of two directory paths as padded to 68 columns with spaces.
int COMPAREPATHS(std::string_view a, std::string_view b);
}  // namespace zorvi
