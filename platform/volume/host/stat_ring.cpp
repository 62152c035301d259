#include "volume/host/stat_ring.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <liburing.h>
#include <new>
#include <sys/resource.h>

namespace plat {

struct StatRing::Ring {
    io_uring ring{};
};

namespace {
bool kernel_stats_in_rings(io_uring& ring) {
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    if (probe == nullptr) return false;
    const bool has = io_uring_opcode_supported(probe, IORING_OP_STATX) != 0;
    io_uring_free_probe(probe);
    return has;
}

}  // namespace

void stat_plainly(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask, struct statx* out,
                  int* errors) {
    for (size_t i = 0; i < count; ++i) errors[i] = ::statx(dir_fd, names[i], flags, mask, &out[i]) == 0 ? 0 : errno;
}

StatRing::StatRing(bool batched) {
    disk_read_since_last();   // from here on
    if (!batched) return;
    // Out of memory here is no reason to end a reading thread.
    std::unique_ptr<Ring> r(new (std::nothrow) Ring);
    if (!r) return;
    if (io_uring_queue_init(kDepth, &r->ring, 0) != 0) return;
    if (!kernel_stats_in_rings(r->ring)) {
        io_uring_queue_exit(&r->ring);
        return;
    }
    ring_ = std::move(r);
}

StatRing::~StatRing() {
    if (ring_) io_uring_queue_exit(&ring_->ring);
}

void StatRing::stat_all(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask,
                        struct statx* out, int* errors) {
    size_t done = 0;
    disk_was_read_ = ring_ != nullptr && disk_read_since_last();
    const bool use_ring = ring_ && !disk_was_read_ && count >= kSmallestBatch;
    while (use_ring && ring_ && done < count) {
        const size_t batch = std::min<size_t>(count - done, kDepth);
        const size_t finished = stat_batch(dir_fd, names + done, batch, flags, mask, out + done, errors + done);
        done += finished;
        if (finished < batch) break;
    }
    stat_plainly(dir_fd, names + done, count - done, flags, mask, out + done, errors + done);
}

bool StatRing::disk_read_since_last() {
    struct rusage usage;
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return false;
    const bool read = usage.ru_inblock != last_blocks_read_;
    last_blocks_read_ = usage.ru_inblock;
    return read;
}

size_t StatRing::stat_batch(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask,
                            struct statx* out, int* errors) {
    io_uring& ring = ring_->ring;
    size_t prepared = 0;
    for (; prepared < count; ++prepared) {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        if (sqe == nullptr) break;
        io_uring_prep_statx(sqe, dir_fd, names[prepared], flags, mask, &out[prepared]);
        io_uring_sqe_set_data64(sqe, prepared);
    }
    // Every submitted request must be complete before its buffer is reused,
    // whatever happens to the ring.
    size_t submitted = 0, completed = 0;   // requests are taken in the order they were put
    bool broken = false;
    while (completed < prepared) {
        if (!broken && submitted < prepared) {
            // Submits and waits for the whole batch in one system call.
            const int r = io_uring_submit_and_wait(&ring, static_cast<unsigned>(prepared - completed));
            if (r > 0) {
                submitted += static_cast<size_t>(r);
            } else if (r != -EINTR && !((r == -EAGAIN || r == -EBUSY) && completed < submitted)) {
                broken = true;   // what was not taken is never sent
            }
        }
        if (completed == submitted) {
            if (broken) break;
            continue;
        }
        io_uring_cqe* cqe = nullptr;
        // Requests in flight always complete: a failed wait (a signal) is
        // waited again, as no buffer may be reused before the kernel is done.
        if (io_uring_wait_cqe(&ring, &cqe) != 0) continue;
        const auto i = static_cast<size_t>(io_uring_cqe_get_data64(cqe));
        errors[i] = cqe->res < 0 ? -cqe->res : 0;
        io_uring_cqe_seen(&ring, cqe);
        ++completed;
    }
    if (broken) {
        // The requests never submitted still sit in the ring: drop the ring.
        io_uring_queue_exit(&ring);
        ring_.reset();
    }
    return submitted == prepared ? prepared : submitted;   // the first `submitted` names are done
}

}  // namespace plat
