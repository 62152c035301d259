// The console model shown full-screen on the user's terminal through
// ncurses, and the terminal's keys delivered as PC key codes.
//
// The terminal's alternate screen keeps the user's screen and cursor while
// the program runs; close() (also run by the destructor) gives them back.
// A terminal without one is left cleared, in plain attributes, with the
// cursor on its last row. A terminal that cannot place the cursor is refused.
// The model's 80x25 cells are drawn at the top left: code page 437 as
// Unicode, attributes as colours (reverse and bold when monochrome()). On a
// terminal of 24 rows the model's rows 2 to 25 are shown, and row 1 goes to
// the terminal's window title where it has one. A terminal smaller than
// 80x24 shows a request to enlarge it instead, and meanwhile delivers only
// the key codes the program said it takes without seeing the screen
// (set_delivered_while_hidden), none unless told.
//
// Keys: an Esc waits ESCDELAY milliseconds (100 when unset) for the rest of
// a key sequence. The sequences terminals commonly send for PgUp, PgDn,
// Home, End, F1 to F12 and the cursor keys are known even where the
// terminfo entry lacks them; what the entry defines wins. Bytes that make
// no character in the locale are dropped with a beep. The end of input (the
// terminal gone) arrives as Ctrl-C.
//
// The terminal is always given back: by close(), on a stop (the terminal's
// suspend key, or SIGTSTP; all is drawn again once continued) and, through
// core/ending_signals.h, on every signal that ends the process, which
// open() catches before ncurses could. The window title is saved at open()
// (xterm's title stack) and given back with the rest.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "console/console.h"

struct screen;

namespace plat {

class FullscreenTerminal : public Display, public KeySource {
public:
    FullscreenTerminal() = default;
    ~FullscreenTerminal() override;
    FullscreenTerminal(const FullscreenTerminal&) = delete;
    FullscreenTerminal& operator=(const FullscreenTerminal&) = delete;

    // Takes over standard input and output, which must be a terminal, and
    // the signals that end or stop the process while they are at their
    // default. False, with error() saying why, when that cannot be done.
    bool open();
    // Restores the user's terminal; safe to call more than once.
    void close();
    const std::string& error() const { return error_; }

    // No colours on this terminal, or NO_COLOR set.
    bool monochrome() const { return mono_; }
    // The user's locale is UTF-8.
    bool utf8() const { return utf8_; }

    void changed(const Console& con) override;
    void flush(const Console& con) override;
    void beep() override;

    // Waits briefly, so polling does not spin. Once closed, there is no key
    // to wait for: true at once, and read_key() gives nothing.
    bool key_waiting() override;
    std::optional<uint8_t> read_key() override;

    // Which codes are delivered while the screen is too small to be seen.
    void set_delivered_while_hidden(std::function<bool(uint8_t code)> accept) {
        delivered_while_hidden_ = std::move(accept);
    }

private:
    bool fits() const;
    int hidden_rows() const;
    void show_title(const Console& con);
    bool input_gone();
    void draw(const Console& con, bool all);
    void draw_too_small();
    short pair_for(int fg, int bg);
    unsigned attrs_for(uint8_t attr, short& pair);   // an attr_t
    bool take(int wait_ms);
    int next_input(int wait_ms);
    std::optional<char32_t> read_character(int first);
    std::deque<uint8_t> read_escape();
    void update_way_back();
    void catch_up();
    void give_back_stop_signal();

    ::screen* scr_ = nullptr;
    std::string error_;
    bool mono_ = false;
    bool utf8_ = false;
    bool dirty_ = true;
    bool small_shown_ = false;
    const Console* con_ = nullptr;
    std::array<uint8_t, Console::kVideoBytes> shown_{};
    bool shown_valid_ = false;
    std::map<int, short> pairs_;
    short next_pair_ = 1;
    std::deque<uint8_t> pending_;
    std::deque<int> pushed_back_;   // input read ahead, to be read again
    bool own_stop_ = false;         // SIGTSTP is ours: job control
    int suspend_key_ = -1;          // the terminal's suspend key, or none
    int ending_hook_ = -1;
    bool alternate_screen_ = false;
    std::string title_start_, title_end_;   // empty: no window title
    std::string title_shown_;
    bool gone_ = false;         // the terminal's input has ended
    int empty_reads_ = 0;       // input ready, yet no key: its end
    long long last_bell_ms_ = -1000000;
    std::function<bool(uint8_t)> delivered_while_hidden_;
};

}  // namespace plat
