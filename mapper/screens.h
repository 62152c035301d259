// The mapper's fixed screens: title box, help screen, closing box.
#pragma once

#include <cstdint>

namespace plat {
class Console;
}

namespace zorvi {

inline constexpr const char* kLongVersion = "3.10";
inline constexpr const char* kLongDate = "24 Jul 1988";
inline constexpr const char* kShortVersion = "3.1";
inline constexpr const char* kShortDate = "24 Jul 88";

// Text attributes of a run's rows under the title box: the options summary
// and the completion line, and the progress rows.
inline constexpr uint8_t kSummaryColour = 10;
inline constexpr uint8_t kProgressColour = 15;

void show_title_box(plat::Console& con);
// The help box under the title box, then a box with version and credits.
void show_help_screen(plat::Console& con);

}  // namespace zorvi
