// Stats many names below one open directory at once. Through an io_uring
// where the kernel has one and lets this process use it: a batch of statx
// calls costs one system call instead of one each, which on a machine where
// entering the kernel is dear is most of a warm walk's time. Without one
// (an old kernel, a sandbox that forbids it, no descriptor left), for a
// handful of names, and while the thread reads the disk, every name is
// stat'ed by a plain statx call; the results are the same either way.
//
// A StatRing belongs to one thread. stat_all() may be called any number of
// times; each call returns when every name has its result.
//
// Example:
//   StatRing ring;                       // set up once per thread
//   std::vector<struct statx> sx(n);
//   std::vector<int> err(n);
//   ring.stat_all(dir_fd, names, n, flags, mask, sx.data(), err.data());
//   if (err[0] == 0) ... sx[0].stx_size ...
#pragma once

#include <cstddef>
#include <memory>
#include <sys/stat.h>

namespace plat {

// statx(dir_fd, names[i], flags, mask) for each i < count into out[i];
// errors[i] is 0 or the errno of that name. One plain call a name.
void stat_plainly(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask, struct statx* out,
                  int* errors);

class StatRing {
public:
    // Sets up the ring; a kernel that refuses it leaves the plain calls,
    // as does `batched` false.
    explicit StatRing(bool batched = true);
    ~StatRing();
    StatRing(const StatRing&) = delete;
    StatRing& operator=(const StatRing&) = delete;

    // Whether batches go through the kernel's ring (false: plain calls).
    bool batched() const { return ring_ != nullptr; }

    // What stat_plainly() gives, through the ring where it pays.
    void stat_all(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask, struct statx* out,
                  int* errors);

    // Whether this thread read the disk between the last stat_all() and the
    // one before (opening and listing a directory not in the page cache):
    // the last call then made plain calls. Always false without a ring.
    bool disk_was_read() const { return disk_was_read_; }

    // The most names one batch holds.
    static constexpr unsigned kDepth = 256;
    // Fewer names cost less by plain calls than a trip to the ring's workers.
    static constexpr size_t kSmallestBatch = 16;

private:
    struct Ring;
    // Submits and completes up to kDepth names; returns how many of the
    // first it finished (the rest are left to plain calls).
    size_t stat_batch(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask,
                      struct statx* out, int* errors);
    // While the walk reads the disk, the ring's workers would wait on it
    // too, and cost more than the plain calls of the threads that wait.
    bool disk_read_since_last();

    std::unique_ptr<Ring> ring_;
    long last_blocks_read_ = 0;
    bool disk_was_read_ = false;
};

}  // namespace plat
