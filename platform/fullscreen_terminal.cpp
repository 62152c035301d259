#include "platform/fullscreen_terminal.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>
#include <wchar.h>

#include "platform/cp437.h"
#include "platform/halt.h"

namespace plat {
namespace {

constexpr int ESCWAIT_MS = 25;    // Esc alone, not the start of a key sequence
constexpr int POLL_MS = 100;      // how long key_waiting() looks for a key
// An extended code no PC key has, for keys this terminal cannot name.
constexpr uint8_t UNKNOWN_SCAN = 0;

void add(std::deque<uint8_t>& out, std::initializer_list<uint8_t> codes) {
    out.insert(out.end(), codes);
}

// PC key codes for what ncurses read: a character, or 0 and the scan code
// of an extended key; nothing for keys a PC keyboard has no code for.
std::deque<uint8_t> translate_key(int status, wint_t key) {
    std::deque<uint8_t> out;
    if (status == KEY_CODE_YES) {
        if (key >= KEY_F(1) && key <= KEY_F(10)) {
            add(out, {0, static_cast<uint8_t>(59 + (key - KEY_F(1)))});
            return out;
        }
        switch (key) {
        case KEY_F(11): add(out, {0, 133}); break;
        case KEY_F(12): add(out, {0, 134}); break;
        case KEY_HOME: case KEY_A1: add(out, {0, 71}); break;
        case KEY_UP: add(out, {0, 72}); break;
        case KEY_PPAGE: case KEY_A3: add(out, {0, 73}); break;
        case KEY_LEFT: add(out, {0, 75}); break;
        case KEY_B2: add(out, {0, 76}); break;
        case KEY_RIGHT: add(out, {0, 77}); break;
        case KEY_END: case KEY_C1: add(out, {0, 79}); break;
        case KEY_DOWN: add(out, {0, 80}); break;
        case KEY_NPAGE: case KEY_C3: add(out, {0, 81}); break;
        case KEY_IC: add(out, {0, 82}); break;
        case KEY_DC: add(out, {0, 83}); break;
        case KEY_BTAB: add(out, {0, 15}); break;
        case KEY_ENTER: add(out, {13}); break;
        case KEY_BACKSPACE: add(out, {8}); break;
        default: break;
        }
        return out;
    }
    if (key == 0) {   // Ctrl-Space: not the lead-in of an extended key
        add(out, {0, UNKNOWN_SCAN});
    } else if (key == 0x7F) {   // the Backspace key of most terminals
        add(out, {8});
    } else if (key < 0x80) {
        add(out, {static_cast<uint8_t>(key)});
    } else {
        for (int b = 0x80; b <= 0xFF; ++b)
            if (cp437_to_unicode(static_cast<uint8_t>(b)) == key) {
                add(out, {static_cast<uint8_t>(b)});
                break;
            }
    }
    return out;
}

bool no_color_requested() {
    const char* v = std::getenv("NO_COLOR");
    return v && *v;
}

}  // namespace

FullscreenTerminal::~FullscreenTerminal() { close(); }

bool FullscreenTerminal::open() {
    if (scr_) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error_ = "standard input and output must be a terminal";
        return false;
    }
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    scr_ = newterm(nullptr, stdout, stdin);
    if (!scr_) {
        const char* term = std::getenv("TERM");
        error_ = std::string("cannot use the terminal type \"") + (term ? term : "") + "\"";
        return false;
    }
    set_term(scr_);
    raw();   // Ctrl-C and Ctrl-Z arrive as keys
    noecho();
    nonl();  // Enter reads as CR
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(ESCWAIT_MS);
    curs_set(0);
    mono_ = no_color_requested() || !has_colors();
    if (!mono_) {
        start_color();
        mono_ = COLORS < 8;
    }
    shown_valid_ = false;
    dirty_ = true;
    return true;
}

void FullscreenTerminal::close() {
    if (!scr_) return;
    endwin();
    delscreen(scr_);
    scr_ = nullptr;
    std::fflush(stdout);
}

bool FullscreenTerminal::fits() const {
    return LINES >= Console::ROWS && COLS >= Console::COLS;
}

short FullscreenTerminal::pair_for(int fg, int bg) {
    int key = fg * 16 + bg;
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    // Pairs are made as attributes turn up; should a terminal run out, the
    // rest share its default colours.
    if (next_pair_ >= COLOR_PAIRS || next_pair_ > 0x7FFF - 1) return 0;
    short pair = next_pair_++;
    init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
    pairs_[key] = pair;
    return pair;
}

