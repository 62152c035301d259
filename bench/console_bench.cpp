// Cost of one progress-counter update (cursor to the count's column, the
// number written) through the console: on the model alone, and with a
// terminal display drawing to /dev/null and to a pseudo-terminal that is
// read as fast as it fills.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/console.h"
#include "core/unique_fd.h"
#include "terminal/tty_display.h"

namespace {

constexpr int kUpdates = 1000000;
constexpr const char* kTerm = "xterm-256color";

void report(const char* what, std::chrono::nanoseconds took, const plat::TtyDisplay* d) {
    const auto ns = static_cast<double>(took.count());
    std::printf("%-32s %7.1f ns/update  %6.3f s", what, ns / kUpdates, ns / 1e9);
    if (d) std::printf("  %lu writes, %llu bytes", d->write_calls(), d->bytes_written());
    std::printf("\n");
}

std::chrono::nanoseconds run(plat::Console& con, plat::Display* display) {
    con.text_attr = 7;
    con.clear_screen();
    con.text_attr = 15;
    con.go_to(1, 7);
    con.write("Extracting Subdirectories:  ");
    const int x = con.where_x(), y = con.where_y();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kUpdates; ++i) {
        con.go_to(x, y);
        con.write(std::to_string(static_cast<int16_t>(i)));
    }
    if (display) display->flush(con);
    return std::chrono::steady_clock::now() - start;
}

}  // namespace

int main() {
    std::printf("%d updates, terminal type %s\n", kUpdates, kTerm);
    {
        plat::Console con;
        report("model only", run(con, nullptr), nullptr);
    }
    {
        plat::Console con;   // outlives the display, which paints it at its end
        plat::UniqueFd fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        auto display = plat::make_tty_display(std::move(fd), kTerm, true);
        if (!display) return 1;
        con.attach(display.get());
        report("display on /dev/null", run(con, display.get()), display.get());
    }
    {
        int master_fd = -1, slave_fd = -1;
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, &ws) != 0) return 1;
        const plat::UniqueFd master(master_fd);
        plat::UniqueFd slave(slave_fd);
        termios t{};
        ::tcgetattr(slave.get(), &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave.get(), TCSANOW, &t);
        std::thread reader([&master] {
            char buf[65536];
            while (::read(master.get(), buf, sizeof buf) > 0) {}
        });
        {
            plat::Console con;
            auto display = plat::make_tty_display(std::move(slave), kTerm, true);
            if (!display) {   // the slave went with it: the reader sees the end
                reader.join();
                return 1;
            }
            con.attach(display.get());
            report("display on a pseudo-terminal", run(con, display.get()), display.get());
        }
        reader.join();   // the slave is closed: the reader sees the end
    }
    return 0;
}
