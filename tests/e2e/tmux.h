// Runs a program in a real terminal for end-to-end tests: a detached tmux
// session of a given size on a private server (its own socket, no user
// configuration), read back as text or as cells with colours.
//
//     if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
//     e2e::Tmux tmux(80, 25);
//     ASSERT_TRUE(tmux.start({program, "arg"}, {"LANG=C.UTF-8", "LC_ALL"}));
//     ASSERT_EQ(tmux.wait_exit(), 0);
//     std::vector<std::string> rows = tmux.text();
//
// The pane stays after the program ends, with its last screen and cursor,
// until the Tmux object is destroyed, which ends the server.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace e2e {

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
    // Whether a tmux program can be run at all.
    static bool available() {
        static const bool found = run_process({"tmux", "-V"}, nullptr) == 0;
        return found;
    }

    explicit Tmux(int width = 80, int height = 25) : width_(width), height_(height) {
        static std::atomic<int> counter{0};
        socket_ = "zt-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + socket_ + "-XXXXXX";
        if (::mkdtemp(dir.data())) dir_ = dir;
        status_file_ = dir_ + "/status";
    }

    ~Tmux() {
        if (started_) tmux({"kill-server"});
        if (dir_.empty()) return;
        std::remove(status_file_.c_str());
        ::rmdir(dir_.c_str());
    }

    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Starts `argv` in the session's only pane. Each `env` entry
    // "NAME=value" sets a variable for it, a bare "NAME" removes one; the
    // rest of the environment is this process's (TERM is tmux's own).
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        // tmux does not always learn a pane's exit status, so the shell that
        // runs the program writes it down; it outlives a Ctrl-C meant for
        // the program, which still gets the signal's default action.
        if (dir_.empty()) {
            last_error_ = "no scratch directory for the exit status";
            return false;
        }
        std::string command = "trap : INT; env";
        for (const std::string& e : env)   // removals are options: they come first
            if (e.find('=') == std::string::npos) command += " -u " + quote(e);
        for (const std::string& e : env)
            if (e.find('=') != std::string::npos) command += " " + quote(e);
        for (const std::string& a : argv) command += " " + quote(a);
        command += "; echo $? > " + quote(status_file_);
        started_ = true;
        int status = tmux({"start-server", ";",
                           "set-option", "-g", "status", "off", ";",
                           "set-option", "-g", "default-shell", "/bin/sh", ";",
                           "set-option", "-gw", "remain-on-exit", "on", ";",
                           // no "Pane is dead" line moving the cursor (tmux 3.3+)
                           "set-option", "-gwq", "remain-on-exit-format", "", ";",
                           "new-session", "-d", "-s", "zt", "-x", std::to_string(width_),
                           "-y", std::to_string(height_), command},
                          nullptr, &last_error_);
        return status == 0;
    }

    // Waits until the program has ended: its exit status (128 + signal
    // number when a signal ended it), or nothing after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        do {
            if (query("#{pane_dead}") == "1") {
                std::ifstream in(status_file_);
                int code = -1;
                if (in >> code) {
                    settle();
                    return code;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

    // tmux may learn of the exit before it has drawn all the pane's output:
    // wait until two captures in a row agree (bounded).
    void settle() {
        std::vector<std::string> last = text();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<std::string> now = text();
            bool drawn = false;
            for (const std::string& row : now) drawn |= !row.empty();
            if (now == last && drawn) return;
            last = std::move(now);
        }
    }

    // Waits until some row holds `needle`.
    bool wait_for_text(std::string_view needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        do {
            for (const std::string& row : text())
                if (row.find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    // The screen, one UTF-8 string per row (trailing blanks dropped).
    std::vector<std::string> text() { return rows({"capture-pane", "-p", "-t", "zt"}); }

    // The screen with its attributes as SGR escape sequences, trailing
    // blanks kept.
    std::vector<std::string> escaped() {
        return rows({"capture-pane", "-p", "-e", "-N", "-t", "zt"});
    }

    // The screen as cells: [row][column], both from 0.
    std::vector<std::vector<TmuxCell>> cells() {
        std::vector<std::vector<TmuxCell>> out;
        TmuxCell pen;
        for (const std::string& row : escaped()) {
            std::vector<TmuxCell> line;
            for (size_t i = 0; i < row.size();) {
                if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
                    size_t end = row.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
                    if (end == std::string::npos) break;
                    if (row[end] == 'm') apply_sgr(pen, row.substr(i + 2, end - i - 2));
                    i = end + 1;
                    continue;
                }
                size_t len = 1;
                unsigned char b = static_cast<unsigned char>(row[i]);
                if (b >= 0xF0) len = 4;
                else if (b >= 0xE0) len = 3;
                else if (b >= 0xC0) len = 2;
                TmuxCell cell = pen;
                cell.text = row.substr(i, len);
                line.push_back(cell);
                i += len;
            }
            while (static_cast<int>(line.size()) < width_) line.push_back(TmuxCell{});
            out.push_back(line);
        }
        return out;
    }

    // The cursor, from 0 as tmux counts.
    int cursor_x() { return std::atoi(query("#{cursor_x}").c_str()); }
    int cursor_y() { return std::atoi(query("#{cursor_y}").c_str()); }

    // Presses keys given by tmux key names ("Enter", "F1", "PageDown", "C-c").
    bool send_keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"send-keys", "-t", "zt"};
        args.insert(args.end(), keys.begin(), keys.end());
        return tmux(args) == 0;
    }

    // Types `text` literally.
    bool send_text(const std::string& text) {
        return tmux({"send-keys", "-t", "zt", "-l", text}) == 0;
    }

    // A tmux format evaluated for the pane, e.g. "#{pane_width}".
    std::string query(const std::string& format) {
        std::string out;
        tmux({"display-message", "-p", "-t", "zt", format}, &out);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Runs any tmux command on this server; its exit status.
    int tmux(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
        return run_process(args, out, err);
    }

    // What tmux said when start() failed.
    const std::string& last_error() const { return last_error_; }

private:
    std::vector<std::string> rows(const std::vector<std::string>& args) {
        std::string out;
        tmux(args, &out);
        std::vector<std::string> result;
        size_t begin = 0;
        while (begin < out.size()) {
            size_t end = out.find('\n', begin);
            if (end == std::string::npos) end = out.size();
            result.push_back(out.substr(begin, end - begin));
            begin = end + 1;
        }
        result.resize(static_cast<size_t>(height_));
        return result;
    }

    static void apply_sgr(TmuxCell& pen, const std::string& params) {
        std::vector<int> n;
        size_t i = 0;
        do {
            size_t end = params.find_first_of(";:", i);
            if (end == std::string::npos) end = params.size();
            n.push_back(end > i ? std::atoi(params.substr(i, end - i).c_str()) : 0);
            i = end + 1;
        } while (i <= params.size());
        for (size_t k = 0; k < n.size(); ++k) {
            int v = n[k];
            if (v == 0) pen = TmuxCell{};
            else if (v == 1) pen.bold = true;
            else if (v == 22) pen.bold = false;
            else if (v >= 30 && v <= 37) pen.fg = v - 30;
            else if (v == 39) pen.fg = -1;
            else if (v >= 40 && v <= 47) pen.bg = v - 40;
            else if (v == 49) pen.bg = -1;
            else if (v >= 90 && v <= 97) pen.fg = v - 90 + 8;
            else if (v >= 100 && v <= 107) pen.bg = v - 100 + 8;
            else if ((v == 38 || v == 48) && k + 2 < n.size() && n[k + 1] == 5) {
                (v == 38 ? pen.fg : pen.bg) = n[k + 2];
                k += 2;
            }
        }
    }

    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    // Runs argv with no input, collecting its output; its exit status, or
    // -1 when it could not run or took longer than 30 seconds.
    static int run_process(const std::vector<std::string>& argv, std::string* out,
                           std::string* err = nullptr) {
        int outp[2], errp[2];
        if (::pipe2(outp, O_CLOEXEC) != 0) return -1;
        if (::pipe2(errp, O_CLOEXEC) != 0) {
            ::close(outp[0]);
            ::close(outp[1]);
            return -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outp[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errp[1], 2);

        // A test run from inside tmux must not talk to the user's server.
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMUX=", 5) != 0 && std::strncmp(*e, "TMUX_PANE=", 10) != 0)
                envp.push_back(*e);
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        pid_t pid = -1;
        int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outp[1]);
        ::close(errp[1]);
        if (rc != 0) {
            ::close(outp[0]);
            ::close(errp[0]);
            return -1;
        }

        // Read until the client has ended and its pipes are empty; a server
        // it started must not keep us waiting.
        std::string sink;
        std::string* dest[2] = {out ? out : &sink, err ? err : &sink};
        int fds[2] = {outp[0], errp[0]};
        int status = 0;
        bool ended = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
            int ready = ::poll(p, 2, ended ? 0 : 50);
            bool got = false;
            for (int k = 0; k < 2; ++k) {
                if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                ssize_t n = ::read(fds[k], buf, sizeof buf);
                if (n > 0) {
                    dest[k]->append(buf, static_cast<size_t>(n));
                    got = true;
                } else {   // at its end: poll no more
                    ::close(fds[k]);
                    fds[k] = -1;
                }
            }
            if (ended && (ready <= 0 || !got)) break;
            if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
            if (!ended && std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                status = -1;
                break;
            }
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
        if (status == -1 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    int width_, height_;
    std::string socket_;
    std::string dir_;           // private scratch directory
    std::string status_file_;   // the program's exit status, once it ended
    bool started_ = false;
    std::string last_error_;
};

}  // namespace e2e
