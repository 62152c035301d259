// A file that one run appends one whole piece to (a report), safe against
// other runs doing the same at once and against the run ending half-way.
//
// open() takes an exclusive lock on the file (flock) and holds it until
// close(): a second run waits, and then writes after the first one's piece,
// at the end of the file as it is once the lock is held. A trailing
// end-of-file byte (0x1A) within the last 128 bytes is cut off first, as
// DOS text files end. Until keep(), the file is put back exactly as it was
// before open() (its length, and the bytes the cut removed) when the
// object ends unkept (a halt, an error) and when a signal ends the process
// (core/ending_signals.h: the hook only truncates and writes, so it is
// safe in a signal handler).
//
//     plat::ExclusiveAppend file;
//     plat::ExclusiveAppend::Failure f = file.open(AT_FDCWD, "REPORT.TXT", [] { show_waiting(); });
//     if (f.err) fail(f.creating ? dos_error_for_create(f.err) : dos_error_from_errno(f.err));
//     if (write_fully(file.fd(), text.data(), text.size()) != 0) file.put_back();
//     file.keep();        // the piece is whole
//     file.close();
//
// Only a regular file is cut and put back; a device (/dev/null) is written
// as it is. A file system that cannot lock is written without the lock.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>

#include "core/unique_fd.h"

namespace plat {

class ExclusiveAppend {
public:
    struct Failure {
        int err = 0;            // 0: opened; else the errno of the step that failed
        bool creating = false;  // it failed while creating the file
    };

    ExclusiveAppend() = default;
    ~ExclusiveAppend();
    ExclusiveAppend(const ExclusiveAppend&) = delete;
    ExclusiveAppend& operator=(const ExclusiveAppend&) = delete;

    // Opens `name` in directory `dirfd` for appending; the file is created
    // only when it does not exist (never re-created: any other failure
    // leaves it untouched). While another holder keeps the lock,
    // `while_waiting` is called about every 20 ms; it may throw to give up.
    Failure open(int dirfd, const char* name, const std::function<void()>& while_waiting);

    int fd() const { return fd_.get(); }
    // The length the file had before this piece, cut included.
    off_t start() const { return start_; }

    // The file as it was before open(); the lock is still held.
    void put_back();
    // The piece is whole: nothing is put back any more.
    void keep();
    // Releases the lock; the errno of a failed close, or 0. Puts back
    // first unless kept.
    int close();

private:
    static void put_back_now(void* self, int signal);
    void disarm();

    UniqueFd fd_;
    int hook_ = -1;
    std::atomic<bool> armed_{false};
    off_t start_ = 0;       // where this piece begins: the length after the cut
    char cut_[128] = {};    // what the cut removed, to write back
    size_t cut_len_ = 0;
};

}  // namespace plat
