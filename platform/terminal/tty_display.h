// Shows the console model on a terminal.
//
// Drawing is coalesced: changed() only notes the change and repaints when
// the last paint is ~50 ms old; each paint sends only the cells that differ
// from what the terminal already shows, in one write(). flush() paints the
// model exactly as it is now. On a non-blocking descriptor (the controlling
// terminal is opened so) only flush() waits for the terminal: what a slow
// terminal cannot take yet stays pending for the next paint. The
// terminal's own screen is used (no alternate screen), so the last picture
// stays after the program ends, with the cursor where the model has it.
// Cells beyond the terminal's width are left out; a terminal with fewer
// than 25 rows shows the model's last rows (rows 2-25 on 24 rows).
//
// hand_over() gives the terminal to other output (a report streamed to the
// same terminal): the picture is drawn as it stands, the cursor goes to the
// start of the row below it, and from then on nothing is drawn; the final
// flush writes the last screen as plain text after that output instead.
//
// The display must be destroyed before the console it shows: its destructor
// paints the final picture. A halt (core/halt.h) paints it first too. A
// signal that ends the process (core/ending_signals.h) finds the terminal
// as the display left it and gives it back: a frame cut short is finished,
// the attributes are reset, the cursor is shown again and stands at the
// start of the row below the picture's cursor.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/console.h"
#include "core/unique_fd.h"
#include "terminal/term_caps.h"

namespace plat {

class TtyDisplay final : public Display {
public:
    // A monotonic clock in milliseconds; it paces the paints.
    using Clock = std::function<long long()>;

    // Draws on `fd` with the sequences of `caps`; code page 437 is shown as
    // UTF-8 when `utf8`, else as its ASCII stand-ins. A descriptor given as
    // a UniqueFd is closed with the display.
    TtyDisplay(int fd, TermCaps caps, bool utf8);
    TtyDisplay(UniqueFd fd, TermCaps caps, bool utf8);
    ~TtyDisplay() override;
    TtyDisplay(const TtyDisplay&) = delete;
    TtyDisplay& operator=(const TtyDisplay&) = delete;

    void changed(const Console& con) override;
    void flush(const Console& con) override;
    void beep() override;

    // Whether `fd` is the terminal this display draws on.
    bool shares_terminal_with(int fd) const;
    void hand_over(const Console& con);

    // Paces the paints by `now_ms` instead of the system's coarse clock
    // (tests); the next change paints at once.
    void set_clock(Clock now_ms);

    // False once the terminal failed (hang-up): nothing is drawn any more.
    bool drawing() const { return alive_; }
    unsigned long write_calls() const { return write_calls_; }
    unsigned long long bytes_written() const { return bytes_written_; }

private:
    // Where the terminal's cursor is while a frame is built; 0: not known.
    struct CursorAt {
        int x = 0, y = 0;
    };

    // One frame: the cells that changed since the last, then the cursor.
    void paint(const Console& con, bool wait);
    CursorAt start_frame(int cols, int rows);   // clears first when the size changed
    void draw_changed_cells(const Console& con, int cols, int rows, CursorAt& at);
    void place_cursor(const Console& con, int cols, int rows, const CursorAt& at);
    void send(bool wait);
    void set_attr(uint8_t attr);
    void glyph(uint8_t ch);
    void terminal_size(int& cols, int& rows) const;
    void to_next_row(int model_row);   // cursor to the start of the row below
    // Where to_next_row goes: the cursor move, and whether a line feed
    // must follow it (the last row scrolls).
    std::string_view next_row_move(int model_row, bool& line_feed) const;
    static void give_back_on_signal(void* self, int signal);

    // Set while out_ is being changed: a signal handler then leaves it alone.
    struct Building {
        explicit Building(volatile std::sig_atomic_t& flag) : flag_(flag) { flag_ = 1; }
        ~Building() { flag_ = 0; }
        Building(const Building&) = delete;
        Building& operator=(const Building&) = delete;
        volatile std::sig_atomic_t& flag_;
    };

    UniqueFd owned_fd_;
    int fd_;
    TermCaps caps_;
    bool utf8_;
    int hook_;
    int ending_hook_;
    const Console* con_ = nullptr;
    volatile std::sig_atomic_t building_ = 0;

    bool alive_ = true;
    bool handed_over_ = false;
    bool text_written_ = false;
    bool dirty_ = false;
    bool fresh_ = true;           // the next paint starts with a clear
    bool cursor_hidden_ = false;  // as the terminal shows it
    int term_cols_ = 0, term_rows_ = 0;
    Clock now_ms_;
    long long last_paint_ms_ = 0;
    int cur_attr_ = -1;           // attribute the terminal writes in; -1 default
    static constexpr uint16_t kUnknown = 0xFFFF;
    uint16_t shadow_[Console::kCols * Console::kRows];   // attr << 8 | char, as shown

    std::string out_;             // bytes not yet taken by the terminal
    size_t out_pos_ = 0;
    unsigned long write_calls_ = 0;
    unsigned long long bytes_written_ = 0;
};

// A display for terminal type `term` on `fd` (closed with the display when
// given as a UniqueFd), or null when the type is unknown or cannot position
// the cursor. Without `colour` every cell is drawn in the terminal's own
// colours.
std::unique_ptr<TtyDisplay> make_tty_display(int fd, const char* term, bool utf8, bool colour = true);
std::unique_ptr<TtyDisplay> make_tty_display(UniqueFd fd, const char* term, bool utf8, bool colour = true);

// A display on the terminal standard error is on (not standard output,
// which may carry a report; not /dev/tty, which a redirected standard error
// would still draw on, over a pager reading the report) for $TERM, in UTF-8
// when the locale's codeset is, without colours when NO_COLOR is set (to
// anything, even nothing). Null when standard error is no terminal or its
// type is unusable: the program then runs without drawing.
std::unique_ptr<TtyDisplay> open_tty_display();

}  // namespace plat
