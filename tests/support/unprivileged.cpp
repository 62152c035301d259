#include "support/unprivileged.h"

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "core/unique_fd.h"

namespace zt {

namespace {

std::string drop_root() {
    if (::geteuid() != 0) return "";
    if (::setgroups(0, nullptr) != 0) return "setgroups failed";
    if (::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0) return "setuid failed";
    if (::geteuid() == 0) return "still root";
    return "";
}

std::string run_child(const std::function<std::string()>& step, bool unprivileged) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    plat::UniqueFd reader(fds[0]), writer(fds[1]);
    std::fflush(nullptr);   // else the child may write the parent's pending output again
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        reader.reset();
        // Nothing may leave the child but through the pipe: an exception
        // unwinding into the test would run the rest of it twice.
        std::string said = unprivileged ? drop_root() : "";
        try {
            if (said.empty()) said = step();
        } catch (const std::exception& e) {
            said = std::string("the step threw: ") + e.what();
        } catch (...) {
            said = "the step threw";
        }
        for (size_t done = 0; done < said.size();) {
            const ssize_t n = ::write(writer.get(), said.data() + done, said.size() - done);
            if (n <= 0) ::_exit(2);
            done += static_cast<size_t>(n);
        }
        std::fflush(nullptr);
        ::_exit(0);
    }
    writer.reset();   // the child's copy is the only writer left
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(reader.get(), buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "waitpid failed: " + said;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died: " + said;
    return said;
}

}  // namespace

std::string run_unprivileged(const std::function<std::string()>& step) { return run_child(step, true); }

std::string run_in_child(const std::function<std::string()>& step) { return run_child(step, false); }

}  // namespace zt
