/*
 * Drives a private tmux server by running one tmux client per request and reading back what it
 * prints. start() wraps the program in a shell command that leaves a status file and then a pane
 * title when the program ends, and wait_exit() polls for the two. The wait_for functions poll
 * text() in the same way and keep the last screen read. cells() turns the escape sequences of
 * escaped() into colours and weight for each cell.
 */
#include "support/tmux.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/run_command.h"

namespace zt {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

// Applies the parameters of one SGR sequence to `pen`, which keeps whatever they do not mention.
// An empty parameter counts as 0, the reset: "" gives {0}, and "1;" gives {1, 0}, because the loop
// runs once more when i equals params.size().
void apply_sgr(TmuxCell& pen, const std::string& params) {
    std::vector<int> n;
    size_t i = 0;
    do {
        size_t end = params.find_first_of(";:", i);
        if (end == std::string::npos) end = params.size();
        n.push_back(end > i ? std::atoi(params.substr(i, end - i).c_str()) : 0);
        i = end + 1;
    } while (i <= params.size());
    for (size_t k = 0; k < n.size(); ++k) {
        const int v = n[k];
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
            // Steps over the 5 and the colour number: in 38;5;1 the last 1 would otherwise switch
            // bold on as well.
            k += 2;
        }
    }
}

}  // namespace

bool Tmux::available() {
    // Asked once per process; later calls reuse the answer.
    static const bool found = run_process({"tmux", "-V"}) == 0;
    return found;
}

Tmux::Tmux(int width, int height) : width_(width), height_(height) {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, the counter the objects within one
    // process.
    socket_ = "zt-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    status_file_ = dir_ / "status";
}

Tmux::~Tmux() {
    if (started_) tmux({"kill-server"});
}

bool Tmux::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& directory) {
    // The shell outlives a Ctrl-C meant for the program, which still gets
    // the signal's default action. Once the program has ended the pane must
    // stay: tmux may drop output it has not read yet when the pane's process
    // ends, so the shell writes the exit status down, marks the end in the
    // title and sleeps until the server is killed.
    std::string command = "trap : INT; env";
    for (const std::string& e : env)   // removals are options: they come first
        if (e.find('=') == std::string::npos) command += " -u " + shell_quoted(e);
    for (const std::string& e : env)
        if (e.find('=') != std::string::npos) command += " " + shell_quoted(e);
    for (const std::string& a : argv) command += " " + shell_quoted(a);
    // The status file is written before the title changes, so a reader that sees the title finds
    // the status there. INT is ignored from here on, and exec passes that on, so a late Ctrl-C
    // does not end the sleep.
    command += "; echo $? > " + shell_quoted(status_file_) + "; trap '' INT; printf '\\033]2;%s\\007' " +
               shell_quoted(std::string(kEndedTitle)) + "; exec sleep 600";
    // One client runs the whole chain, each ";" being an argument of its own. The options come
    // before new-session so that they hold from the pane's start; without a status line all
    // height_ rows belong to the pane.
    std::vector<std::string> args{"start-server", ";",
                                  "set-option", "-g", "status", "off", ";",
                                  "set-option", "-g", "default-shell", "/bin/sh", ";",
                                  "set-option", "-gw", "remain-on-exit", "on", ";",
                                  // no "Pane is dead" line moving the cursor (tmux 3.3+)
                                  "set-option", "-gwq", "remain-on-exit-format", "", ";",
                                  "new-session", "-d", "-s", "zt", "-x", std::to_string(width_),
                                  "-y", std::to_string(height_)};
    if (!directory.empty()) args.insert(args.end(), {"-c", directory.string()});
    args.push_back(command);
    // Set before the call, so that the destructor also kills a server that came up although a
    // later command of the chain failed.
    started_ = true;
    return tmux(args, nullptr, &last_error_) == 0;
}

std::optional<int> Tmux::wait_exit(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        if (query("#{pane_title}") == kEndedTitle) {
            std::ifstream in(status_file_);
            int code = -1;
            if (in >> code) return code;
        }
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

// The screen is checked before the first sleep, even with a zero timeout. A condition that the old
// screen already meets succeeds at once, so after sending a key, wait for something that was not
// there before.
bool Tmux::wait_for(const std::function<bool(const Screen&)>& ok, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        last_screen_ = text();
        if (ok(last_screen_)) return true;
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

bool Tmux::wait_for_text(std::string_view needle, std::chrono::milliseconds timeout) {
    return wait_for(
        [&](const Screen& screen) {
            // Rows are searched one by one, so a needle that wraps onto the next row is not found.
            for (const std::string& row : screen)
                if (row.find(needle) != std::string::npos) return true;
            return false;
        },
        timeout);
}

bool Tmux::wait_for_row(int row, std::string_view prefix, std::chrono::milliseconds timeout) {
    return wait_for(
        [&](const Screen& screen) {
            return row >= 0 && static_cast<size_t>(row) < screen.size() &&
                   std::string_view(screen[static_cast<size_t>(row)]).starts_with(prefix);
        },
        timeout);
}

std::string Tmux::last_screen_text() const {
    std::string all;
    for (const std::string& row : last_screen_) all += row + "\n";
    return all;
}

Tmux::Screen Tmux::text() { return rows({"capture-pane", "-p", "-t", "zt"}); }

Tmux::Screen Tmux::escaped() { return rows({"capture-pane", "-p", "-e", "-N", "-t", "zt"}); }

std::vector<std::vector<TmuxCell>> Tmux::cells() {
    std::vector<std::vector<TmuxCell>> out;
    // Lives across rows: attributes set in one row hold in the next until a sequence changes them.
    TmuxCell pen;
    for (const std::string& row : escaped()) {
        std::vector<TmuxCell> line;
        for (size_t i = 0; i < row.size();) {
            if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
                // Finds the letter that ends the sequence; only 'm' changes the pen, other endings
                // are skipped.
                const size_t end = row.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
                if (end == std::string::npos) break;
                if (row[end] == 'm') apply_sgr(pen, row.substr(i + 2, end - i - 2));
                i = end + 1;
                continue;
            }
            size_t len = 1;
            const unsigned char b = static_cast<unsigned char>(row[i]);
            // The lead byte tells the length of the UTF-8 character: 0xC3 gives 2, 0xE2 gives 3.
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

int Tmux::cursor_x() { return std::atoi(query("#{cursor_x}").c_str()); }
int Tmux::cursor_y() { return std::atoi(query("#{cursor_y}").c_str()); }

bool Tmux::send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "zt"};
    args.insert(args.end(), keys.begin(), keys.end());
    return tmux(args) == 0;
}

bool Tmux::send_text(const std::string& text) { return tmux({"send-keys", "-t", "zt", "-l", text}) == 0; }

bool Tmux::type_line(const std::string& line) { return send_text(line) && send_keys({"Enter"}); }

std::string Tmux::query(const std::string& format) {
    std::string out;
    tmux({"display-message", "-p", "-t", "zt", format}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

int Tmux::tmux(std::vector<std::string> args, std::string* out, std::string* err) {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
    return run_process(args, out, err);
}

Tmux::Screen Tmux::rows(const std::vector<std::string>& args) {
    std::string out;
    tmux(args, &out);
    Screen result;
    size_t begin = 0;
    while (begin < out.size()) {
        size_t end = out.find('\n', begin);
        if (end == std::string::npos) end = out.size();
        result.push_back(out.substr(begin, end - begin));
        begin = end + 1;
    }
    // Pads with empty rows or cuts to exactly height_, so callers can index every row of the
    // screen even when the capture failed.
    result.resize(static_cast<size_t>(height_));
    return result;
}

}  // namespace zt
