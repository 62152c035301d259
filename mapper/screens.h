// The mapper's fixed screens: title box, help screen, closing box.
#pragma once

namespace zorvi {
struct MapperState;

inline constexpr const char* LONGVER = "3.10";
inline constexpr const char* LONGDATE = "24 Jul 1988";
inline constexpr const char* SHORTVER = "3.1";
inline constexpr const char* SHORTDATE = "24 Jul 88";

void TITLEBOX(MapperState& st);
void HELPSCREEN(MapperState& st);   // the help box under the title box, then HELPENDBOX
void HELPENDBOX(MapperState& st);
}  // namespace zorvi
