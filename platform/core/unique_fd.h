// Owning handles: a file descriptor, and any C object released by a
// function of its library, closed however the scope is left (a halt thrown
// between open and close included), so no descriptor, lock or library object
// outlives its owner.
//
//     UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//     if (!fd) return errno;
//     ::read(fd.get(), buf, n);              // closed at the end of the scope
//     int raw = fd.release();                // or handed on, no longer owned
//
//     using DirHandle = UniqueHandle<DIR, ::closedir>;
//     DirHandle dir(::fdopendir(raw));
#pragma once

#include <cerrno>
#include <memory>
#include <utility>

#include <unistd.h>

namespace plat {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    int release() { return std::exchange(fd_, -1); }
    // Closes what is held and owns `fd` instead.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports close()'s own failure (0 or the errno), for
    // the places where a failed close means lost data.
    int close() {
        const int fd = release();
        if (fd < 0) return 0;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

// A C object of type T released by `Release` (fclose, closedir, a library's
// free function taking T*).
template <typename T, auto Release>
struct ReleaseWith {
    void operator()(T* p) const {
        if (p) Release(p);
    }
};
template <typename T, auto Release>
using UniqueHandle = std::unique_ptr<T, ReleaseWith<T, Release>>;

}  // namespace plat
