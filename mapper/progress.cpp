#include "progress.h"

#include <charconv>

#include "console/console.h"

namespace zorvi {

void Progress::show_label(std::string_view label) {
    con_.write(label);
    column_ = con_.where_x();
    row_ = con_.where_y();
}

void Progress::show_count(int64_t n) {
    // Runs for every entry of every phase: mostly one digit changes.
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    con_.write_glyphs_at(column_, row_, std::string_view(digits, static_cast<size_t>(res.ptr - digits)));
}

}  // namespace zorvi
