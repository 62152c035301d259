#include "terminal/tty_display.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "core/cp437.h"
#include "core/ending_signals.h"
#include "core/halt.h"
#include "console/screen_text.h"

namespace plat {
namespace {

constexpr long long kPaintIntervalMs = 50;

// The coarse clock is read from memory without a system call, cheap enough
// for every model change.
long long coarse_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// All of it, from a signal handler: only write and poll, and a terminal
// that takes nothing for a while is given up on.
void write_from_handler(int fd, std::string_view bytes) {
    constexpr int kPatienceMs = 200;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kPatienceMs) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
        }
        return;
    }
}

}  // namespace

TtyDisplay::TtyDisplay(UniqueFd fd, TermCaps caps, bool utf8)
    : TtyDisplay(fd.get(), std::move(caps), utf8) {
    owned_fd_ = std::move(fd);
}

TtyDisplay::TtyDisplay(int fd, TermCaps caps, bool utf8)
    : fd_(fd), caps_(std::move(caps)), utf8_(utf8) {
    std::fill(std::begin(shadow_), std::end(shadow_), kUnknown);
    set_clock(coarse_now_ms);
    hook_ = add_flush_hook([this] {
        if (!con_) return;
        flush(*con_);
        // What follows a halt (its message) starts on a row of its own.
        if (alive_ && !handed_over_ && con_->cursor_x() != 1) {
            {
                Building b(building_);
                to_next_row(con_->cursor_y());
            }
            send(true);
        }
    });
    ending_hook_ = add_ending_hook(&TtyDisplay::give_back_on_signal, this);
}

TtyDisplay::~TtyDisplay() {
    remove_ending_hook(ending_hook_);
    remove_flush_hook(hook_);
    if (con_) flush(*con_);
    if (alive_ && cursor_hidden_) {   // the shell needs its cursor back
        {
            Building b(building_);
            out_ += caps_.cnorm;
        }
        send(true);
    }
}

void TtyDisplay::give_back_on_signal(void* self, int) {
    auto* d = static_cast<TtyDisplay*>(self);
    if (!d->alive_) return;
    // A frame already built but cut short goes out whole, so that no
    // sequence is left half-sent; one being built has sent nothing yet.
    if (!d->building_ && d->out_pos_ < d->out_.size())
        write_from_handler(d->fd_, std::string_view(d->out_).substr(d->out_pos_));
    if (d->handed_over_ || d->fresh_) return;   // nothing of the display's is on the terminal
    write_from_handler(d->fd_, d->caps_.sgr0);
    if (d->cursor_hidden_) write_from_handler(d->fd_, d->caps_.cnorm);
    if (d->con_) {
        bool line_feed = false;
        write_from_handler(d->fd_, d->next_row_move(d->con_->cursor_y(), line_feed));
        if (line_feed) write_from_handler(d->fd_, "\n");
    }
}

void TtyDisplay::set_clock(Clock now_ms) {
    now_ms_ = std::move(now_ms);
    last_paint_ms_ = now_ms_() - kPaintIntervalMs;   // the next change shows at once
}

void TtyDisplay::changed(const Console& con) {
    con_ = &con;
    dirty_ = true;
    if (!alive_ || handed_over_) return;
    const long long now = now_ms_();
    if (now - last_paint_ms_ < kPaintIntervalMs) return;
    last_paint_ms_ = now;
    paint(con, false);
}

void TtyDisplay::flush(const Console& con) {
    con_ = &con;
    if (!alive_) return;
    if (handed_over_) {   // the final screen, once, after what the terminal was given
        if (!text_written_) {
            Building b(building_);
            out_ += screen_as_text(con, utf8_);
        }
        text_written_ = true;
        send(true);
        return;
    }
    if (dirty_ || fresh_) paint(con, true);
    else send(true);
    last_paint_ms_ = now_ms_();
}

