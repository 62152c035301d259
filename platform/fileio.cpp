/*
 * Hands a buffer to write until all of it is taken or an error ends the loop.
 */
#include "platform/fileio.h"

#include <cerrno>
#include <unistd.h>

#include "platform/halt.h"

namespace plat {

int write_fully(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Zero sets no errno, and retrying it might never end.
        if (w == 0) return ENOSPC;
        // A short write is normal; continue with the rest.
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

void write_fully_or_stop(int fd, const void* p, size_t n) {
    if (int err = write_fully(fd, p, n)) runtime_error_errno(err);
}

}  // namespace plat