int FullscreenTerminal::attrs_for(uint8_t attr, short& pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    int a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (mono_) {
        if (bg != 0) a |= A_REVERSE;
        else if (fg >= 8) a |= A_BOLD;
        return a;
    }
    int tfg = pc_to_terminal_colour(fg), tbg = pc_to_terminal_colour(bg);
    if (COLORS < 16) {
        if (tfg >= 8) a |= A_BOLD;
        tfg &= 7;
    }
    pair = pair_for(tfg, tbg);
    return a;
}

void FullscreenTerminal::draw_too_small() {
    erase();
    char size[64];
    std::snprintf(size, sizeof size, "The terminal is %dx%d.", COLS, LINES);
    const char* lines[] = {size, "Please make it at least 80x25."};
    for (int i = 0; i < 2; ++i) {
        int len = static_cast<int>(std::strlen(lines[i]));
        int x = COLS > len ? (COLS - len) / 2 : 0;
        mvaddnstr(LINES / 2 - 1 + i, x, lines[i], COLS);
    }
    refresh();
    small_shown_ = true;
    shown_valid_ = false;
}

void FullscreenTerminal::draw(const Console& con, bool all) {
    if (!fits()) {
        draw_too_small();
        return;
    }
    if (small_shown_) {
        erase();
        small_shown_ = false;
        all = true;
    }
    const uint8_t* buf = con.video_buffer();
    for (int i = 0; i < Console::VIDEOLEN; i += 2) {
        if (!all && shown_[i] == buf[i] && shown_[i + 1] == buf[i + 1]) continue;
        short pair;
        attr_t a = static_cast<attr_t>(attrs_for(buf[i + 1], pair));
        wchar_t wc[2] = {0, 0};
        wc[0] = static_cast<wchar_t>(utf8_ ? cp437_to_unicode(buf[i]) : cp437_to_ascii(buf[i]));
        if (wcwidth(wc[0]) != 1) wc[0] = static_cast<wchar_t>(cp437_to_ascii(buf[i]));
        cchar_t cc;
        setcchar(&cc, wc, a, pair, nullptr);
        int cell = i / 2;
        mvadd_wch(cell / Console::COLS, cell % Console::COLS, &cc);
    }
    std::memcpy(shown_.data(), buf, shown_.size());
    shown_valid_ = true;
    move(con.cursor_y() - 1, con.cursor_x() - 1);
    refresh();
}

void FullscreenTerminal::changed(const Console& con) {
    con_ = &con;
    dirty_ = true;
}

void FullscreenTerminal::flush(const Console& con) {
    con_ = &con;
    if (!scr_ || (!dirty_ && shown_valid_) || small_shown_) return;
    draw(con, !shown_valid_);
    dirty_ = false;
}

void FullscreenTerminal::beep() {
    if (scr_) ::beep();
}

bool FullscreenTerminal::take(int wait_ms) {
    timeout(wait_ms);
    wint_t key;
    int status = get_wch(&key);
    if (status == ERR) return false;
    if (status == KEY_CODE_YES && key == KEY_RESIZE) {
        shown_valid_ = false;
        small_shown_ = false;
        erase();
        if (con_) draw(*con_, true);
        return false;
    }
    std::deque<uint8_t> codes = translate_key(status, key);
    if (status == OK && key == 27) {
        // Esc followed at once by more bytes is a sequence ncurses did not
        // know (Alt with a key, or a key missing from the terminal's
        // description): one unknown key, not Esc.
        timeout(0);
        wint_t more;
        int st;
        bool sequence = false;
        while ((st = get_wch(&more)) != ERR) sequence = true;
        if (sequence) codes = {0, UNKNOWN_SCAN};
    }
    bool small = !fits();
    bool got = false;
    for (uint8_t code : codes) {
        // While the screen cannot be seen, only the ways out are taken.
        if (small && code != 27 && code != 3) continue;
        pending_.push_back(code);
        got = true;
    }
    return got;
}

bool FullscreenTerminal::key_waiting() {
    if (!pending_.empty()) return true;
    if (!scr_) return false;
    return take(POLL_MS);
}

uint8_t FullscreenTerminal::read_key() {
    while (pending_.empty()) {
        if (!scr_) halt(0);   // no keyboard: nothing can ever arrive
        take(-1);
    }
    uint8_t code = pending_.front();
    pending_.pop_front();
    return code;
}

}  // namespace plat
