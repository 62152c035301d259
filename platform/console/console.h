// The 80x25 text console both programs draw on.
//
// The model below (character and attribute bytes, cursor, text_attr) is the
// truth: every operation works on it, and tests read the screen back from
// it. A Display, when one is attached, shows the model on a real terminal;
// it is told when the model changed and decides itself how often to redraw,
// so drawing never paces the caller's work.
//
// Positions are 1-based (column X, row Y) on the whole screen. Keys come
// from a KeySource.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plat {

class Console;

// Shows the console model somewhere. `changed` is called after every
// operation that altered the model and may only note that a redraw is due;
// `flush` asks for the model to be shown exactly as it stands now (at exit,
// before waiting for a key); `beep` rings, or does nothing.
//
// Example: a display that keeps the last row it was asked to show.
//   struct LastRow : Display {
//       std::string row;
//       void changed(const Console&) override {}
//       void flush(const Console& con) override { row = con.row_text(25); }
//   };
//   con.attach(&last_row); con.go_to(1, 25); con.write("A>");
//   con.key_pressed();   // flushes: last_row.row starts with "A>"
class Display {
public:
    virtual ~Display() = default;
    virtual void changed(const Console& con) = 0;
    virtual void flush(const Console& con) = 0;
    virtual void beep() {}
};

// Delivers keystrokes as the PC keyboard did: a plain character, or 0
// followed by the scan code of an extended key (F1 is 0, 59). key_waiting()
// is true when read_key() would answer at once, with a code or with
// nothing; read_key() waits for one code and gives nothing when no key can
// ever come (the keyboard is gone), and from then on always nothing.
//
// Example: the keys "a", F1 and Esc, then the end.
//   key_waiting() -> true; read_key() -> 'a'
//   read_key() -> 0; read_key() -> 59
//   read_key() -> 27
//   key_waiting() -> true; read_key() -> nothing
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual bool key_waiting() = 0;
    virtual std::optional<uint8_t> read_key() = 0;
};

class Console {
public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;
    static constexpr int kVideoBytes = kCols * kRows * 2;

    Console();

    void attach(Display* display) { display_ = display; }
    void attach(KeySource* keys) { keys_ = keys; }
    Display* display() const { return display_; }

    // Ctrl-Break for programs that want it: when a break is pending (see
    // core/ctrl_break.h) the next write clears it and calls `on_break` first,
    // which may write (a break meanwhile waits) and may end the program.
    // An empty handler leaves breaks pending for someone else.
    void set_break_handler(std::function<void(Console&)> on_break) { on_break_ = std::move(on_break); }
    // Acts on a pending break now, as the next write would.
    void poll_break() { check_break(); }

    uint8_t text_attr = 7;

    void clear_screen();
    void go_to(int x, int y);
    int where_x() const { return cx_; }
    int where_y() const { return cy_; }
    void insert_line();
    void delete_line();

    // Text output at the cursor in text_attr; bytes are code page 437.
    // CR moves to column 1, LF to the next row, BEL beeps, BS moves left;
    // every other byte is drawn as a character.
    void write(std::string_view text);
    void writeln(std::string_view text = {});
    // Every byte as its glyph, controls included (0x07 a bullet, 0x08 a
    // bullet in a square), as the PC's screen shows them; no byte moves the
    // cursor other than by one cell or rings.
    void write_glyphs(std::string_view text);
    // Cells as the video buffer holds them (character, attribute, ...) put
    // at (x, y) on one row: as go_to(x, y) and write_glyphs() would leave
    // them, cursor included, for cells that fit before the last column.
    // Made for a counter rewritten for every entry of a tree: the display
    // hears of it once, and only when something changed. Cells that would
    // reach the last column or beyond are not written; false then.
    bool put_cells(int x, int y, std::span<const uint8_t> cells);

    // Whether read_key() answers without waiting: a key is there, or no key
    // source is attached and so none ever will be.
    bool key_pressed();
    // The next key code, waiting for it; nothing when no key can ever arrive
    // (no key source, or the source has none left to give).
    std::optional<uint8_t> read_key();

    // A tone: the display's bell, whatever the pitch.
    void sound(unsigned hz);

    // Video BIOS mode: 7 for a monochrome display, 3 for colour.
    uint8_t video_mode() const { return mono_ ? 7 : 3; }
    void set_monochrome(bool mono) { mono_ = mono; }

    // Direct access to the 4000-byte video buffer (character, attribute per
    // cell, row by row). Call touched() after writing to it.
    uint8_t* video_buffer() { return buf_; }
    const uint8_t* video_buffer() const { return buf_; }
    void touched() { notify(); }

    // Reading the model back (tests, displays).
    uint8_t char_at(int x, int y) const { return buf_[cell(x, y)]; }
    uint8_t attr_at(int x, int y) const { return buf_[cell(x, y) + 1]; }
    std::string row_text(int y) const;   // the 80 character bytes of row y
    int cursor_x() const { return cx_; }
    int cursor_y() const { return cy_; }
    bool cursor_visible() const { return cursor_visible_; }
    void set_cursor_visible(bool on) { cursor_visible_ = on; notify(); }

private:
    static int cell(int x, int y) { return ((y - 1) * kCols + (x - 1)) * 2; }
    void put(uint8_t ch);
    void put_glyph(uint8_t ch);
    void line_feed();
    void scroll_up(int top);     // row `top` goes, the rows below move up, the last is blank
    void scroll_down(int top);   // the last row goes, the rows from `top` move down, `top` is blank
    void blank_row(int y);
    void check_break();
    void notify();

    uint8_t buf_[kVideoBytes];
    int cx_ = 1, cy_ = 1;
    bool mono_ = false;
    bool cursor_visible_ = true;
    std::function<void(Console&)> on_break_;
    bool in_break_ = false;
    Display* display_ = nullptr;
    KeySource* keys_ = nullptr;
};

}  // namespace plat
