#include "core/exclusive_append.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/ending_signals.h"

namespace plat {
namespace {

constexpr char kEndOfFile = '\x1A';
constexpr long kLockPollNs = 20 * 1000 * 1000;

// Waits for the exclusive lock, polling, so that the wait can be given up
// (Ctrl-Break) without a signal having to break into it.
void lock_exclusively(int fd, const std::function<void()>& while_waiting) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        // A file system without locks still takes the report.
        if (errno != EWOULDBLOCK) return;
        if (while_waiting) while_waiting();
        timespec pause{0, kLockPollNs};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

ExclusiveAppend::~ExclusiveAppend() {
    if (armed_) put_back();
    disarm();
}

ExclusiveAppend::Failure ExclusiveAppend::open(int dirfd, const char* name, const std::function<void()>& while_waiting) {
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY;
    bool readable = true;
    fd_.reset(::openat(dirfd, name, O_RDWR | kFlags));
    // A file we may write but not read still takes the report at its end.
    if (!fd_ && errno == EACCES) {
        readable = false;
        fd_.reset(::openat(dirfd, name, O_WRONLY | O_APPEND | kFlags));
    }
    if (!fd_) {
        // Only a file that is not there is created; creating one that could
        // not be opened would throw every earlier piece away.
        if (errno != ENOENT) return {errno, false};
        readable = true;
        fd_.reset(::openat(dirfd, name, O_RDWR | O_CREAT | kFlags, 0666));
        if (!fd_) return {errno, true};
    }
    lock_exclusively(fd_.get(), while_waiting);

    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return {errno, false};
    if (!S_ISREG(st.st_mode)) return {};
    start_ = st.st_size;
    cut_len_ = 0;
    if (readable) {
        const off_t from = st.st_size > off_t{sizeof cut_} ? st.st_size - off_t{sizeof cut_} : 0;
        char tail[sizeof cut_];
        ssize_t n = ::pread(fd_.get(), tail, sizeof tail, from);
        if (n < 0) return {errno, false};
        if (const void* eof = std::memchr(tail, kEndOfFile, static_cast<size_t>(n))) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(eof) - tail);
            cut_len_ = static_cast<size_t>(n) - at;
            std::memcpy(cut_, tail + at, cut_len_);
            start_ = from + static_cast<off_t>(at);
        }
    }
    // From here on every way out puts the file back.
    armed_ = true;
    hook_ = add_ending_hook(&ExclusiveAppend::put_back_now, this);
    if (cut_len_ > 0 && ::ftruncate(fd_.get(), start_) != 0) return {errno, false};
    if (::lseek(fd_.get(), 0, SEEK_END) < 0) return {errno, false};
    return {};
}

void ExclusiveAppend::put_back_now(void* self, int) {
    auto* file = static_cast<ExclusiveAppend*>(self);
    if (!file->armed_) return;
    // Both calls are async-signal-safe; a put-back that fails has no one to tell.
    if (::ftruncate(file->fd_.get(), file->start_) != 0 || file->cut_len_ == 0) return;
    if (::pwrite(file->fd_.get(), file->cut_, file->cut_len_, file->start_) < 0) return;
}

void ExclusiveAppend::put_back() {
    put_back_now(this, 0);
    ::lseek(fd_.get(), 0, SEEK_END);
}

void ExclusiveAppend::disarm() {
    armed_ = false;
    if (hook_ >= 0) remove_ending_hook(hook_);
    hook_ = -1;
}

void ExclusiveAppend::keep() { disarm(); }

int ExclusiveAppend::close() {
    if (armed_) put_back();
    disarm();
    return fd_.close();
}

}  // namespace plat
