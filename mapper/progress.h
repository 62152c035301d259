// The progress counter every phase shows.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorvi {
struct MapperState;
// Writes the label at the cursor and remembers where the count goes.
void show_phase_label(MapperState& st, std::string_view label);
// Writes n at the remembered place; longer earlier digits stay standing.
void show_count(MapperState& st, int64_t n);
}  // namespace zorvi
