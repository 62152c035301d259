// The report body: one block per directory, three entries to a line.
#pragma once

namespace zorvi {
struct MapperState;
// Opens the report, writes every page and closes it.
void write_disk_map(MapperState& st);
}  // namespace zorvi
