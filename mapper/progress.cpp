#include "progress.h"

#include <charconv>
#include <span>
#include <string>

#include "console/console.h"

namespace zorvi {

void Progress::show_label(std::string_view label) {
    con_.write(label);
    column_ = con_.where_x();
    row_ = con_.where_y();
}

void Progress::show_count(int64_t n) {
    // Runs for every entry of every phase: mostly the last digit changes,
    // and the screen is told only of what did.
    if (last_ < 0 || n != last_ + 1 || con_.text_attr != cells_[1] || !step_up()) make_cells(n);
    last_ = n;
    const std::span<const uint8_t> cells(cells_, static_cast<size_t>(digits_) * 2);
    if (con_.put_cells(column_, row_, cells)) return;
    // Near the right edge: wrapped (and scrolled) as any write is.
    std::string text;
    for (int i = 0; i < digits_; ++i) text += static_cast<char>(cells_[2 * i]);
    con_.go_to(column_, row_);
    con_.write(text);
}

bool Progress::step_up() {
    for (int i = digits_ - 1; i >= 0; --i) {
        uint8_t& digit = cells_[2 * i];
        if (digit != '9') {
            ++digit;
            return true;
        }
        digit = '0';
    }
    return false;   // one digit more: made afresh
}

void Progress::make_cells(int64_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    digits_ = static_cast<int>(end - digits);
    for (int i = 0; i < digits_; ++i) {
        cells_[2 * i] = static_cast<uint8_t>(digits[i]);
        cells_[2 * i + 1] = con_.text_attr;
    }
}

}  // namespace zorvi
