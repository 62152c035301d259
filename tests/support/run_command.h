// Running a built program or a tool and collecting what it wrote.
//
//     zt::CommandResult r = zt::run_command(zt::shell_quoted(bin) + " --version");
//     EXPECT_EQ(r.code, 0);
//     EXPECT_EQ(r.out, "zorvi 3.10\n");
//
//     std::string out;
//     EXPECT_EQ(zt::run_process({"tmux", "-V"}, &out), 0);
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zt {

struct CommandResult {
    int code = -1;   // exit code, or -1 when killed by a signal
    std::string out, err;
};

// Runs `command` with /bin/sh, standard input from /dev/null unless the
// command redirects it, without a controlling terminal (setsid).
CommandResult run_command(const std::string& command);

// `text` in single quotes for the shell, any single quote inside kept.
std::string shell_quoted(const std::string& text);
inline std::string shell_quoted(const std::filesystem::path& path) { return shell_quoted(path.string()); }

// Runs argv (found on PATH) with no input and without the variables that
// would tie a tmux client to the user's own server; its exit status, or -1
// when it could not start, was ended by a signal or ran past `timeout`
// (then it is killed).
int run_process(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace zt
