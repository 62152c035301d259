#include "core/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/halt.h"
#include "core/unique_fd.h"

namespace plat {

int write_fully(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

void write_fully_or_stop(int fd, const void* p, size_t n, std::string_view subject) {
    if (int err = write_fully(fd, p, n)) runtime_error_errno(err, subject);
}

unsigned reopen_closed_standard_fds() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        closed |= 1u << fd;
        // open() takes the lowest free descriptor, which is this one; it
        // stays open for good, anything else is let go.
        UniqueFd got(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
        if (got.get() == fd) got.release();
    }
    return closed;
}

std::string read_link(const std::string& path, size_t first_guess) {
    std::string target(first_guess > 0 ? first_guess : 1, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return {};
        // A result that fills the buffer may have been cut: try a larger one.
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace plat
