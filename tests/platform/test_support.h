// Helpers shared by the platform tests: a scratch directory and running a
// step as an unprivileged user (CI runs as root, which ignores permissions).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <grp.h>

namespace zt {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zt-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
        // Reachable for the unprivileged user of run_unprivileged().
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
    ~TempDir() {
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec))
                std::filesystem::permissions(e.path(), std::filesystem::perms(0755), ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

    void file(const std::string& rel, const std::string& content = {}) const {
        std::filesystem::create_directories((path_ / rel).parent_path());
        std::ofstream(path_ / rel, std::ios::binary) << content;
    }
    void dir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }

private:
    std::filesystem::path path_;
};

// Runs `step` in a child process as uid/gid 65534 with no supplementary
// groups. Returns what the step returned (empty means it found nothing
// wrong), or a note when the child could not run it.
inline std::string run_unprivileged(const std::function<std::string()>& step) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    std::fflush(nullptr);   // else the child may write the parent's pending output again
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string msg;
        if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) msg = "setgroups failed";
        else if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) msg = "setuid failed";
        else if (::geteuid() == 0) msg = "still root";
        else msg = step();
        ssize_t w = ::write(fds[1], msg.data(), msg.size());
        (void)w;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died: " + out;
    return out;
}

}  // namespace zt
