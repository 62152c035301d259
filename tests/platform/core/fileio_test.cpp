#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fileio.h"
#include "support/temp_dir.h"

namespace {
// In a child: closes the descriptors in `closed`, reopens, and reports
// through its exit code whether the bits came back right and every standard
// descriptor is open, the reopened ones on /dev/null.
int reopen_in_child(unsigned closed) {
    pid_t pid = ::fork();
    if (pid == 0) {
        struct stat null_dev {};
        if (::stat("/dev/null", &null_dev) != 0) _exit(10);
        for (int fd = 0; fd <= 2; ++fd)
            if (closed & (1u << fd)) ::close(fd);
        if (plat::reopen_closed_standard_fds() != closed) _exit(11);
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) _exit(12);
            if ((closed & (1u << fd)) && st.st_rdev != null_dev.st_rdev) _exit(13);
        }
        if (::open("/dev/null", O_RDONLY) <= 2) _exit(14);   // later opens stay above them
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(FileIo, ClosedStandardDescriptorsAreReopenedOnDevNull) {
    for (unsigned closed : {0u, 1u, 2u, 4u, 6u, 7u}) EXPECT_EQ(reopen_in_child(closed), 0) << "closed mask " << closed;
}

TEST(FileIo, ALinkTargetComesBackWholeWhateverItsLength) {
    zt::TempDir t;
    // Around the first guess and its doublings, and as long as Linux allows.
    for (size_t len : std::initializer_list<size_t>{1, 15, 16, 17, 255, 256, 257, 4095}) {
        std::string target(len, 'x');
        for (size_t i = 0; i < len; i += 100) target[i] = '/';
        const std::string link = (t / ("link" + std::to_string(len))).string();
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << len;
        EXPECT_EQ(plat::read_link(link, 16), target) << len;
        EXPECT_EQ(plat::read_link(link), target) << len;
    }
    t.file("plain");
    EXPECT_EQ(plat::read_link((t / "plain").string()), "") << "not a link";
    EXPECT_EQ(plat::read_link((t / "missing").string()), "");
}
