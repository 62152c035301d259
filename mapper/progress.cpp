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
    // Runs for every entry of every phase: the digits the screen already
    // shows in the current colour are left standing, so mostly one is written.
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    const auto len = static_cast<int>(res.ptr - digits);
    int same = 0;
    if (column_ + len <= plat::Console::kCols) {   // no wrap, no scroll
        while (same < len && con_.char_at(column_ + same, row_) == static_cast<unsigned char>(digits[same]) &&
               con_.attr_at(column_ + same, row_) == con_.text_attr)
            ++same;
    }
    con_.go_to(column_ + same, row_);
    con_.write(std::string_view(digits + same, static_cast<size_t>(len - same)));
}

}  // namespace zorvi
