#include "terminal/fullscreen_terminal.h"

#include <algorithm>
#include <clocale>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include "core/cp437.h"
#include "core/ending_signals.h"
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

// PC key codes for a key ncurses named: 0 and the scan code of an extended
// key; nothing for keys a PC keyboard has no code for.
std::deque<uint8_t> translate_named_key(int key) {
    std::deque<uint8_t> out;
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

// The PC key code for a typed character; nothing for one code page 437 lacks.
std::deque<uint8_t> translate_character(char32_t key) {
    std::deque<uint8_t> out;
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

// What terminals commonly send for these keys, whatever their terminfo
// entry says (vt100 has no PgUp or PgDn, ansi no F1): taken where the entry
// defines nothing else for the sequence. The cursor keys come in both
// forms, so that a key sent before the keypad mode is back is no stray.
struct CommonKey {
    const char* sequence;
    int key;
};
constexpr CommonKey kCommonKeys[] = {
    {"\033[1~", KEY_HOME},    {"\033[2~", KEY_IC},      {"\033[3~", KEY_DC},      {"\033[4~", KEY_END},
    {"\033[5~", KEY_PPAGE},   {"\033[6~", KEY_NPAGE},   {"\033[H", KEY_HOME},     {"\033[F", KEY_END},
    {"\033OH", KEY_HOME},     {"\033OF", KEY_END},      {"\033OP", KEY_F(1)},     {"\033OQ", KEY_F(2)},
    {"\033OR", KEY_F(3)},     {"\033OS", KEY_F(4)},     {"\033[11~", KEY_F(1)},   {"\033[12~", KEY_F(2)},
    {"\033[13~", KEY_F(3)},   {"\033[14~", KEY_F(4)},   {"\033[15~", KEY_F(5)},   {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)},   {"\033[19~", KEY_F(8)},   {"\033[20~", KEY_F(9)},   {"\033[21~", KEY_F(10)},
    {"\033[23~", KEY_F(11)},  {"\033[24~", KEY_F(12)},  {"\033[A", KEY_UP},       {"\033[B", KEY_DOWN},
    {"\033[C", KEY_RIGHT},    {"\033[D", KEY_LEFT},     {"\033OA", KEY_UP},       {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},    {"\033OD", KEY_LEFT},
};

void add_common_keys() {
    for (const CommonKey& k : kCommonKeys)
        if (key_defined(k.sequence) == 0) define_key(k.sequence, k.key);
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

// A terminfo string capability, or empty; padding (a delay for terminals
// of old) left out, as the sequence is also written without ncurses.
std::string capability(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close) {
                p = close;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// xterm's title stack: the window and icon titles saved and given back.
constexpr const char* kPushTitles = "\033[22;0t";
constexpr const char* kPopTitles = "\033[23;0t";

// What the signal handlers need to give the terminal back and to take it
// again, in fixed storage; changed only while signals are held.
struct WayBack {
    termios shell {};     // the user's modes
    termios program {};   // the full screen's
    char leave[1024] = {};
    size_t leave_size = 0;
    char enter[512] = {};
    size_t enter_size = 0;
};
WayBack way_back;
volatile sig_atomic_t holding_terminal = 0;   // the handlers act only then
volatile sig_atomic_t resumed = 0;            // continued after a stop: all to be drawn again

void copy_sequence(char* to, size_t room, size_t& size, const std::string& from) {
    size = std::min(from.size(), room);
    std::memcpy(to, from.data(), size);
}

// Every signal held while the terminal is written to or the way back
// changes: a handler's sequences never land inside one of ncurses'.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Async-signal-safe: only write and tcsetattr.
void give_terminal_back() {
    (void)write_fully(STDOUT_FILENO, way_back.leave, way_back.leave_size);
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &way_back.shell);
}

void on_ending_signal(void*, int) {
    if (holding_terminal) give_terminal_back();
}

// A stop (Ctrl-Z, SIGTSTP) gives the terminal back, stops, and once
// continued takes it again; the loop then draws everything anew. Nothing
// typed is thrown away.
void on_stop(int) {
    const int saved_errno = errno;
    if (holding_terminal) give_terminal_back();
    struct sigaction stop {}, ours {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t just_stop;
    sigemptyset(&just_stop);
    sigaddset(&just_stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
    raise(SIGTSTP);
    // Continued. In the background, setting the modes stops us again
    // (SIGTTOU) until the shell hands the terminal over.
    sigprocmask(SIG_BLOCK, &just_stop, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    if (holding_terminal) {
        (void)tcgetattr(STDIN_FILENO, &way_back.shell);   // as the user may have set them meanwhile
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &way_back.program);
        (void)write_fully(STDOUT_FILENO, way_back.enter, way_back.enter_size);
        resumed = 1;
    }
    errno = saved_errno;
}

// Takes SIGTSTP where it is still at its default (job control): ncurses
// would take it otherwise. True when taken.
bool take_stop_signal() {
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
        return false;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    // No SA_RESTART: the wait for a key ends, so the screen comes back at once.
    sigfillset(&sa.sa_mask);
    for (int sig : {SIGTTOU, SIGTTIN, SIGCONT}) sigdelset(&sa.sa_mask, sig);
    return sigaction(SIGTSTP, &sa, nullptr) == 0;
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
    // Before ncurses starts, which takes the signals still at their default
    // for itself: SIGINT and SIGTERM to end with 1, SIGTSTP to suspend in a
    // way that drops the first key after.
    catch_ending_signals();
    own_stop_ = take_stop_signal();
    // Until the way back is in place, a signal waits.
    SignalsHeld held;
    (void)tcgetattr(STDIN_FILENO, &way_back.shell);
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char* term = std::getenv("TERM");
    // A terminal that cannot place the cursor (TERM=dumb) would get the
    // screen as one stream of text.
    if (!load_term_caps(term, STDOUT_FILENO) || !(scr_ = newterm(nullptr, stdout, stdin))) {
        error_ = term && *term ? std::string("the terminal type \"") + term +
                                     "\" is unknown or cannot place the cursor"
                               : "TERM is not set; a terminal that can place the cursor is needed";
        give_back_stop_signal();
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
    raw();   // Ctrl-C arrives as a key; the suspend key is seen to below
    noecho();
    nonl();  // Enter reads as CR
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(esc_wait_ms());
    add_common_keys();
    curs_set(0);
    mono_ = no_color_requested() || !has_colors();
    if (!mono_) {
        start_color();
        mono_ = COLORS < 8;
    }
    (void)tcgetattr(STDIN_FILENO, &way_back.program);
    // The terminal's suspend key suspends, as it would without raw mode.
    suspend_key_ = own_stop_ && (way_back.shell.c_lflag & ISIG) && way_back.shell.c_cc[VSUSP] != _POSIX_VDISABLE
                       ? way_back.shell.c_cc[VSUSP]
                       : -1;
    if (!title_start_.empty()) write_out(kPushTitles);
    title_shown_.clear();
    update_way_back();
    ending_hook_ = add_ending_hook(on_ending_signal, nullptr);
    holding_terminal = 1;
    shown_valid_ = false;
    dirty_ = true;
    return true;
}

void FullscreenTerminal::close() {
    if (!scr_) return;
    SignalsHeld held;
    holding_terminal = 0;
    remove_ending_hook(ending_hook_);
    ending_hook_ = -1;
    if (!alternate_screen_ && !gone_) {
        // Nothing gives the user's screen back: leave it plain and empty,
        // the prompt on the last row.
        attrset(A_NORMAL);
        bkgdset(' ' | A_NORMAL);
        erase();
        move(LINES - 1, 0);
        refresh();
    }
    // Emptied for a terminal without the title stack; given back by it.
    if (!title_shown_.empty() && !gone_) write_out(title_start_ + title_end_);
    endwin();
    if (!gone_) {
        if (!title_start_.empty()) write_out(kPopTitles);
        // The modes the user set while the program was stopped win.
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &way_back.shell);
    }
    delscreen(scr_);
    scr_ = nullptr;
    std::fflush(stdout);
    give_back_stop_signal();
}

void FullscreenTerminal::give_back_stop_signal() {
    if (!own_stop_) return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    own_stop_ = false;
}

// What a signal's handler writes to leave the full screen and, after a
// stop, to take it again.
void FullscreenTerminal::update_way_back() {
    std::string leave = capability("rmkx") + capability("sgr0") + capability("cnorm");
    std::string enter;
    if (alternate_screen_) {
        leave += capability("rmcup");
    } else {
        const std::string cup = capability("cup");
        leave += capability("clear");
        if (!cup.empty()) leave += tiparm(cup.c_str(), LINES - 1, 0);
    }
    if (!title_start_.empty()) {
        if (!title_shown_.empty()) leave += title_start_ + title_end_;
        leave += kPopTitles;
        enter += kPushTitles;
    }
    if (alternate_screen_) enter += capability("smcup");
    enter += capability("smkx") + capability("civis");
    SignalsHeld held;
    copy_sequence(way_back.leave, sizeof way_back.leave, way_back.leave_size, leave);
    copy_sequence(way_back.enter, sizeof way_back.enter, way_back.enter_size, enter);
}

// After a stop the terminal shows nothing of ours: all is drawn anew.
void FullscreenTerminal::catch_up() {
    if (!resumed || !scr_) return;
    resumed = 0;
    SignalsHeld held;
    title_shown_.clear();
    update_way_back();
    clearok(curscr, TRUE);
    shown_valid_ = false;
    if (con_) draw(*con_, true);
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
    update_way_back();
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
    SignalsHeld held;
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
    SignalsHeld held;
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
    catch_up();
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
    SignalsHeld held;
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

int FullscreenTerminal::next_input(int wait_ms) {
    if (!pushed_back_.empty()) {
        const int key = pushed_back_.front();
        pushed_back_.pop_front();
        return key;
    }
    timeout(wait_ms);
    return wgetch(stdscr);
}

// The rest of a character whose first byte was `first`; nothing, after at
// most the Esc wait, when the bytes make no character in the locale (a
// Latin-1 byte in a UTF-8 or C locale): they are dropped, and a byte that
// broke the character is read again as the next key's start.
std::optional<char32_t> FullscreenTerminal::read_character(int first) {
    char bytes[MB_LEN_MAX];
    size_t n = 0;
    bytes[n++] = static_cast<char>(first);
    for (;;) {
        mbstate_t state {};
        wchar_t wc = 0;
        const size_t r = mbrtowc(&wc, bytes, n, &state);
        if (r == static_cast<size_t>(-2) && n < sizeof bytes) {
            const int next = next_input(esc_wait_ms());
            if (next >= 0 && next <= 0xFF) {
                bytes[n++] = static_cast<char>(next);
                continue;
            }
            if (next != ERR) pushed_back_.push_front(next);
            return std::nullopt;
        }
        if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
            if (n > 1) pushed_back_.push_front(static_cast<unsigned char>(bytes[n - 1]));
            return std::nullopt;
        }
        return static_cast<char32_t>(wc);
    }
}

// An Esc from ncurses: Esc alone, or the start of a sequence it did not
// know. What follows at once tells: a key of its own (another Esc, a known
// key) stays for the next read; a character is Alt with it; "[" or "O" open
// a sequence, read to its end. The last two are one unknown key, never Esc.
std::deque<uint8_t> FullscreenTerminal::read_escape() {
    const int more = next_input(0);
    if (more == ERR) return {27};
    if (more == 27 || more >= KEY_MIN) {
        pushed_back_.push_front(more);
        return {27};
    }
    if (more == '[' || more == 'O') {
        for (int c; (c = next_input(0)) != ERR;) {
            if (more == 'O' || (c >= 0x40 && c <= 0x7E)) break;
        }
    } else if (more >= 0x80) {
        (void)read_character(more);
    }
    return {0, kUnknownScan};
}

bool FullscreenTerminal::take(int wait_ms) {
    if (gone_) {
        pending_.push_back(3);
        return true;
    }
    catch_up();
    errno = 0;
    const int key = next_input(wait_ms);
    if (key == ERR) {
        // A read that timed out or was interrupted by a signal is no end.
        if (resumed || errno == EINTR) {
            catch_up();
            return false;
        }
        if (input_gone()) {
            gone_ = true;
            pending_.push_back(3);   // as Ctrl-C: the way out without saving
            return true;
        }
        return false;
    }
    empty_reads_ = 0;
    if (key == KEY_RESIZE) {
        shown_valid_ = false;
        small_shown_ = false;
        erase();
        update_way_back();
        if (con_) draw(*con_, true);
        return false;
    }
    if (key == suspend_key_) {
        raise(SIGTSTP);
        catch_up();
        return false;
    }
    std::deque<uint8_t> codes;
    if (key >= KEY_MIN) {
        codes = translate_named_key(key);
    } else if (key == 27) {
        codes = read_escape();
    } else if (key < 0x80) {
        codes = translate_character(static_cast<char32_t>(key));
    } else if (std::optional<char32_t> c = read_character(key)) {
        codes = translate_character(*c);
    } else {
        beep();   // no character: dropped, and the keys after it count
        return false;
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
