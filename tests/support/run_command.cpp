/*
 * Runs a program to its end, collecting its output and error streams through two pipes, and gives
 * back its exit code, or -1 when there is none. Shell commands take the same path, wrapped in a
 * shell; shell_quoted makes any text a single word of such a command.
 */
#include "support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "core/unique_fd.h"

extern char** environ;

namespace zt {

// Within single quotes only the quote itself is special, so it closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandResult run_command(const std::string& command) {
    // setsid gives the command a session of its own, away from the terminal the tests run in.
    CommandResult result;
    result.code = run_process({"setsid", "/bin/sh", "-c", command}, &result.out, &result.err,
                              std::chrono::minutes(10));
    return result;
}

int run_process(const std::vector<std::string>& argv, std::string* out, std::string* err,
                std::chrono::milliseconds timeout) {
    // A test run from inside tmux must not talk to the user's server.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMUX=", 5) != 0 && std::strncmp(*e, "TMUX_PANE=", 10) != 0) envp.push_back(*e);
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps the child from inheriting these descriptors; the copies dup2 makes on 1
    // and 2 stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    plat::UniqueFd out_read(fds[0]), out_write(fds[1]);
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    plat::UniqueFd err_read(fds[0]), err_write(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    out_write.reset();   // the child's copies are the only writers left
    err_write.reset();
    if (spawned != 0) return -1;

    // Read until the process has ended and its pipes are empty; a server it
    // started and left holding the pipes must not keep us waiting.
    std::string discarded;
    // Output nobody asked for is still read, since a full pipe would block the child.
    std::string* dest[2] = {out ? out : &discarded, err ? err : &discarded};
    plat::UniqueFd* pipes[2] = {&out_read, &err_read};
    int status = 0;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd p[2] = {{pipes[0]->get(), POLLIN, 0}, {pipes[1]->get(), POLLIN, 0}};
        // The short wait brings the loop back to check for exit and deadline while the child is
        // silent; after its end only what is already there is taken.
        const int ready = ::poll(p, 2, ended ? 0 : 50);
        bool got = false;
        for (int k = 0; k < 2; ++k) {
            if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = ::read(pipes[k]->get(), buf, sizeof buf);
            if (n > 0) {
                dest[k]->append(buf, static_cast<size_t>(n));
                got = true;
            } else {   // at its end: poll no more
                pipes[k]->reset();
            }
        }
        if (ended && (ready <= 0 || !got)) break;
        // Checked after reading, so another round follows and picks up what the child wrote just
        // before it ended.
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        if (!ended && std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
    }
    // Death by a signal also gives -1, so callers cannot tell it from a timeout or a failed start.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace zt