bool TtyDisplay::shares_terminal_with(int fd) const {
    if (!::isatty(fd) || !::isatty(fd_)) return false;
    struct stat mine {}, theirs {};
    if (::fstat(fd_, &mine) == 0 && ::fstat(fd, &theirs) == 0 && mine.st_rdev == theirs.st_rdev) return true;
    // /dev/tty is a device of its own that stands for the controlling
    // terminal: the same terminal is the one that controls the same session.
    const pid_t session = ::tcgetsid(fd_);
    return session >= 0 && ::tcgetsid(fd) == session;
}

void TtyDisplay::hand_over(const Console& con) {
    if (handed_over_) return;
    flush(con);
    handed_over_ = true;
    if (!alive_) return;
    // The text starts on the row below the cursor; the picture scrolls away.
    {
        Building b(building_);
        to_next_row(con.cursor_y());
    }
    send(true);
}

std::string_view TtyDisplay::next_row_move(int model_row, bool& line_feed) const {
    const int rows = std::min(Console::kRows, term_rows_ > 0 ? term_rows_ : Console::kRows);
    const int row = std::max(model_row - (Console::kRows - rows), 1);
    line_feed = row >= term_rows_;   // the last row: a line feed scrolls
    return caps_.cup(1, line_feed ? row : row + 1);
}

void TtyDisplay::to_next_row(int model_row) {
    bool line_feed = false;
    out_ += next_row_move(model_row, line_feed);
    if (line_feed) out_ += "\n";
}

void TtyDisplay::beep() {
    if (!alive_ || caps_.bel.empty()) return;
    {
        Building b(building_);
        out_ += caps_.bel;
    }
    send(false);
}

void TtyDisplay::terminal_size(int& cols, int& rows) const {
    winsize ws{};
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    } else {
        cols = Console::kCols;
        rows = Console::kRows;
    }
}

void TtyDisplay::set_attr(uint8_t attr) {
    if (attr == cur_attr_) return;
    const int fg = attr & 15, bg = (attr >> 4) & 7;
    if (caps_.bold_brightens) {
        const bool bright = fg & 8;
        const bool was_bright = cur_attr_ >= 0 && (cur_attr_ & 8);
        if (was_bright && !bright) {   // bold has no off switch of its own
            out_ += caps_.sgr0;
            cur_attr_ = -1;
        }
        if (bright && !was_bright) out_ += caps_.bold;
    }
    if (cur_attr_ < 0 || (cur_attr_ & 15) != fg) out_ += caps_.fg[fg];
    if (cur_attr_ < 0 || ((cur_attr_ >> 4) & 7) != bg) out_ += caps_.bg[bg];
    cur_attr_ = attr;
}

void TtyDisplay::glyph(uint8_t ch) {
    if (utf8_) append_cp437_utf8(out_, ch);
    else out_ += cp437_to_ascii(ch);
}

void TtyDisplay::paint(const Console& con, bool wait) {
    if (out_pos_ < out_.size()) {
        send(wait);
        if (out_pos_ < out_.size()) return;   // still busy; the next paint catches up
    }
    if (!alive_) return;
    {
        Building b(building_);
        out_.clear();
        out_pos_ = 0;

        int cols, rows;
        terminal_size(cols, rows);
        CursorAt at = start_frame(cols, rows);
        draw_changed_cells(con, cols, rows, at);
        place_cursor(con, cols, rows, at);
        dirty_ = false;
    }
    send(wait);
}

TtyDisplay::CursorAt TtyDisplay::start_frame(int cols, int rows) {
    if (cols != term_cols_ || rows != term_rows_) {
        term_cols_ = cols;
        term_rows_ = rows;
        fresh_ = true;
    }
    cur_attr_ = -1;
    if (!fresh_) return {};
    out_ += caps_.sgr0;
    out_ += caps_.clear;   // also homes the cursor
    std::fill(std::begin(shadow_), std::end(shadow_), kUnknown);
    fresh_ = false;
    return {1, 1};
}

