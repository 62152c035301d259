#include "progress.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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
    char buf[sizeof shown_];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    const auto len = static_cast<int>(res.ptr - buf);
    const bool fits = column_ + len <= plat::Console::kCols;   // no wrap, no scroll
    int same = 0;
    if (fits) {
        if (con_.changes() == seen_changes_ && con_.text_attr == shown_attr_) {
            // Untouched since this counter wrote there.
            while (same < std::min(len, shown_len_) && buf[same] == shown_[same]) ++same;
        } else {
            while (same < len && con_.char_at(column_ + same, row_) == static_cast<unsigned char>(buf[same]) &&
                   con_.attr_at(column_ + same, row_) == con_.text_attr)
                ++same;
        }
    }
    con_.go_to(column_ + same, row_);
    const uint64_t before = con_.changes();
    con_.write(std::string_view(buf + same, static_cast<size_t>(len - same)));
    // Trusted next time only if the write was all that happened.
    seen_changes_ = fits && con_.changes() == before + 1 ? con_.changes() : UINT64_MAX;
    shown_attr_ = con_.text_attr;
    shown_len_ = len;
    std::memcpy(shown_, buf, static_cast<size_t>(len));
}

}  // namespace zorvi
