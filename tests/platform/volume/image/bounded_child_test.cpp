// Work in a bounded child ends at its bound, not at a clock; a break ends the
// wait; and the child never outlives the program that started it, however
// that program ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ctrl_break.h"
#include "core/ending_signals.h"
#include "support/temp_dir.h"
#include "volume/image/bounded_child.h"

namespace {

using plat::ChildBounds;
using plat::ChildEnd;

std::string scratch_file;   // for the work that writes
char* volatile kept;        // an allocation the compiler may not leave out

// AddressSanitizer's allocator ends the process itself when memory runs out,
// before operator new could fail.
#if defined(__SANITIZE_ADDRESS__)
constexpr ChildEnd kNewFails = ChildEnd::crashed;
#else
constexpr ChildEnd kNewFails = ChildEnd::over_memory;
#endif

TEST(BoundedChild, EachKindOfExcessEndsTheChildAtItsOwnBound) {
    zt::TempDir tmp;
    scratch_file = (tmp / "out").string();
    ChildBounds small;
    small.memory = 64u << 20;
    small.file_bytes = 1u << 20;
    small.cpu_seconds = 1;
    const struct {
        const char* what;
        void (*work)();
        ChildEnd end;
    } cases[] = {
        {"returns", [] {}, ChildEnd::finished},
        {"asks new for a gigabyte",
         [] { kept = new char[1u << 30]; },
         kNewFails},
        {"mallocs a gigabyte, as a C library would",
         [] {
             void* big = std::malloc(1u << 30);
             if (!big) ::_exit(7);   // the library sees the failure and gives up
         },
         ChildEnd::crashed},
        {"writes two megabytes",
         [] {
             const int fd = ::open(scratch_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             const std::vector<char> block(64 * 1024, 'x');
             for (int i = 0; i < 32; ++i) (void)!::write(fd, block.data(), block.size());
         },
         ChildEnd::over_files},
        {"never stops computing",
         [] {
             volatile unsigned long n = 0;
             for (;;) n = n + 1;
         },
         ChildEnd::over_time},
        {"crashes", [] { ::raise(SIGSEGV); }, ChildEnd::crashed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plat::run_bounded_child(c.work, small), c.end);
    }
}

TEST(BoundedChild, ABreakEndsTheWaitForAChildThatWouldNeverEnd) {
    plat::raise_break_for_test();
    EXPECT_EQ(plat::run_bounded_child([] { ::pause(); }, ChildBounds{}), ChildEnd::interrupted);
    plat::clear_break();
}

// Whether process `pid` still runs: neither gone nor a zombie waiting for
// its new parent to reap it.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// A program that starts a child which would run for ever, and is then ended
// by `signal`: the child ends with it.
TEST(BoundedChild, TheChildEndsWithTheProgramWhateverSignalEndsIt) {
    for (int signal : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::close(fds[0]);
            plat::catch_ending_signals();
            plat::run_bounded_child(
                [&] {
                    const pid_t me = ::getpid();
                    (void)!::write(fds[1], &me, sizeof me);
                    for (;;) ::pause();
                },
                ChildBounds{});
            ::_exit(0);
        }
        ::close(fds[1]);
        pid_t child = 0;
        ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
        ::close(fds[0]);
        ASSERT_TRUE(running(child));
        ::kill(program, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        // Without the program's hooks (SIGKILL) the kernel ends the child
        // a moment later; wait for that, within reason.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (running(child) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(running(child));
    }
}

}  // namespace
