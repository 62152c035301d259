// The report body: one block per directory, three entries to a line.
#pragma once

#include <string>

namespace zorvi {
struct EntryRecord;
struct MapperState;
// An entry as its cell shows it: padded name, size or <dir>, date MM-DD-YY.
std::string entry_text(const EntryRecord& e);
// Opens the report, writes every page and closes it.
void write_disk_map(MapperState& st);
}  // namespace zorvi
