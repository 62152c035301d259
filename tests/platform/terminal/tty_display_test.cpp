/*
 * Runs a text console model through a terminal display and checks the bytes that come out. A test
 * changes the Console, the display writes escape sequences into a Wire, and the bytes taken from
 * its other end are fed to a VtScreen, an emulated terminal that is compared with the model cell
 * by cell. Paints happen when the console changes, on a flush, on a halt or when the display ends,
 * so a test has to cause one before it reads. Tests of signals and of standard error run the
 * display in a forked child.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/console.h"
#include "core/cp437.h"
#include "core/ending_signals.h"
#include "core/halt.h"
#include "core/unique_fd.h"
#include "console/screen_text.h"
#include "terminal/tty_display.h"
#include "platform/terminal/vt_screen.h"

using plat::Console;
using plat::TtyDisplay;

namespace {

// Both ends of what a display writes to: a pipe (no size known, so the
// display assumes 80x25) or a pseudo-terminal of a given size.
struct Wire {
    plat::UniqueFd reader;
    plat::UniqueFd writer;
    // Counts over the life of the wire, like the display's bytes_written, so that total can be
    // passed to take as it stands.
    unsigned long long taken = 0;

    // With the large default capacity a test can let the display write whole frames and read them
    // afterwards on the same thread. A small non-blocking pipe plays the slow terminal: a write
    // takes what fits and the rest stays with the display.
    static Wire pipe(int capacity = 1 << 20, bool nonblocking = false) {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        Wire wire{plat::UniqueFd(fds[0]), plat::UniqueFd(fds[1])};
        ::fcntl(fds[1], F_SETPIPE_SZ, capacity);
        if (nonblocking) ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        return wire;
    }

    // The display writes to the slave side, where it can also ask for the window size, and the
    // test reads from the master.
    static Wire pty(int cols, int rows) {
        int master = -1, slave = -1;
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        Wire wire{plat::UniqueFd(master), plat::UniqueFd(slave)};
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);   // bytes arrive at the master as written
        ::tcsetattr(slave, TCSANOW, &t);
        return wire;
    }

    int write_fd() const { return writer.get(); }

    // What arrived since the last call, once `upto` bytes in all have come
    // (or the writer closed).
    std::string take(unsigned long long upto) {
        std::string got;
        char buf[65536];
        // Passing ~0ull asks for everything until the writer is closed: a pipe then reads 0 bytes,
        // and a pseudo-terminal's master fails with an error, which ends the loop the same way.
        // Five seconds without data end it too, so a display that sends too little fails the test
        // instead of hanging it.
        while (taken < upto) {
            pollfd p{reader.get(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            ssize_t n = ::read(reader.get(), buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            taken += static_cast<unsigned long long>(n);
        }
        return got;
    }
};

struct Mode {
    const char* term;
    bool utf8;
    bool sixteen_colours;   // else bright foregrounds are bold
};

// GoogleTest finds this by overload lookup and uses it to name the parameter when a test fails.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.term << (m.utf8 ? ", UTF-8" : ", ASCII"); }

// The first cell where the terminal differs from the model (within the
// terminal's width; a shorter terminal shows the model's last rows), or the
// cursor, or a fault of the byte stream; empty when the terminal shows the
// model.
std::string difference(const VtScreen& vt, const Console& con, const Mode& m,
                       bool skip_corner = false) {
    if (!vt.faults.empty()) return "faults: " + vt.faults;
    if (vt.scrolls) return "the terminal scrolled";
    if (vt.alternate_screen) return "the alternate screen was used";
    const int cols = std::min(Console::kCols, vt.cols());
    const int rows = std::min(Console::kRows, vt.rows());
    // On a terminal of 10 rows top is 25 - 10 = 15, so its first row is compared with the model's
    // row 16.
    const int top = Console::kRows - rows;
    for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= cols; ++x) {
            if (skip_corner && x == vt.cols() && y == vt.rows()) continue;
            const uint8_t ch = con.char_at(x, y + top), attr = con.attr_at(x, y + top);
            // The low four bits are the foreground and bits 4 to 6 the background; bit 7, blink,
            // is left out. For 0x8C that gives foreground 12 on background 0. Where bright colours
            // are shown as bold, the colour keeps its low three bits and bit 3 of the attribute
            // asks for bold instead.
            const int fg = plat::pc_to_terminal_colour(attr & 15);
            VtCell want{m.utf8 ? plat::cp437_to_unicode(ch)
                               : static_cast<char32_t>(plat::cp437_to_ascii(ch)),
                        m.sixteen_colours ? fg : fg & 7,
                        plat::pc_to_terminal_colour((attr >> 4) & 7),
                        !m.sixteen_colours && (attr & 8)};
            const VtCell& got = vt.at(x, y);
            if (got.ch != want.ch || got.fg != want.fg || got.bg != want.bg ||
                got.bold != want.bold) {
                char msg[160];
                std::snprintf(msg, sizeof msg,
                              "cell %d,%d: shows U+%04X fg %d bg %d bold %d; model 0x%02X attr 0x%02X",
                              x, y, static_cast<unsigned>(got.ch), got.fg, got.bg, got.bold, ch, attr);
                return msg;
            }
        }
    // The cursor is held inside what the terminal shows. A model cursor at 60,20 is expected at
    // 40,5 on a terminal of 40 by 10: the column is cut to 40, and 20 - 15 leaves row 5. A cursor
    // above the visible rows is expected on row 1.
    const int cx = std::min(con.cursor_x(), cols), cy = std::max(con.cursor_y() - top, 1);
    if (vt.cursor_x() != cx || vt.cursor_y() != cy || vt.pending_wrap())
        return "cursor at " + std::to_string(vt.cursor_x()) + "," + std::to_string(vt.cursor_y());
    return "";
}

// Fills rows 1 to 5 and leaves the cursor at column 1 of row 6 with attribute 10; later tests
// count on that position. Each row of the box is 78 columns wide, short of the right edge, so
// writing it causes no wrap.
void box_rows(Console& con) {
    con.text_attr = 7;
    con.clear_screen();
    con.text_attr = 27;
    con.writeln("\xC9" + std::string(76, '\xCD') + "\xBB");
    con.writeln("\xBA  \xAE Title \xAF" + std::string(65, ' ') + "\xBA");
    con.writeln("\xC8" + std::string(76, '\xCD') + "\xBC");
    con.text_attr = 7;
    con.writeln();
    con.text_attr = 10;
    con.writeln("Options:  ZORVI.SPF, 6 LPI");
}

// Nothing is erased behind the number, so a shorter one leaves the last digits of a longer one on
// the screen.
void show_count(Console& con, int n) {
    con.go_to(29, 7);
    con.write(std::to_string(n));
}

class TtyDisplayModes : public testing::TestWithParam<Mode> {};

// The display and the emulated terminal live through all the steps, so each check also proves that
// the changes sent so far add up to the right picture, not just that a first paint is right.
TEST_P(TtyDisplayModes, TheTerminalShowsTheModelAfterEveryFlush) {
    const Mode m = GetParam();
    Wire wire = Wire::pipe();
    auto display = plat::make_tty_display(wire.write_fd(), m.term, m.utf8);
    ASSERT_TRUE(display);
    VtScreen vt(80, 25);
    Console con;
    con.attach(display.get());
    auto check = [&](const char* step) {
        // The flush has to come first: it settles how many bytes were written, and take waits for
        // exactly that many.
        display->flush(con);
        vt.feed(wire.take(display->bytes_written()));
        EXPECT_EQ(difference(vt, con, m), "") << step;
    };

    box_rows(con);
    check("title box");

    con.text_attr = 15;
    con.go_to(1, 7);
    con.write("Extracting Subdirectories:  ");
    for (int i = 0; i <= 5000; ++i) show_count(con, i);
    con.text_attr = 0x8C;   // blink bit set: shown as plain light red
    con.write(" blink");
    check("counter");

    uint8_t* video = con.video_buffer();
    for (int b = 0; b < 256; ++b) {
        // Lays the 256 values out in four rows of 64, from column 9 of row 15 to column 72 of row
        // 18. Value 64, for example, has 14 + 1 = 15 full rows before it and so starts row 16.
        // Each value serves as character and attribute at once.
        int cell = ((14 + b / 64) * 80 + 8 + b % 64) * 2;
        video[cell] = static_cast<uint8_t>(b);
        video[cell + 1] = static_cast<uint8_t>(b);
    }
    // Writes into the video buffer go past the console's own methods, so it has to be told that
    // something changed.
    con.touched();
    check("every character and attribute");

    con.go_to(1, 3);
    con.delete_line();
    con.go_to(1, 9);
    con.text_attr = 0x4E;
    con.insert_line();
    con.go_to(1, 25);
    con.writeln("scrolled off the bottom");
    con.go_to(80, 25);
    con.write("Z");   // bottom-right cell, then the screen scrolls again
    con.set_cursor_visible(false);
    con.write("\a");
    check("lines moved, cursor hidden");
    EXPECT_FALSE(vt.cursor_visible());
    EXPECT_EQ(vt.beeps, 1);

    con.text_attr = 0x70;
    con.clear_screen();
    con.go_to(80, 25);
    // This is the character byte of the bottom-right cell. Storing it directly fills the corner
    // without moving the cursor, whereas writing it as text would scroll the model.
    con.video_buffer()[Console::kVideoBytes - 2] = 'E';
    con.touched();
    con.set_cursor_visible(true);
    check("cleared in black on grey");
    EXPECT_TRUE(vt.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Terminals, TtyDisplayModes,
                         testing::Values(Mode{"xterm-256color", true, true},
                                         Mode{"xterm", false, false}),
                         [](const auto& mode) { return std::string(mode.param.utf8 ? "Utf8" : "Ascii"); });

const Mode kXterm{"xterm-256color", true, true};
constexpr long long kPaintIntervalMs = 50;   // the display's pace between paints

TEST(TtyDisplay, SendsOnlyTheCellsThatChanged) {
    Wire wire = Wire::pipe();
    auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
    ASSERT_TRUE(display);
    VtScreen vt(80, 25);
    Console con;
    con.attach(display.get());
    box_rows(con);
    con.text_attr = 15;
    show_count(con, 1234);
    display->flush(con);
    vt.feed(wire.take(display->bytes_written()));

    // The row now reads 9934: columns 29 and 30 change while 31 and 32 already hold the right
    // digits. The bytes must therefore move the cursor to row 7, column 29 and send 99, but
    // neither 34 nor any text of the other rows.
    show_count(con, 99);   // leaves "34" standing
    display->flush(con);
    std::string bytes = wire.take(display->bytes_written());
    vt.feed(bytes);
    EXPECT_EQ(difference(vt, con, kXterm), "");
    EXPECT_NE(bytes.find("\x1b[7;29H"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("99"), std::string::npos);
    EXPECT_EQ(bytes.find("34"), std::string::npos);
    EXPECT_EQ(bytes.find("Options"), std::string::npos);
    EXPECT_LT(bytes.size(), 40u);

    const unsigned long writes = display->write_calls();
    display->flush(con);   // nothing changed: nothing to send
    EXPECT_EQ(display->write_calls(), writes);
}

TEST(TtyDisplay, CoalescesManyChangesIntoFewWrites) {
    Wire wire = Wire::pipe(1 << 20, true);
    auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
    ASSERT_TRUE(display);
    long long now_ms = 0;
    // The test moves time by hand, so the number of paints depends on now_ms alone and not on how
    // fast the machine is.
    display->set_clock([&now_ms] { return now_ms; });
    VtScreen vt(80, 25);
    Console con;
    con.attach(display.get());
    box_rows(con);
    EXPECT_EQ(display->write_calls(), 1u) << "the first change paints, the rest waits";

    // A counter running for a second, a hundred updates a millisecond.
    for (now_ms = 1; now_ms <= 1000; ++now_ms)
        for (int i = 0; i < 100; ++i) show_count(con, static_cast<int>(now_ms) * 100 + i);
    // One paint at time 0 and one for every 50 ms up to 1000 make 1 + 20 = 21 writes for 100,000
    // updates.
    EXPECT_EQ(display->write_calls(), static_cast<unsigned long>(1 + 1000 / kPaintIntervalMs));

    // Progress shows without a flush once the last paint is old enough.
    vt.feed(wire.take(display->bytes_written()));
    const unsigned long writes = display->write_calls();
    // The last paint was at 1000, so a change at 1049 has to wait and one at 1050 paints. That
    // paint also carries the counter values held back since 1000, which the comparison with the
    // model confirms.
    now_ms = 1000 + kPaintIntervalMs - 1;
    con.go_to(1, 13);
    EXPECT_EQ(display->write_calls(), writes) << "too soon after the last paint";
    now_ms = 1000 + kPaintIntervalMs;
    con.write("later");
    EXPECT_EQ(display->write_calls(), writes + 1);
    vt.feed(wire.take(display->bytes_written()));
    EXPECT_EQ(difference(vt, con, kXterm), "");
}

TEST(TtyDisplay, KeepsWhatASlowTerminalCannotTakeYet) {
    Wire wire = Wire::pipe(4096, true);
    auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
    ASSERT_TRUE(display);
    long long now_ms = 0;
    display->set_clock([&now_ms] { return now_ms; });
    Console con;
    con.attach(display.get());
    // Each round changes every cell, far more than the pipe holds, and is
    // due a paint of its own.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < Console::kVideoBytes; i += 2) {
            // Adding the round shifts both patterns by one cell, so no cell keeps its character or
            // colours from one round to the next. Taking the attribute modulo 128 keeps the blink
            // bit clear.
            con.video_buffer()[i] = static_cast<uint8_t>('A' + (i / 2 + round) % 26);
            con.video_buffer()[i + 1] = static_cast<uint8_t>((i / 2 + round) % 128);
        }
        con.touched();
        now_ms += kPaintIntervalMs;
    }
    con.go_to(5, 5);

    // Once the terminal reads again, a flush completes the picture.
    VtScreen vt(80, 25);
    // The reader has to run beside the flush, because the small pipe is full and somebody must
    // empty it before the rest of the picture can go out.
    std::thread reader([&] { vt.feed(wire.take(~0ull)); });
    display->flush(con);
    const unsigned long long total = display->bytes_written();
    wire.writer.reset();   // ends the reader's wait
    // The other thread changes both wire.taken and vt, so they may be looked at only after the
    // join.
    reader.join();
    EXPECT_EQ(wire.taken, total);
    EXPECT_EQ(difference(vt, con, kXterm), "");
}

struct SizeCase {
    const char* term;
    int cols, rows;
    bool eat_newline;
    bool corner_left_out;   // a terminal that would scroll from its last cell
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.term << " " << c.cols << "x" << c.rows;
}

class TtyDisplaySizes : public testing::TestWithParam<SizeCase> {};

// Covers terminals smaller than the model, which show its left columns and last rows, and one that
// cannot take a character in its last cell without scrolling. There the corner is skipped in the
// comparison and must have stayed blank.
TEST_P(TtyDisplaySizes, DrawsWhatFitsWithoutScrolling) {
    const SizeCase c = GetParam();
    Wire wire = Wire::pty(c.cols, c.rows);
    auto display = plat::make_tty_display(wire.write_fd(), c.term, false);
    ASSERT_TRUE(display);
    Console con;
    con.attach(display.get());
    for (int i = 0; i < Console::kVideoBytes; i += 2) {
        con.video_buffer()[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
        con.video_buffer()[i + 1] = 0x1E;
    }
    con.touched();
    // This lies outside the 40 by 10 terminal, so the cursor has to be held at its edge, while 80
    // by 24 shows it one row higher, at 60,19.
    con.go_to(60, 20);
    display->flush(con);
    VtScreen vt(c.cols, c.rows, c.eat_newline);
    vt.feed(wire.take(display->bytes_written()));
    EXPECT_EQ(difference(vt, con, Mode{c.term, false, false}, c.corner_left_out), "");
    if (c.corner_left_out) {
        EXPECT_EQ(vt.at(c.cols, c.rows).ch, U' ');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TtyDisplaySizes,
    testing::Values(SizeCase{"xterm", 40, 10, true, false},
                    SizeCase{"xterm", 80, 24, true, false},
                    SizeCase{"xterm", 80, 25, true, false},
                    SizeCase{"ansi", 80, 25, false, true}),
    [](const auto& size) {
        return std::string(size.param.term) + "_" + std::to_string(size.param.cols) + "x" +
               std::to_string(size.param.rows);
    });

TEST(TtyDisplay, RepaintsEverythingWhenTheTerminalIsResized) {
    Wire wire = Wire::pty(80, 25);
    auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
    ASSERT_TRUE(display);
    Console con;
    con.attach(display.get());
    box_rows(con);
    display->flush(con);
    // The first picture is taken off the wire and dropped, so what is read later comes from the
    // paint after the resize.
    wire.take(display->bytes_written());

    winsize ws{};
    ws.ws_col = 50;
    ws.ws_row = 12;
    ASSERT_EQ(::ioctl(wire.write_fd(), TIOCSWINSZ, &ws), 0);
    show_count(con, 7);
    display->flush(con);
    // At 12 rows the model's rows 14 to 25 are in view, all blank here. The comparison includes
    // colours, so each blank must still arrive with those of attribute 7. The counter on row 7 is
    // above the view, which puts the expected cursor on row 1.
    VtScreen vt(50, 12);   // what a resized terminal holds is not to be trusted
    vt.feed(wire.take(display->bytes_written()));
    EXPECT_EQ(difference(vt, con, kXterm), "");
}

TEST(TtyDisplay, StopsDrawingWhenTheTerminalHangsUp) {
    Wire wire = Wire::pty(80, 25);
    auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
    ASSERT_TRUE(display);
    Console con;
    con.attach(display.get());
    box_rows(con);
    display->flush(con);
    EXPECT_TRUE(display->drawing());

    // Closing the master is the hang-up: later writes to the slave fail. The display learns of it
    // from such a write, gives up drawing, and from then on neither text, a flush nor a bell may
    // cause another write call.
    wire.reader.reset();
    con.writeln("after the hang-up");
    display->flush(con);
    EXPECT_FALSE(display->drawing());
    const unsigned long writes = display->write_calls();
    con.writeln("still running");
    display->flush(con);
    con.write("\a");
    EXPECT_EQ(display->write_calls(), writes);
}

TEST(TtyDisplay, AHaltAndTheEndDrawTheFinalPicture) {
    Wire wire = Wire::pipe();
    VtScreen vt(80, 25);
    Console con;
    {
        auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
        ASSERT_TRUE(display);
        con.attach(display.get());
        box_rows(con);   // the first change paints; the rest waits
        con.text_attr = 15;
        con.writeln("^C");
        // No flush comes before this, so the picture can be complete only if the halt itself
        // paints what was still waiting. The halt reaches the test as an exception, which lets it
        // go on.
        EXPECT_THROW(plat::halt(255), plat::Halt);
        vt.feed(wire.take(display->bytes_written()));
        EXPECT_EQ(difference(vt, con, kXterm), "") << "after the halt";

        con.writeln("written after the last paint");
        con.set_cursor_visible(false);
    }
    // The display is already destroyed, so the console must let go of its pointer before anything
    // else uses it.
    con.attach(static_cast<plat::Display*>(nullptr));
    // With the writer closed, take can read to the end and so also gets what the display sent
    // while it was being destroyed.
    wire.writer.reset();
    vt.feed(wire.take(~0ull));
    EXPECT_EQ(difference(vt, con, kXterm), "") << "after the display ended";
    EXPECT_TRUE(vt.cursor_visible()) << "the shell needs its cursor back";
    EXPECT_THROW(plat::halt(255), plat::Halt);   // its hook is gone
}

TEST(TtyDisplay, UnusableTerminalTypesGiveNoDisplay) {
    Wire wire = Wire::pipe();
    // An unknown name, an empty one, a null pointer and a terminal that cannot place its cursor
    // must all give a null display rather than a failure later on.
    for (const char* term : {"zt-no-such-terminal", "", static_cast<const char*>(nullptr), "dumb"})
        EXPECT_FALSE(plat::make_tty_display(wire.write_fd(), term, true))
            << (term ? term : "(null)");
}

// The screen goes to the terminal standard error is on, whether or not it
// is the controlling one; with standard error redirected nothing is drawn.
// NO_COLOR, set to anything, even nothing, takes the colours away.
TEST(TtyDisplay, OpensOnTheTerminalOfStandardError) {
    struct Case { const char* what; bool on_terminal; const char* no_color; const char* drawn; };
    const Case cases[] = {
        {"standard error redirected", false, nullptr, "no display"},
        {"standard error on a terminal", true, nullptr, "drawn in colour"},
        {"NO_COLOR set", true, "1", "drawn without colour"},
        {"NO_COLOR set but empty", true, "", "drawn without colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wire terminal = Wire::pty(80, 25);
        Wire redirected = Wire::pipe();
        // Buffered output is written out before the fork, or the child would hold a copy of it
        // that could appear twice.
        std::fflush(nullptr);
        // The child changes its session, standard error and environment, none of which may reach
        // the test program itself.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setsid();   // no controlling terminal at all
            ::dup2(c.on_terminal ? terminal.write_fd() : redirected.write_fd(), STDERR_FILENO);
            ::setenv("TERM", "xterm-256color", 1);
            if (c.no_color) ::setenv("NO_COLOR", c.no_color, 1);
            else ::unsetenv("NO_COLOR");
            auto display = plat::open_tty_display();
            // The exit status carries the outcome: 0 for no display, 1 for one that has drawn.
            // Using _exit leaves the child without running destructors or the test framework's own
            // ending.
            if (!display) _exit(0);
            Console con;
            con.attach(display.get());
            con.text_attr = 12;
            con.write("HELLO");
            display->flush(con);
            _exit(1);
        }
        int status = 0;
        // The child is waited for before its output is read, so what it draws has to fit in the
        // terminal's buffer; a larger picture would leave both processes waiting.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The parent holds copies of the writing ends, and while they are open the reads below
        // would not see the end.
        terminal.writer.reset();
        redirected.writer.reset();
        const std::string shown = terminal.take(~0ull) + redirected.take(~0ull);
        std::string drawn = "no display";
        if (WEXITSTATUS(status) == 1)
            drawn = shown.find("HELLO") == std::string::npos ? "not on the terminal"
                    : std::regex_search(shown, std::regex("\x1b\\[(3|9)[0-7]m|\x1b\\[38;5;"))
                        ? "drawn in colour"
                        : "drawn without colour";
        EXPECT_EQ(drawn, c.drawn) << shown;
    }
}

TEST(TtyDisplay, WithoutColourEveryCellIsInTheTerminalsOwnColours) {
    Wire wire = Wire::pipe();
    // The last argument turns colour off. The attribute 0x4F used below would otherwise ask for a
    // red background and a bright foreground.
    auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true, false);
    ASSERT_TRUE(display);
    VtScreen vt(80, 25);
    Console con;
    con.attach(display.get());
    box_rows(con);
    con.text_attr = 0x4F;   // bright white on red
    con.write("alarm");
    display->flush(con);
    vt.feed(wire.take(display->bytes_written()));
    EXPECT_EQ(vt.faults, "");
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const VtCell& cell = vt.at(x, y);
            EXPECT_EQ(cell.ch, plat::cp437_to_unicode(con.char_at(x, y))) << x << "," << y;
            // A colour of -1 is how the emulated terminal records its own default, so even the
            // blank cells must have been left without a colour.
            EXPECT_TRUE(cell.fg == -1 && cell.bg == -1 && !cell.bold) << x << "," << y;
        }
}

// A signal that ends the program finds the terminal as the display left
// it, even in the middle of a frame a slow terminal has not taken yet, and
// gives it back: the frame whole, attributes reset, the cursor shown at the
// start of the row below the picture's.
TEST(TtyDisplay, ASignalThatEndsTheProgramGivesTheTerminalBack) {
    struct Case { const char* what; bool slow; };
    for (const Case& c : {Case{"between frames", false}, Case{"in a frame cut short", true}}) {
        SCOPED_TRACE(c.what);
        Wire wire = c.slow ? Wire::pipe(4096, true) : Wire::pipe();
        // The picture both sides know: the child draws it, the parent checks it.
        auto draw = [](Console& con) {
            box_rows(con);
            // Far more than the slow terminal takes at once: every cell
            // its own colours.
            for (int y = 14; y <= 25; ++y)
                for (int x = 1; x <= 80; ++x) {
                    // Two bytes a cell, character first: column 1 of row 14 is cell 1040 and so
                    // starts at byte 2080. The attributes run from 1 to 127, which leaves the
                    // blink bit clear, and differ between neighbours, so that nearly every cell
                    // needs its own colour sequence.
                    con.video_buffer()[((y - 1) * 80 + x - 1) * 2] = static_cast<uint8_t>('a' + x % 26);
                    con.video_buffer()[((y - 1) * 80 + x - 1) * 2 + 1] = static_cast<uint8_t>(1 + (x + y) % 127);
                }
            con.set_cursor_visible(false);
            con.text_attr = 0x1E;   // yellow on blue
            con.go_to(1, 7);
            con.write("Generating Disk Map      :  12");
        };
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each process closes the end it does not use. If the parent kept its writer, its read
            // would not end when the child does.
            wire.reader.reset();
            plat::catch_ending_signals();
            auto display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
            if (!display) _exit(1);
            Console con;
            // Drawing before the display is attached keeps the single steps from being painted, so
            // touched presents the finished picture at once.
            draw(con);
            con.attach(display.get());
            con.touched();   // one frame, sent as far as the terminal takes it
            if (!c.slow) display->flush(con);
            ::raise(SIGTERM);
            _exit(2);
        }
        wire.writer.reset();
        VtScreen vt(80, 25);
        // Everything is read before the child is waited for. The slow pipe is full when the signal
        // comes, and the child cannot send the rest of its frame and end until the parent has made
        // room.
        vt.feed(wire.take(~0ull));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must really die of SIGTERM, so that its parent sees the true cause. Exit
        // status 2 would mean that it outlived the signal, and 1 that it had no display.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        Console want;
        draw(want);
        EXPECT_EQ(vt.faults, "");
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x)
                EXPECT_EQ(vt.at(x, y).ch, plat::cp437_to_unicode(want.char_at(x, y))) << x << "," << y;
        // Column 30 of row 7 holds the 2 of the final 12, written in attribute 0x1E, whose
        // foreground is 14.
        EXPECT_EQ(vt.at(30, 7).fg, plat::pc_to_terminal_colour(14));
        EXPECT_TRUE(vt.cursor_visible());
        // The picture's cursor stood at 31,7, just after the text, so the start of the next row is
        // 1,8.
        EXPECT_EQ(vt.cursor_x(), 1);
        EXPECT_EQ(vt.cursor_y(), 8) << "the row below the picture's cursor";
        vt.feed("X");   // what the shell writes next
        EXPECT_EQ(vt.at(1, 8).fg, -1) << "attributes reset";
        EXPECT_EQ(vt.at(1, 8).bg, -1) << "attributes reset";
    }
}

}  // namespace

// An xterm-like terminal on a pipe, its display showing a console that
// already holds the title box's rows.
struct BoxedScreen {
    // The order of the members matters: the display is made from the wire's descriptor, so the
    // wire comes first, and since members are destroyed in reverse, the display ends while console
    // and wire still exist.
    Wire wire = Wire::pipe();
    VtScreen vt{80, 25};
    Console con;
    std::unique_ptr<plat::TtyDisplay> display = plat::make_tty_display(wire.write_fd(), kXterm.term, true);
    BoxedScreen() {
        // A constructor cannot use the fatal assertions, so a missing display is left for each
        // test to check before it goes on.
        if (!display) return;
        con.attach(display.get());
        box_rows(con);
    }
};

// Text printed on the screen's own terminal (a report on standard output)
// must read cleanly: once handed over, nothing is drawn, and the last screen
// follows that text as plain rows.
TEST(TtyDisplay, AHandedOverTerminalGetsTheLastScreenAsTextAfterTheOtherOutput) {
    BoxedScreen screen;
    ASSERT_TRUE(screen.display);
    Wire& wire = screen.wire;
    VtScreen& vt = screen.vt;
    Console& con = screen.con;
    auto& display = screen.display;
    con.write("Generating:  ");
    display->hand_over(con);
    vt.feed(wire.take(display->bytes_written()));
    // The difference names the cursor last, after every cell has matched, so this result also
    // proves the picture complete. The model's cursor is still on row 6 behind the text, which is
    // why the two positions differ.
    EXPECT_EQ(difference(vt, con, kXterm).rfind("cursor at 1,7", 0), 0u) << "the text starts on the next row";

    const unsigned long long before = display->bytes_written();
    con.write("12345");            // progress while the report streams
    display->changed(con);
    EXPECT_EQ(display->bytes_written(), before) << "nothing is drawn over the report";
    const std::string report = "REPORT LINE\r\n";
    // The report goes into the pipe past the display, so bytes_written does not include it, and
    // its size has to be added when the rest is taken.
    ASSERT_EQ(::write(wire.write_fd(), report.data(), report.size()), static_cast<ssize_t>(report.size()));
    con.writeln();
    con.writeln("** Completed");
    EXPECT_THROW(plat::halt(0), plat::Halt);   // a halt writes the text too, once
    display->flush(con);
    const std::string rest = wire.take(display->bytes_written() + report.size());
    // Comparing the whole remainder shows the order, report first and screen text after it, and
    // that the flush following the halt did not write the text a second time.
    EXPECT_EQ(rest, report + plat::screen_as_text(con, true));
}

TEST(TtyDisplay, AHaltMidRowLeavesTheCursorAtTheStartOfTheNextRow) {
    BoxedScreen screen;
    ASSERT_TRUE(screen.display);
    Wire& wire = screen.wire;
    VtScreen& vt = screen.vt;
    Console& con = screen.con;
    auto& display = screen.display;
    con.write("Generating Disk Map      :  5");
    // The text has 29 characters, so the model's cursor waits at 30,6 with the 5 in column 29.
    // After the halt the terminal's cursor must be at 1,7, where further output cannot run into
    // the picture's text.
    EXPECT_THROW(plat::halt(101), plat::Halt);
    vt.feed(wire.take(display->bytes_written()));
    EXPECT_EQ(vt.cursor_x(), 1);
    EXPECT_EQ(vt.cursor_y(), 7);
    EXPECT_EQ(vt.at(29, 6).ch, U'5');
    EXPECT_EQ(vt.faults, "");
}
