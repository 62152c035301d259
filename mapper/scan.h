// The volume scan: measure the drive, find every directory breadth first,
// then collect every entry of every directory.
#pragma once

namespace zorvi {
struct MapperState;
void MEASUREDISK(MapperState& st);
void EXTRACTDIRS(MapperState& st);
void EXTRACTFILES(MapperState& st);
}  // namespace zorvi
