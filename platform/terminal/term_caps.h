// The control sequences needed to paint an 80x25 PC text screen on a
// terminal, read from the terminfo database once. After loading, drawing
// needs no terminfo state, so any number of terminals can be described at
// the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct TermCaps;
std::optional<TermCaps> load_term_caps(const char* term, int fd);

struct TermCaps {
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;

    std::string clear;    // clears the whole terminal, cursor to top left
    std::string sgr0;     // all attributes off
    std::string bold;
    std::string bel;
    std::string civis;    // cursor invisible
    std::string cnorm;    // cursor normal
    std::string rmam;     // automatic margins off
    std::string smam;     // automatic margins on
    bool wraps_at_margin = false;   // writing the last column wraps (am)
    bool eat_newline = false;    // ... but only at the next character (xenl)

    // Colour sequences indexed by PC colour number (the blue-first order of
    // the PC). With fewer than 16 terminal colours the bright foregrounds are
    // the dark ones plus `bold`. All empty on a terminal without colour.
    std::string fg[16];
    std::string bg[8];
    bool bold_brightens = false;

    // Every cell in the terminal's own colours (NO_COLOR): no colour and
    // no bold is sent.
    void drop_colours();

    // Moves the cursor to column x, row y (1-based, within 80x25).
    std::string_view cup(int x, int y) const;

private:
    friend std::optional<TermCaps> load_term_caps(const char* term, int fd);
    std::string cup_text_;             // every cup sequence, back to back
    unsigned cup_end_[kCols * kRows] = {};
};

// The sequences of terminal type `term`; nothing when the type is unknown
// or cannot position the cursor. `fd` is the terminal's descriptor.
std::optional<TermCaps> load_term_caps(const char* term, int fd);

}  // namespace plat
