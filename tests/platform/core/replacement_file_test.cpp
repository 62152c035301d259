#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cerrno>
#include <set>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/replacement_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {
// The descriptor whose next close() or fsync() in this test program fails,
// once, with EIO, as they fail when the disk behind them went away. A close
// that fails has let the descriptor go all the same.
int g_failing_close = -1;
int g_failing_fsync = -1;
}  // namespace

extern "C" int close(int fd) {
    const long rc = ::syscall(SYS_close, fd);
    if (rc == 0 && fd == g_failing_close) {
        g_failing_close = -1;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(rc);
}

extern "C" int fsync(int fd) {
    if (fd == g_failing_fsync) {
        g_failing_fsync = -1;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A writer killed half way leaves the target as it was; where the file
// system has no unnamed files its copy is gone after the next replacement,
// while a copy a live writer holds and names of other patterns stay.
TEST(ReplacementFile, AKilledWriterLeavesNothingForGood) {
    for (bool allow_unnamed : {true, false}) {
        SCOPED_TRACE(allow_unnamed ? "unnamed where possible" : "named copies");
        zt::TempDir dir;
        const fs::path target = dir / "prog";
        dir.file("prog", "old");
        dir.file("prog.keep", "someone else's");   // not our pattern
        dir.file("prog.abc12", "too short a tail");

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            plat::ReplacementFile f;
            if (f.begin(target, 0755, allow_unnamed) != 0 || f.write("half", 4) != 0) _exit(1);
            char unnamed = f.unnamed() ? 'u' : 'n';
            (void)!::write(fds[1], &unnamed, 1);
            ::raise(SIGKILL);
        }
        ::close(fds[1]);
        char kind = 0;
        ASSERT_EQ(::read(fds[0], &kind, 1), 1);
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(zt::read_file(target), "old");
        const std::set<std::string> others = {"prog", "prog.keep", "prog.abc12"};
        if (kind == 'u') {
            EXPECT_EQ(names_in(dir.path()), others);
        }

        // A live writer's copy next to it.
        plat::ReplacementFile live;
        ASSERT_EQ(live.begin(target, 0644, false), 0);
        plat::ReplacementFile next;
        ASSERT_EQ(next.begin(target, 0644, allow_unnamed), 0);
        ASSERT_EQ(next.write("new", 3), 0);
        ASSERT_EQ(next.commit(), 0);
        EXPECT_EQ(zt::read_file(target), "new");
        std::set<std::string> left = names_in(dir.path());
        EXPECT_EQ(left.size(), others.size() + 1) << "the live writer's copy stays";
        live.abandon();
        EXPECT_EQ(names_in(dir.path()), others);
    }
}

// The new file is whole or absent: a failed write is given up, the target
// unchanged; a commit makes it the target with the mode asked for less the
// umask.
TEST(ReplacementFile, ReplacesOnlyWhole) {
    zt::TempDir dir;
    const fs::path target = dir / "doc";
    dir.file("doc", "old");
    {
        plat::ReplacementFile f;
        ASSERT_EQ(f.begin(target, 0666), 0);
        ASSERT_EQ(f.write("half", 4), 0);
    }   // dropped unfinished
    EXPECT_EQ(zt::read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc"});

    mode_t old_mask = ::umask(027);
    plat::ReplacementFile f;
    ASSERT_EQ(f.begin(target, 0666, false), 0);
    ::umask(old_mask);
    ASSERT_EQ(f.write("whole", 5), 0);
    ASSERT_EQ(f.commit(), 0);
    EXPECT_EQ(zt::read_file(target), "whole");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc"});
}

// What commit() answers is what became of the target: 0 with the new file
// in its place, or an error with the target as it was and no copy left,
// whichever step fails.
TEST(ReplacementFile, CommitTellsWhatBecameOfTheTarget) {
    enum class Fault { none, fsync, close, rename };
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"nothing fails", Fault::none},
        {"the sync fails", Fault::fsync},
        {"the close fails", Fault::close},
        {"the rename fails: a directory holds the name", Fault::rename},
    };
    for (bool allow_unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (allow_unnamed ? ", unnamed where possible" : ", named copy"));
            zt::TempDir dir;
            const fs::path target = dir / "doc";
            if (c.fault == Fault::rename) dir.file("doc/inside", "old");
            else dir.file("doc", "old");
            const std::set<std::string> before = names_in(dir.path());

            plat::ReplacementFile f;
            ASSERT_EQ(f.begin(target, 0644, allow_unnamed), 0);
            ASSERT_EQ(f.write("new", 3), 0);
            if (c.fault == Fault::fsync) g_failing_fsync = f.fd();
            if (c.fault == Fault::close) g_failing_close = f.fd();
            const int err = f.commit();
            g_failing_fsync = g_failing_close = -1;

            EXPECT_EQ(names_in(dir.path()), before) << "no copy left beside the target";
            if (c.fault == Fault::rename) {
                EXPECT_NE(err, 0);
                EXPECT_EQ(zt::read_file(target / "inside"), "old");
            } else if (err == 0) {
                EXPECT_EQ(zt::read_file(target), "new");
            } else {
                EXPECT_EQ(zt::read_file(target), "old") << "commit failed with " << err;
            }
            if (c.fault == Fault::none || c.fault == Fault::fsync) {
                EXPECT_EQ(err == 0, c.fault == Fault::none);
            }
        }
    }
}

}  // namespace
