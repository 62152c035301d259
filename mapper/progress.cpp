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
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    const auto len = static_cast<int>(res.ptr - buf);
    int same = 0;
    if (column_ + len <= plat::Console::kCols) {
        while (same < len && con_.char_at(column_ + same, row_) == static_cast<unsigned char>(buf[same]) &&
               con_.attr_at(column_ + same, row_) == con_.text_attr)
            ++same;
    }
    con_.go_to(column_ + same, row_);
    con_.write(std::string_view(buf + same, static_cast<size_t>(len - same)));
}

}  // namespace zorvi
