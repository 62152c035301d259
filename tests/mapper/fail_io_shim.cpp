// Preloaded into a program under test (LD_PRELOAD) to make one kind of call
// fail with EIO, as a failing disk would, on the files whose path ends in
// a given name only:
//     ZT_FAIL_CALL=pread ZT_FAIL_NAME=ZORVI.SPF LD_PRELOAD=.../libfail_io_shim.so zorvi C
// ZT_FAIL_CALL is one of openat, fstat, pread, ftruncate. Every other call
// goes through to the C library.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool failing(const char* call) {
    const char* c = std::getenv("ZT_FAIL_CALL");
    return c != nullptr && std::strcmp(c, call) == 0;
}

bool named(const char* path) {
    const char* name = std::getenv("ZT_FAIL_NAME");
    if (name == nullptr || path == nullptr) return false;
    const size_t n = std::strlen(name), p = std::strlen(path);
    if (p < n || std::strcmp(path + p - n, name) != 0) return false;
    return p == n || path[p - n - 1] == '/';
}

bool fd_named(int fd) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0) return false;
    path[n] = '\0';
    return named(path);
}

template <typename F>
F next(const char* symbol) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (failing("openat") && named(path)) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dirfd, path, flags, mode);
}

int fstat(int fd, struct stat* st) noexcept {
    if (failing("fstat") && fd_named(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    return real(fd, st);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    if (failing("pread") && fd_named(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return real(fd, buf, count, offset);
}

int ftruncate(int fd, off_t length) noexcept {
    if (failing("ftruncate") && fd_named(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}

}  // extern "C"