void TtyDisplay::draw_changed_cells(const Console& con, int cols, int rows, CursorAt& at) {
    const int shown_cols = std::min(Console::kCols, cols);
    const int shown_rows = std::min(Console::kRows, rows);
    const int top = Console::kRows - shown_rows;   // model rows above the terminal's first
    const uint8_t* video = con.video_buffer();
    for (int y = 1; y <= shown_rows; ++y) {
        for (int x = 1; x <= shown_cols; ++x) {
            const int i = (y + top - 1) * Console::kCols + (x - 1);
            const uint8_t ch = video[2 * i];
            const uint8_t attr = video[2 * i + 1] & 0x7F;   // blink is not shown
            const uint16_t cell = static_cast<uint16_t>(attr << 8 | ch);
            if (shadow_[i] == cell) continue;
            shadow_[i] = cell;
            // A terminal that wraps at once would scroll from its last cell.
            const bool corner = x == cols && y == rows && caps_.wraps_at_margin &&
                                !caps_.eat_newline;
            if (corner && (caps_.rmam.empty() || caps_.smam.empty())) continue;
            if (at.x != x || at.y != y) out_ += caps_.cup(x, y);
            set_attr(attr);
            if (corner) out_ += caps_.rmam;
            glyph(ch);
            if (corner) out_ += caps_.smam;
            at.y = y;
            at.x = x < cols ? x + 1 : 0;
        }
    }
    if (cur_attr_ >= 0) {   // the shell, and anything written later, get plain text
        out_ += caps_.sgr0;
        cur_attr_ = -1;
    }
}

void TtyDisplay::place_cursor(const Console& con, int cols, int rows, const CursorAt& at) {
    const bool hide = !con.cursor_visible();
    const std::string& visibility = hide ? caps_.civis : caps_.cnorm;
    if (hide != cursor_hidden_ && !visibility.empty()) {
        out_ += visibility;
        cursor_hidden_ = hide;
    }
    const int top = Console::kRows - std::min(Console::kRows, rows);
    const int cx = std::min(con.cursor_x(), std::min(Console::kCols, cols));
    const int cy = std::max(con.cursor_y() - top, 1);
    if (at.x != cx || at.y != cy) out_ += caps_.cup(cx, cy);
}

void TtyDisplay::send(bool wait) {
    while (alive_ && out_pos_ < out_.size()) {
        ssize_t n = ::write(fd_, out_.data() + out_pos_, out_.size() - out_pos_);
        ++write_calls_;
        if (n > 0) {
            out_pos_ += static_cast<size_t>(n);
            bytes_written_ += static_cast<unsigned long long>(n);
            if (!wait) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait) break;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) alive_ = false;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) alive_ = false;
            continue;
        }
        alive_ = false;   // hang-up (EIO) or the like: the run goes on undrawn
    }
    if (!alive_ || out_pos_ == out_.size()) {
        Building b(building_);
        out_.clear();
        out_pos_ = 0;
    }
}

std::unique_ptr<TtyDisplay> make_tty_display(int fd, const char* term, bool utf8, bool colour) {
    std::optional<TermCaps> caps = load_term_caps(term, fd);
    if (!caps) return nullptr;
    if (!colour) caps->drop_colours();
    return std::make_unique<TtyDisplay>(fd, std::move(*caps), utf8);
}

std::unique_ptr<TtyDisplay> make_tty_display(UniqueFd fd, const char* term, bool utf8, bool colour) {
    std::optional<TermCaps> caps = load_term_caps(term, fd.get());
    if (!caps) return nullptr;
    if (!colour) caps->drop_colours();
    return std::make_unique<TtyDisplay>(std::move(fd), std::move(*caps), utf8);
}

std::unique_ptr<TtyDisplay> open_tty_display() {
    if (!::isatty(STDERR_FILENO)) return nullptr;
    const char* term = std::getenv("TERM");
    const bool colour = std::getenv("NO_COLOR") == nullptr;
    // The terminal opened anew, so that non-blocking writes are the
    // display's own and never the shell's, which shares standard error.
    UniqueFd fd(::open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd && ::isatty(fd.get())) return make_tty_display(std::move(fd), term, locale_is_utf8(), colour);
    return make_tty_display(STDERR_FILENO, term, locale_is_utf8(), colour);
}

}  // namespace plat
