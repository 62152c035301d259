/*
 * Keeps an 80 by 25 text screen as an array of character and attribute bytes, with a cursor that
 * wraps and scrolls. Text goes from write() through put(), which acts on control bytes, to
 * put_glyph(), which stores a cell and moves on. These helpers do not announce their changes; the
 * public operation does so once at its end. A pending break is handled before a write touches its
 * first cell, and the display is flushed before keys are asked for.
 */
#include "console/console.h"

#include <cstring>

#include "core/ctrl_break.h"

namespace plat {

Console::Console() {
    for (int i = 0; i < kVideoBytes; i += 2) {
        buf_[i] = ' ';
        buf_[i + 1] = 7;
    }
}

void Console::notify() {
    if (display_) display_->changed(*this);
}

void Console::blank_row(int y) {
    for (int x = 1; x <= kCols; ++x) {
        buf_[cell(x, y)] = ' ';
        buf_[cell(x, y) + 1] = text_attr;
    }
}

void Console::clear_screen() {
    for (int y = 1; y <= kRows; ++y) blank_row(y);
    cx_ = 1; cy_ = 1;
    notify();
}

void Console::go_to(int x, int y) {
    // A position off the screen is ignored as a whole. cell() checks no range, so the cursor has
    // to stay inside.
    if (x < 1 || y < 1 || x > kCols || y > kRows) return;
    cx_ = x; cy_ = y;
    notify();
}

void Console::scroll_up(int top) {
    // Source and target overlap, hence memmove. With `top` 1, 24 rows or 3840 bytes move; with
    // `top` 25 none do and the row is just blanked.
    std::memmove(buf_ + cell(1, top), buf_ + cell(1, top + 1),
                 static_cast<size_t>(cell(1, kRows) - cell(1, top)));
    blank_row(kRows);
}

void Console::scroll_down(int top) {
    std::memmove(buf_ + cell(1, top + 1), buf_ + cell(1, top),
                 static_cast<size_t>(cell(1, kRows) - cell(1, top)));
    blank_row(top);
}

void Console::insert_line() {
    scroll_down(cy_);
    notify();
}

void Console::delete_line() {
    scroll_up(cy_);
    notify();
}

void Console::line_feed() {
    if (cy_ < kRows) ++cy_;
    else scroll_up(1);
}

void Console::put(uint8_t ch) {
    switch (ch) {
    case '\r': cx_ = 1; return;
    case '\n': line_feed(); return;
    case 7: if (display_) display_->beep(); return;
    case 8: if (cx_ > 1) --cx_; return;
    default: break;
    }
    put_glyph(ch);
}

void Console::put_glyph(uint8_t ch) {
    buf_[cell(cx_, cy_)] = ch;
    buf_[cell(cx_, cy_) + 1] = text_attr;
    if (cx_ < kCols) {
        ++cx_;
    } else {
        // The wrap comes as soon as column 80 is filled, so a glyph in the last cell of row 25
        // scrolls the screen.
        cx_ = 1;
        line_feed();
    }
}

void Console::check_break() {
    if (!on_break_ || in_break_ || !break_pending()) return;
    // Cleared before the handler runs, so that a break arriving meanwhile stays pending for a
    // later write.
    clear_break();
    // The handler's own writes must not call it again; it may end the
    // program by throwing, so the flag is reset on every way out.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_break_};
    in_break_ = true;
    on_break_(*this);
}

void Console::write(std::string_view text) {
    check_break();
    for (char c : text) put(static_cast<uint8_t>(c));
    notify();
}

void Console::write_glyphs(std::string_view text) {
    check_break();
    for (char c : text) put_glyph(static_cast<uint8_t>(c));
    notify();
}

bool Console::put_cells(int x, int y, std::span<const uint8_t> cells) {
    const auto count = static_cast<int>(cells.size() / 2);
    // Two cells at x = 78 are taken and leave the cursor in column 80; three would fill column 80
    // and wrap.
    if (x < 1 || y < 1 || y > kRows || x + count > kCols) return false;   // would move, wrap or scroll
    check_break();
    uint8_t* at = buf_ + cell(x, y);
    const auto bytes = static_cast<size_t>(count) * 2;
    // Compared after check_break(), whose handler may have changed the screen. The cursor must
    // match as well as the cells, or the display would miss its move.
    if (cx_ == x + count && cy_ == y && std::memcmp(at, cells.data(), bytes) == 0) return true;
    std::memcpy(at, cells.data(), bytes);
    cx_ = x + count;
    cy_ = y;
    notify();
    return true;
}

// Repeats the loop of write() instead of calling it, so that the display hears of the text and its
// line end together.
void Console::writeln(std::string_view text) {
    check_break();
    for (char c : text) put(static_cast<uint8_t>(c));
    put('\r');
    put('\n');
    notify();
}

bool Console::key_pressed() {
    if (display_) display_->flush(*this);
    return !keys_ || keys_->key_waiting();
}

std::optional<uint8_t> Console::read_key() {
    if (display_) display_->flush(*this);
    if (!keys_) return std::nullopt;
    return keys_->read_key();
}

void Console::sound(unsigned) {
    if (display_) display_->beep();
}

std::string Console::row_text(int y) const {
    std::string s;
    s.reserve(kCols);
    for (int x = 1; x <= kCols; ++x) s += static_cast<char>(char_at(x, y));
    return s;
}

}  // namespace plat
