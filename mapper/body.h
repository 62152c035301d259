// The report body: one block per directory, three entries to a line.
#pragma once

#include <cstdint>
#include <string>

namespace zorvi {
struct MapperState;
void GENERATEMAP(MapperState& st);
std::string ENTRYTEXT(const MapperState& st, int64_t n);
}  // namespace zorvi
