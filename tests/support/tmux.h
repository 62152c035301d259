// Runs a program in a real terminal for end-to-end tests: a detached tmux
// session of a given size on a private server (its own socket, no user
// configuration), read back as text or as cells with colours. Rows and
// columns count from 0, as tmux counts them.
//
//     if (!zt::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
//     zt::Tmux tmux(80, 25);
//     ASSERT_TRUE(tmux.start({program, "arg"}, {"LANG=C.UTF-8", "LC_ALL"})) << tmux.last_error();
//     ASSERT_EQ(tmux.wait_exit(), 0);
//     std::vector<std::string> rows = tmux.text();
//
// An interactive session is a shell started the same way, fed lines and
// keys, and watched until the screen shows what the test waits for:
//
//     tmux.start({"sh"}, {"LANG=C.UTF-8"}, dir);
//     tmux.type_line("./tavrin; echo rc=$?");
//     ASSERT_TRUE(tmux.wait_for_row(24, " Top Of File:")) << tmux.last_screen_text();
//
// The program runs under a shell that, once it has ended, writes down its
// exit status, sets the pane's title to kEndedTitle and sleeps; so the pane
// lives on with the program's whole output, its last screen and cursor, until
// the Tmux object is destroyed, which ends the server. tmux reads the pane's
// output in order, so when the title shows, every byte before it is on the
// screen.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace zt {

// One terminal cell as tmux shows it. Colours are terminal colour numbers
// (0-7, 8-15 bright, up to 255), -1 for the terminal's default.
struct TmuxCell {
    std::string text = " ";   // the character, UTF-8
    int fg = -1;
    int bg = -1;
    bool bold = false;
};

class Tmux {
public:
    using Screen = std::vector<std::string>;
    static constexpr std::string_view kEndedTitle = "zt-program-ended";
    static constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(20);

    // Whether a tmux program can be run at all.
    static bool available();

    explicit Tmux(int width = 80, int height = 25);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Starts `argv` in the session's only pane, in `directory` when one is
    // given. Each `env` entry "NAME=value" sets a variable for it, a bare
    // "NAME" removes one; the rest of the environment is this process's
    // (TERM is tmux's own).
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::filesystem::path& directory = {});

    // Waits until the program has ended: its exit status (128 + signal
    // number when a signal ended it), or nothing after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);

    // Waits until the screen satisfies `ok`, until some row holds `needle`,
    // or until row `row` starts with `prefix`. The screen last read stays
    // in last_screen() for a failure message.
    bool wait_for(const std::function<bool(const Screen&)>& ok, std::chrono::milliseconds timeout = kPatience);
    bool wait_for_text(std::string_view needle, std::chrono::milliseconds timeout = kPatience);
    bool wait_for_row(int row, std::string_view prefix, std::chrono::milliseconds timeout = kPatience);
    const Screen& last_screen() const { return last_screen_; }
    std::string last_screen_text() const;   // its rows, one per line

    // The screen, one UTF-8 string per row (trailing blanks dropped).
    Screen text();
    // The screen with its attributes as SGR escape sequences, trailing
    // blanks kept.
    Screen escaped();
    // The screen as cells: [row][column].
    std::vector<std::vector<TmuxCell>> cells();

    int cursor_x();
    int cursor_y();

    // Presses keys given by tmux key names ("Enter", "F1", "PageDown", "C-c").
    bool send_keys(const std::vector<std::string>& keys);
    // Types `text` literally.
    bool send_text(const std::string& text);
    // Types `line` and presses Enter.
    bool type_line(const std::string& line);

    // A tmux format evaluated for the pane, e.g. "#{pane_width}".
    std::string query(const std::string& format);

    // Runs any tmux command on this server; its exit status. The pane is
    // the target "zt".
    int tmux(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr);

    // What tmux said when start() failed.
    const std::string& last_error() const { return last_error_; }

private:
    Screen rows(const std::vector<std::string>& args);

    int width_, height_;
    std::string socket_;
    TempDir dir_;                         // private scratch directory
    std::filesystem::path status_file_;   // the program's exit status, once it ended
    bool started_ = false;
    std::string last_error_;
    Screen last_screen_;
};

}  // namespace zt
