#include "volume/image/bounded_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "core/ctrl_break.h"
#include "core/ending_signals.h"
#include "core/unique_fd.h"

namespace plat {
namespace {

// The child's exit status when operator new finds no memory within the bound.
constexpr int kOutOfMemoryStatus = 113;
// How long a wait for the child may miss a break that came just before it.
constexpr int kBreakCheckMs = 50;

// The address space the process holds now: the first figure of
// /proc/self/statm, in pages. Zero when it cannot be told.
uint64_t address_space_in_use() {
    UniqueFd fd(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    char text[64] = {};
    if (!fd || ::read(fd.get(), text, sizeof text - 1) <= 0) return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Lowers the soft limit to `value` (never above the hard one), and the hard
// limit to `hard` when that is lower than it is.
void limit(int resource, uint64_t value, uint64_t hard) {
    struct rlimit r {};
    if (::getrlimit(resource, &r) != 0) return;
    if (r.rlim_max == RLIM_INFINITY || hard < r.rlim_max) r.rlim_max = hard;
    r.rlim_cur = value < r.rlim_max ? value : r.rlim_max;
    ::setrlimit(resource, &r);
}

// The parent's handlers (a break flag, the ending hooks that restore the
// terminal or truncate the report) are not the child's business.
void default_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) == 0 && (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN)) continue;
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        ::sigaction(sig, &plain, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void run_child(const std::function<void()>& work, const ChildBounds& bounds, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);   // the parent died before it could be asked to
    default_signals();
    limit(RLIMIT_CORE, 0, 0);
    const uint64_t in_use = address_space_in_use();
    if (in_use > 0) limit(RLIMIT_AS, in_use + bounds.memory, RLIM_INFINITY);
    limit(RLIMIT_FSIZE, bounds.file_bytes, RLIM_INFINITY);
    // SIGXCPU at the soft limit; the hard one only backs it up.
    limit(RLIMIT_CPU, bounds.cpu_seconds, uint64_t{bounds.cpu_seconds} + 2);
    std::set_new_handler([] { ::_exit(kOutOfMemoryStatus); });
    work();
    ::_exit(0);
}

// Kills the child when a signal ends the program; async-signal-safe.
void kill_child(void* context, int) {
    const pid_t pid = *static_cast<volatile pid_t*>(context);
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Waits until the child has ended, without reaping it; kills it at a break.
// True when it was killed so.
bool wait_for_end(pid_t child) {
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    bool killed = false;
    for (;;) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child)
            return killed;
        if (!killed && break_pending()) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        // A signal (the break) cuts the wait short; so does the child's end.
        struct pollfd p {pidfd.get(), POLLIN, 0};
        if (pidfd) {
            ::poll(&p, 1, kBreakCheckMs);
        } else {
            struct timespec pause {0, 5'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

ChildEnd classify(int status, bool killed) {
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return ChildEnd::finished;
        return WEXITSTATUS(status) == kOutOfMemoryStatus ? ChildEnd::over_memory : ChildEnd::crashed;
    }
    if (!WIFSIGNALED(status)) return ChildEnd::crashed;
    switch (WTERMSIG(status)) {
        case SIGKILL: return killed ? ChildEnd::interrupted : ChildEnd::crashed;
        case SIGINT: return ChildEnd::interrupted;
        case SIGXCPU: return ChildEnd::over_time;
        case SIGXFSZ: return ChildEnd::over_files;
        default: return ChildEnd::crashed;
    }
}

}  // namespace

ChildEnd run_bounded_child(const std::function<void()>& work, const ChildBounds& bounds) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return ChildEnd::not_started;
    if (child == 0) run_child(work, bounds, parent);

    // Until it is reaped, a signal that ends the program takes the child along.
    volatile pid_t watched = child;
    const int hook = add_ending_hook(kill_child, const_cast<pid_t*>(&watched));
    const bool killed = wait_for_end(child);
    remove_ending_hook(hook);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return classify(status, killed);
}

}  // namespace plat
