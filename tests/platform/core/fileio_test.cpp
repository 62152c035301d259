#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fileio.h"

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
