// The command line: switch words and the drive word.
#pragma once

namespace zorvi {
struct MapperState;
void PARSECMDLINE(MapperState& st);
}  // namespace zorvi
