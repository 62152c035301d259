#include "terminal/fullscreen_terminal.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>
#include <wchar.h>

#include "core/cp437.h"
#include "core/fileio.h"
#include "terminal/term_caps.h"

namespace plat {
namespace {

// How long an Esc waits for the rest of a key sequence: a slow link may
// split one by tens of milliseconds.
constexpr int kEscWaitMs = 100;
constexpr int kBellGapMs = 150;  // bells closer than this ring once
constexpr int kMinRows = Console::kRows - 1;
constexpr int kPollMs = 100;      // how long key_waiting() looks for a key
// An extended code no PC key has, for keys this terminal cannot name.
constexpr uint8_t kUnknownScan = 0;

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
        add(out, {0, kUnknownScan});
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

int esc_wait_ms() {
    const char* v = std::getenv("ESCDELAY");
    if (!v || !*v) return kEscWaitMs;
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    return (*end == '\0' && ms >= 0 && ms <= 10000) ? static_cast<int>(ms) : kEscWaitMs;
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A terminfo string capability, or empty.
std::string capability(const char* name) {
    char* s = tigetstr(name);
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? std::string() : std::string(s);
}

void write_out(const std::string& s) {
    std::fflush(stdout);
    // The title is a courtesy: a terminal that takes no more output is
    // noticed by the key reading.
    (void)write_fully(STDOUT_FILENO, s.data(), s.size());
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
    const char* term = std::getenv("TERM");
    // A terminal that cannot place the cursor (TERM=dumb) would get the
    // screen as one stream of text.
    if (!load_term_caps(term, STDOUT_FILENO) || !(scr_ = newterm(nullptr, stdout, stdin))) {
        error_ = term && *term ? std::string("the terminal type \"") + term +
                                     "\" is unknown or cannot place the cursor"
                               : "TERM is not set; a terminal that can place the cursor is needed";
        return false;
    }
    set_term(scr_);
    alternate_screen_ = !capability("smcup").empty();
    title_start_ = capability("tsl");
    title_end_ = capability("fsl");
    if (title_start_.empty() && term && std::strncmp(term, "xterm", 5) == 0) {
        title_start_ = "\033]0;";   // xterm's own descriptions leave it out
        title_end_ = "\007";
    } else if (!title_start_.empty()) {
        title_start_ = tiparm(title_start_.c_str(), 0);
    }
    raw();   // Ctrl-C and Ctrl-Z arrive as keys
    noecho();
    nonl();  // Enter reads as CR
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(esc_wait_ms());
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
    if (!alternate_screen_ && !gone_) {
        // Nothing gives the user's screen back: leave it plain and empty,
        // the prompt on the last row.
        attrset(A_NORMAL);
        bkgdset(' ' | A_NORMAL);
        erase();
        move(LINES - 1, 0);
        refresh();
    }
    if (!title_shown_.empty() && !gone_) write_out(title_start_ + title_end_);
    endwin();
    delscreen(scr_);
    scr_ = nullptr;
    std::fflush(stdout);
}

bool FullscreenTerminal::fits() const {
    return LINES >= kMinRows && COLS >= Console::kCols;
}

int FullscreenTerminal::hidden_rows() const {
    return LINES >= Console::kRows ? 0 : Console::kRows - LINES;
}

// The model's first row, hidden on a short terminal, as the window title.
void FullscreenTerminal::show_title(const Console& con) {
    if (title_start_.empty()) return;
    std::string title;
    if (hidden_rows() > 0) {
        std::string row = con.row_text(1);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        for (char ch : row) {
            const auto c = static_cast<uint8_t>(ch);
            if (utf8_) append_cp437_utf8(title, c);
            else title += cp437_to_ascii(c);
        }
        for (char& c : title)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    if (title == title_shown_) return;
    write_out(title_start_ + title + title_end_);
    title_shown_ = title;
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

unsigned FullscreenTerminal::attrs_for(uint8_t attr, short& pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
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
    const char* lines[] = {size, "Please make it at least 80x25.", "(80x24 will do, without the top row.)"};
    for (int i = 0; i < 3; ++i) {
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
    const int hidden = hidden_rows();
    for (size_t i = static_cast<size_t>(hidden) * Console::kCols * 2; i < Console::kVideoBytes; i += 2) {
        if (!all && shown_[i] == buf[i] && shown_[i + 1] == buf[i + 1]) continue;
        short pair;
        const attr_t a = attrs_for(buf[i + 1], pair);
        const auto ascii = static_cast<wchar_t>(static_cast<unsigned char>(cp437_to_ascii(buf[i])));
        wchar_t wc[2] = {utf8_ ? static_cast<wchar_t>(cp437_to_unicode(buf[i])) : ascii, 0};
        if (wcwidth(wc[0]) != 1) wc[0] = ascii;
        cchar_t cc;
        setcchar(&cc, wc, a, pair, nullptr);
        const int cell = static_cast<int>(i / 2);
        mvadd_wch(cell / Console::kCols - hidden, cell % Console::kCols, &cc);
    }
    std::memcpy(shown_.data(), buf, shown_.size());
    shown_valid_ = true;
    if (con.cursor_y() > hidden) move(con.cursor_y() - 1 - hidden, con.cursor_x() - 1);
    refresh();
    show_title(con);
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

// Rings at once and never waits; a burst of bells (a pasted text of
// unused keys) rings once.
void FullscreenTerminal::beep() {
    if (!scr_ || gone_) return;
    long long now = now_ms();
    if (now - last_bell_ms_ < kBellGapMs) return;
    last_bell_ms_ = now;
    ::beep();
}

// Whether the terminal's input has ended (hung up, closed, in error), after
// a read that brought nothing.
bool FullscreenTerminal::input_gone() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0) return errno != EINTR;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    // Ready to read, yet nothing came: the end of the input.
    if (p.revents & POLLIN) return ++empty_reads_ >= 2;
    return false;
}

bool FullscreenTerminal::take(int wait_ms) {
    if (gone_) {
        pending_.push_back(3);
        return true;
    }
    timeout(wait_ms);
    wint_t key;
    int status = get_wch(&key);
    if (status == ERR) {
        // A read that timed out or was interrupted by a signal is no end.
        if (input_gone()) {
            gone_ = true;
            pending_.push_back(3);   // as Ctrl-C: the way out without saving
            return true;
        }
        return false;
    }
    empty_reads_ = 0;
    if (status == KEY_CODE_YES && key == KEY_RESIZE) {
        shown_valid_ = false;
        small_shown_ = false;
        erase();
        if (con_) draw(*con_, true);
        return false;
    }
    std::deque<uint8_t> codes = translate_key(status, key);
    if (status == OK && key == 27) {
        // ncurses gives a bare Esc for Esc alone and for a sequence it did
        // not know. What follows at once tells: a key of its own (another
        // Esc, a known key) stays for the next read; a character is Alt with
        // it; "[" or "O" open a sequence, read to its end. The last two are
        // one unknown key, never Esc.
        timeout(0);
        wint_t more;
        int st = get_wch(&more);
        if (st == KEY_CODE_YES) {
            ungetch(static_cast<int>(more));
        } else if (st == OK && more == 27) {
            unget_wch(static_cast<wchar_t>(more));
        } else if (st == OK) {
            codes = {0, kUnknownScan};
            if (more == '[' || more == 'O') {
                wint_t c;
                while (get_wch(&c) == OK) {
                    if (more == 'O' || (c >= 0x40 && c <= 0x7E)) break;
                }
            }
        }
    }
    bool small = !fits();
    bool got = false;
    for (uint8_t code : codes) {
        // While the screen cannot be seen, only what the program takes
        // blind is delivered.
        if (small && !(delivered_while_hidden_ && delivered_while_hidden_(code))) continue;
        pending_.push_back(code);
        got = true;
    }
    return got;
}

bool FullscreenTerminal::key_waiting() {
    if (!pending_.empty() || !scr_) return true;   // closed: "no key" at once
    return take(kPollMs);
}

std::optional<uint8_t> FullscreenTerminal::read_key() {
    while (pending_.empty()) {
        if (!scr_) return std::nullopt;
        take(-1);
    }
    uint8_t code = pending_.front();
    pending_.pop_front();
    return code;
}

}  // namespace plat
