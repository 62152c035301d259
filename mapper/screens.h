// The mapper's fixed screens: title box, help screen, closing box.
#pragma once

namespace zorvi {
struct MapperState;

inline constexpr const char* kLongVersion = "3.10";
inline constexpr const char* kLongDate = "24 Jul 1988";
inline constexpr const char* kShortVersion = "3.1";
inline constexpr const char* kShortDate = "24 Jul 88";

void show_title_box(MapperState& st);
void show_help_screen(MapperState& st);   // the help box under the title box, then show_closing_box
void show_closing_box(MapperState& st);
}  // namespace zorvi
