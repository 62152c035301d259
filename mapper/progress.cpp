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

// The digits of one more than `digits` (len of them, room for one more),
// in place; returns the first digit that changed.
int Progress::add_one(char* digits, int& len) {
    int k = len - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
        ++digits[k];
        return k;
    }
    std::memmove(digits + 1, digits, static_cast<size_t>(len));
    digits[0] = '1';
    ++len;
    return 0;
}

void Progress::show_count(int64_t n) {
    // Runs for every entry of every phase: the digits the screen already
    // shows in the current colour are left standing, so mostly one is written.
    const bool trusted = con_.changes() == seen_changes_ && con_.text_attr == shown_attr_;
    int same = 0;
    if (trusted && shown_value_ >= 0 && n == shown_value_ + 1) {
        same = add_one(shown_, shown_len_);   // counting up one by one, as the scans do
    } else {
        char buf[sizeof shown_];
        auto res = std::to_chars(buf, buf + sizeof buf, n);
        const auto len = static_cast<int>(res.ptr - buf);
        if (trusted) {
            while (same < std::min(len, shown_len_) && buf[same] == shown_[same]) ++same;
        }
        std::memcpy(shown_, buf, static_cast<size_t>(len));
        shown_len_ = len;
    }
    const int len = shown_len_;
    const bool fits = column_ + len <= plat::Console::kCols;   // no wrap, no scroll
    if (!fits) {
        same = 0;
    } else if (!trusted) {
        // Something else wrote since: the screen itself tells what stands.
        while (same < len && con_.char_at(column_ + same, row_) == static_cast<unsigned char>(shown_[same]) &&
               con_.attr_at(column_ + same, row_) == con_.text_attr)
            ++same;
    }
    con_.go_to(column_ + same, row_);
    const uint64_t before = con_.changes();
    con_.write(std::string_view(shown_ + same, static_cast<size_t>(len - same)));
    // Trusted next time only if the write was all that happened.
    seen_changes_ = fits && con_.changes() == before + 1 ? con_.changes() : UINT64_MAX;
    shown_attr_ = con_.text_attr;
    shown_value_ = n;
}

}  // namespace zorvi
