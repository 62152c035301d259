// A small model of an ANSI/xterm terminal screen for tests: it replays the
// bytes a display wrote and records anything a real terminal would have
// done wrong with them (scrolling, alternate screen, stray control bytes).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// A default-constructed cell is a blank in the terminal's default colours, which is why erasing
// and scrolling can simply produce VtCell{}. Colours set through sgr() are palette indexes: 0 to 7
// normal, 8 to 15 bright, or the index given to 38;5 and 48;5.
struct VtCell {
    char32_t ch = U' ';
    int fg = -1;   // -1: the terminal's default colour
    int bg = -1;
    bool bold = false;
};

class VtScreen {
public:
    // `eat_newline`: writing the last column leaves the cursor there until
    // the next character (xenl); otherwise it wraps at once.
    VtScreen(int cols, int rows, bool eat_newline = true)
        : cols_(cols), rows_(rows), xenl_(eat_newline), cells_(static_cast<size_t>(cols * rows)) {}

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    // Coordinates count from 1, as in the cursor sequences, and must lie within cols() and rows(),
    // since nothing here checks them.
    const VtCell& at(int x, int y) const { return cells_[index(x, y)]; }
    int cursor_x() const { return cx_; }
    int cursor_y() const { return cy_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool pending_wrap() const { return pending_; }

    // These results add up over the life of the object; no sequence resets them.
    int scrolls = 0;
    int beeps = 0;
    bool alternate_screen = false;
    std::string faults;   // stray bytes and unknown sequences, described

    // The parser state lives in members, so an escape sequence or a UTF-8 character may be split
    // between two calls.
    void feed(std::string_view bytes) {
        for (char b : bytes) step(static_cast<unsigned char>(b));
    }

private:
    enum class State { Ground, Esc, Csi, Charset };

    // Turns 1-based coordinates into a row-by-row offset: on 80 columns, x = 3, y = 2 gives 1 * 80
    // + 2 = 82.
    size_t index(int x, int y) const { return static_cast<size_t>((y - 1) * cols_ + (x - 1)); }

    void step(unsigned char b) {
        switch (state_) {
        case State::Esc:
            if (b == '[') {
                state_ = State::Csi;
                params_.clear();
            } else if (b == '(' || b == ')') {
                state_ = State::Charset;
            } else {
                faults += "ESC " + std::string(1, static_cast<char>(b)) + "; ";
                state_ = State::Ground;
            }
            return;
        case State::Charset:
            state_ = State::Ground;
            return;
        case State::Csi:
            // Parameter bytes, including '?' and ';', are collected; the first byte outside this
            // range ends the sequence and selects its action.
            if (b >= 0x20 && b <= 0x3F) {
                params_ += static_cast<char>(b);
            } else {
                csi(static_cast<char>(b));
                state_ = State::Ground;
            }
            return;
        case State::Ground:
            break;
        }
        if (utf8_left_ > 0) {
            if ((b & 0xC0) != 0x80) faults += "broken UTF-8; ";
            // Each continuation byte adds six bits. E2 94 80 starts with 0x2, becomes 0x94, then
            // 0x2500, and is printed once no bytes are left.
            code_ = code_ << 6 | (b & 0x3F);
            if (--utf8_left_ == 0) print(code_);
            return;
        }
        if (b == 0x1B) state_ = State::Esc;
        else if (b == 0x07) ++beeps;
        else if (b == 0x0E || b == 0x0F) {}   // character set shifts
        else if (b < 0x20 || b == 0x7F) faults += "control " + std::to_string(b) + "; ";
        else if (b < 0x80) print(b);
        else if ((b & 0xE0) == 0xC0) { code_ = b & 0x1F; utf8_left_ = 1; }
        else if ((b & 0xF0) == 0xE0) { code_ = b & 0x0F; utf8_left_ = 2; }
        else if ((b & 0xF8) == 0xF0) { code_ = b & 0x07; utf8_left_ = 3; }
        else faults += "byte " + std::to_string(b) + "; ";
    }

    // Splits params_ at the semicolons, with -1 for a number left out. The result has at least one
    // element, so csi() may read n[0]: "" gives {-1}, and "?25" gives {25} with priv set.
    std::vector<int> numbers(bool& priv) const {
        std::string p = params_;
        priv = !p.empty() && p[0] == '?';
        if (priv) p.erase(0, 1);
        std::vector<int> out;
        int n = 0;
        bool any = false;
        for (char c : p) {
            if (c == ';') {
                out.push_back(any ? n : -1);
                n = 0;
                any = false;
            } else if (c >= '0' && c <= '9') {
                n = n * 10 + (c - '0');
                any = true;
            }
        }
        out.push_back(any ? n : -1);
        return out;
    }

    void csi(char final) {
        bool priv = false;
        std::vector<int> n = numbers(priv);
        // Missing, omitted and zero parameters all take the default, so "CSI H" and "CSI 0;0H"
        // both go to 1,1.
        auto arg = [&](size_t i, int dflt) { return i < n.size() && n[i] > 0 ? n[i] : dflt; };
        switch (final) {
        case 'H':
        case 'f':
            // Positions past the edge are clamped to it. Moving the cursor also drops a pending
            // wrap, or the next character would land a row too low.
            cy_ = std::min(arg(0, 1), rows_);
            cx_ = std::min(arg(1, 1), cols_);
            pending_ = false;
            return;
        case 'J':
            erase_from(n[0] == 2 ? 0 : (cy_ - 1) * cols_ + (cx_ - 1), cols_ * rows_);
            return;
        case 'K':
            erase_from((cy_ - 1) * cols_ + (cx_ - 1), cy_ * cols_);
            return;
        case 'm':
            sgr(n);
            return;
        case 'h':
        case 'l':
            if (!priv) break;
            // One sequence may carry several modes. The alternate screen flag is set by 'h' and
            // 'l' alike and stays set, so it records that the mode was touched at all.
            for (int mode : n) {
                if (mode == 25) cursor_visible_ = final == 'h';
                else if (mode == 7) autowrap_ = final == 'h';
                else if (mode == 47 || mode == 1047 || mode == 1049) alternate_screen = true;
            }
            return;
        case 't':
            return;
        default:
            break;
        }
        faults += "CSI " + params_ + final + "; ";
    }

    void sgr(const std::vector<int>& n) {
        for (size_t i = 0; i < n.size(); ++i) {
            // An omitted parameter counts as 0, so a bare "CSI m" resets colours and bold.
            int v = n[i] < 0 ? 0 : n[i];
            if (v == 0) { fg_ = bg_ = -1; bold_ = false; }
            else if (v == 1) bold_ = true;
            else if (v == 22) bold_ = false;
            else if (v >= 30 && v <= 37) fg_ = v - 30;
            else if (v == 39) fg_ = -1;
            else if (v >= 40 && v <= 47) bg_ = v - 40;
            else if (v == 49) bg_ = -1;
            else if (v >= 90 && v <= 97) fg_ = v - 90 + 8;
            else if (v >= 100 && v <= 107) bg_ = v - 100 + 8;
            else if ((v == 38 || v == 48) && i + 2 < n.size() && n[i + 1] == 5) {
                (v == 38 ? fg_ : bg_) = n[i + 2];
                // Skips the 5 and the colour index, which would otherwise be read as attributes of
                // their own.
                i += 2;
            } else if (v == 10) {}   // primary font
            else faults += "SGR " + std::to_string(v) + "; ";
        }
    }

    void erase_from(int begin, int end) {
        for (int i = begin; i < end; ++i) cells_[static_cast<size_t>(i)] = VtCell{};
    }

    // Below the last row the whole screen moves up: the top row is dropped and resize() adds a
    // blank one at the bottom, while the cursor stays on the last row.
    void next_row() {
        cx_ = 1;
        if (cy_ < rows_) {
            ++cy_;
            return;
        }
        ++scrolls;
        cells_.erase(cells_.begin(), cells_.begin() + cols_);
        cells_.resize(static_cast<size_t>(cols_ * rows_));
    }

    void print(char32_t c) {
        // The wrap held back after the last column happens only now that another character
        // follows, so filling the bottom right corner does not scroll by itself in xenl mode.
        if (pending_) {
            pending_ = false;
            if (autowrap_) next_row();
        }
        cells_[index(cx_, cy_)] = VtCell{c, fg_, bg_, bold_};
        if (cx_ < cols_) ++cx_;
        else if (!autowrap_) {}
        else if (xenl_) pending_ = true;
        else next_row();
    }

    int cols_, rows_;
    bool xenl_;
    std::vector<VtCell> cells_;
    int cx_ = 1, cy_ = 1;
    bool pending_ = false;
    bool autowrap_ = true;
    bool cursor_visible_ = true;
    int fg_ = -1, bg_ = -1;
    bool bold_ = false;
    State state_ = State::Ground;
    std::string params_;
    char32_t code_ = 0;
    int utf8_left_ = 0;
};
