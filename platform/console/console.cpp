#include "console/console.h"

#include <chrono>
#include <cstring>
#include <thread>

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

void Console::set_window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > kCols || y2 > kRows || x1 > x2 || y1 > y2) return;
    wx1_ = x1; wy1_ = y1; wx2_ = x2; wy2_ = y2;
    cx_ = wx1_; cy_ = wy1_;
    notify();
}

void Console::blank_row(int y) {
    for (int x = wx1_; x <= wx2_; ++x) {
        buf_[cell(x, y)] = ' ';
        buf_[cell(x, y) + 1] = text_attr;
    }
}

void Console::clear_screen() {
    for (int y = wy1_; y <= wy2_; ++y) blank_row(y);
    cx_ = wx1_; cy_ = wy1_;
    notify();
}

void Console::go_to(int x, int y) {
    int ax = x + wx1_ - 1, ay = y + wy1_ - 1;
    if (x < 1 || y < 1 || ax > wx2_ || ay > wy2_) return;
    cx_ = ax; cy_ = ay;
    notify();
}

void Console::scroll_up(int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = wx1_; x <= wx2_; ++x) {
            buf_[cell(x, y)] = buf_[cell(x, y + 1)];
            buf_[cell(x, y) + 1] = buf_[cell(x, y + 1) + 1];
        }
    blank_row(bottom);
}

void Console::scroll_down(int top, int bottom) {
    for (int y = bottom; y > top; --y)
        for (int x = wx1_; x <= wx2_; ++x) {
            buf_[cell(x, y)] = buf_[cell(x, y - 1)];
            buf_[cell(x, y) + 1] = buf_[cell(x, y - 1) + 1];
        }
    blank_row(top);
}

void Console::insert_line() {
    scroll_down(cy_, wy2_);
    notify();
}

void Console::delete_line() {
    scroll_up(cy_, wy2_);
    notify();
}

void Console::line_feed() {
    if (cy_ < wy2_) ++cy_;
    else scroll_up(wy1_, wy2_);
}

void Console::put(uint8_t ch) {
    switch (ch) {
    case '\r': cx_ = wx1_; return;
    case '\n': line_feed(); return;
    case 7: if (display_) display_->beep(); return;
    case 8: if (cx_ > wx1_) --cx_; return;
    default: break;
    }
    put_glyph(ch);
}

void Console::put_glyph(uint8_t ch) {
    buf_[cell(cx_, cy_)] = ch;
    buf_[cell(cx_, cy_) + 1] = text_attr;
    if (cx_ < wx2_) {
        ++cx_;
    } else {
        cx_ = wx1_;
        line_feed();
    }
}

void Console::check_break() {
    if (!on_break_ || in_break_ || !break_pending()) return;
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
    for (unsigned char c : text) put(c);
    notify();
}

void Console::write_glyphs(std::string_view text) {
    check_break();
    for (unsigned char c : text) put_glyph(c);
    notify();
}

void Console::writeln(std::string_view text) {
    check_break();
    for (unsigned char c : text) put(c);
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

void Console::delay(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Console::stop_sound() {}

std::string Console::row_text(int y) const {
    std::string s(kCols, ' ');
    for (int x = 1; x <= kCols; ++x) s[x - 1] = static_cast<char>(char_at(x, y));
    return s;
}

}  // namespace plat
