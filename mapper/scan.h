// The volume scan: measure the drive, find every directory breadth first,
// then collect every entry of every directory.
#pragma once

namespace zorvi {
struct MapperState;
void measure_drive(MapperState& st);
void collect_directories(MapperState& st);
void collect_entries(MapperState& st);
}  // namespace zorvi
