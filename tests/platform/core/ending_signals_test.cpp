// A process caught by an ending signal runs its hooks, latest first, and
// still ends by that signal; what it ignores or handles itself stays so.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "core/ending_signals.h"

namespace {

int hook_pipe = -1;

void say(void* context, int signal) {
    const char text[2] = {*static_cast<const char*>(context), static_cast<char>('A' + signal)};
    (void)!::write(hook_pipe, text, sizeof text);
}

struct Ending {
    int status = 0;
    std::string hooks_said;
};

// Runs `setup` in a child that registers hooks 1, 2 and 3 (2 removed again),
// catches the ending signals and then sends itself `signal`.
Ending run_child(int signal, void (*setup)()) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        hook_pipe = fds[1];
        static const char names[] = "123";
        if (setup) setup();
        plat::add_ending_hook(say, const_cast<char*>(&names[0]));
        const int second = plat::add_ending_hook(say, const_cast<char*>(&names[1]));
        plat::add_ending_hook(say, const_cast<char*>(&names[2]));
        plat::remove_ending_hook(second);
        plat::catch_ending_signals();
        ::kill(::getpid(), signal);
        ::_exit(42);
    }
    ::close(fds[1]);
    Ending e;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) e.hooks_said.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, &e.status, 0);
    return e;
}

std::string said(char hook, int signal) { return {hook, static_cast<char>('A' + signal)}; }

TEST(EndingSignals, HooksRunLatestFirstThenTheProcessEndsByTheSignal) {
    for (int signal : {SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGXFSZ, SIGPIPE}) {
        const Ending e = run_child(signal, nullptr);
        ASSERT_TRUE(WIFSIGNALED(e.status)) << signal << " status " << e.status;
        EXPECT_EQ(WTERMSIG(e.status), signal);
        EXPECT_EQ(e.hooks_said, said('3', signal) + said('1', signal)) << signal;
    }
}

TEST(EndingSignals, ASignalTheProgramIgnoresOrHandlesStaysSo) {
    const Ending ignored = run_child(SIGHUP, [] { std::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(WIFEXITED(ignored.status));
    EXPECT_EQ(WEXITSTATUS(ignored.status), 42);
    EXPECT_EQ(ignored.hooks_said, "");

    const Ending handled = run_child(SIGUSR2, [] { std::signal(SIGUSR2, [](int) {}); });
    ASSERT_TRUE(WIFEXITED(handled.status));
    EXPECT_EQ(WEXITSTATUS(handled.status), 42);
    EXPECT_EQ(handled.hooks_said, "");
}

}  // namespace
