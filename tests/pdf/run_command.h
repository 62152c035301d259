// Running a built program or a tool through the shell, with its output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zt {

struct CommandResult {
    int code = -1;   // exit code, or -1 when killed by a signal
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `command` with /bin/sh, standard input from /dev/null unless the
// command redirects it, without a terminal (setsid).
inline CommandResult run_command(const std::string& command) {
    static int serial = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
        ("zt-run-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    const std::string out = base.string() + ".out", err = base.string() + ".err";
    const std::string line = "setsid sh -c '" + [&] {
        std::string q;
        for (char c : command) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q;
    }() + "' </dev/null >'" + out + "' 2>'" + err + "'";
    const int status = std::system(line.c_str());
    CommandResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace zt
