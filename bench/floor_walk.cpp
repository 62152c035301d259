// The least a walk of a tree can cost on this machine: the system calls a
// catalogue of it needs (open, list and close every directory, one statx
// for every entry) and nothing else: no names kept, no report. What it
// takes is the floor under any walker's time; the mapper's distance to it
// is what the mapper's own work costs.
//
//   floor_walk TREE [THREADS [plain|ring]]
//
// THREADS threads (2 by default) take directories from one stack; "ring"
// stats each directory's entries in one batch through io_uring. Prints the
// entries found, the tree's top included. Stays on TREE's file system.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr unsigned kDepth = 256;

struct Walk {
    std::mutex mutex;
    std::condition_variable work;
    std::vector<std::string> stack;
    unsigned busy = 0;
    bool done = false;
    dev_t dev = 0;
    long entries = 0;
};

bool is_dot(const char* s) { return s[0] == '.' && (s[1] == '\0' || (s[1] == '.' && s[2] == '\0')); }

class Lister {
public:
    explicit Lister(bool ring) : ring_(ring) {
        if (ring_ && io_uring_queue_init(kDepth, &uring_, 0) != 0) ring_ = false;
    }
    ~Lister() {
        if (ring_) io_uring_queue_exit(&uring_);
    }

    // Stats every entry of `dir`; its subdirectories go to `found`.
    long list(const std::string& dir, dev_t dev, std::vector<std::string>& found) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return 0;
        names_.clear();
        for (;;) {
            const ssize_t n = ::getdents64(fd, buf_, sizeof buf_);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                auto* d = reinterpret_cast<dirent64*>(buf_ + at);
                at += d->d_reclen;
                if (!is_dot(d->d_name)) names_.emplace_back(d->d_name);
            }
        }
        stats_.resize(names_.size());
        ok_.assign(names_.size(), false);
        if (ring_) {
            stat_in_ring(fd);
        } else {
            for (size_t i = 0; i < names_.size(); ++i) ok_[i] = ::statx(fd, names_[i].c_str(), kFlags, kMask, &stats_[i]) == 0;
        }
        ::close(fd);
        long count = 0;
        for (size_t i = 0; i < names_.size(); ++i) {
            if (!ok_[i]) continue;
            ++count;
            const struct statx& s = stats_[i];
            if (S_ISDIR(s.stx_mode) && makedev(s.stx_dev_major, s.stx_dev_minor) == dev) found.push_back(dir + "/" + names_[i]);
        }
        return count;
    }

private:
    void stat_in_ring(int fd) {
        for (size_t first = 0; first < names_.size(); first += kDepth) {
            const size_t n = std::min<size_t>(kDepth, names_.size() - first);
            for (size_t k = 0; k < n; ++k) {
                io_uring_sqe* sqe = io_uring_get_sqe(&uring_);
                io_uring_prep_statx(sqe, fd, names_[first + k].c_str(), kFlags, kMask, &stats_[first + k]);
                io_uring_sqe_set_data64(sqe, first + k);
            }
            size_t submitted = 0;
            while (submitted < n) {
                const int r = io_uring_submit(&uring_);
                if (r > 0) submitted += static_cast<size_t>(r);
                else if (r != -EINTR) std::abort();
            }
            for (size_t k = 0; k < n;) {
                io_uring_cqe* cqe;
                if (io_uring_wait_cqe(&uring_, &cqe) != 0) continue;
                ok_[io_uring_cqe_get_data64(cqe)] = cqe->res == 0;
                io_uring_cqe_seen(&uring_, cqe);
                ++k;
            }
        }
    }

    bool ring_;
    io_uring uring_{};
    alignas(8) char buf_[64 * 1024];
    std::vector<std::string> names_;
    std::vector<struct statx> stats_;
    std::vector<bool> ok_;
};

void reader(Walk& w, bool ring) {
    auto lister = std::make_unique<Lister>(ring);
    std::vector<std::string> found;
    long entries = 0;
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.work.wait(lock, [&] { return w.done || !w.stack.empty(); });
        if (w.done) break;
        std::string dir = std::move(w.stack.back());
        w.stack.pop_back();
        ++w.busy;
        lock.unlock();
        found.clear();
        entries += lister->list(dir, w.dev, found);
        lock.lock();
        --w.busy;
        for (auto& f : found) w.stack.push_back(std::move(f));
        if (w.stack.empty() && w.busy == 0) w.done = true;
        if (w.done || found.size() > 1) w.work.notify_all();
        else if (!found.empty()) w.work.notify_one();
    }
    w.entries += entries;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor_walk TREE [THREADS [plain|ring]]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const bool ring = argc > 3 && std::strcmp(argv[3], "ring") == 0;
    struct stat top;
    if (::stat(argv[1], &top) != 0 || !S_ISDIR(top.st_mode)) {
        std::fprintf(stderr, "floor_walk: %s: not a directory\n", argv[1]);
        return 1;
    }
    Walk w;
    w.dev = top.st_dev;
    w.stack.emplace_back(argv[1]);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(reader, std::ref(w), ring);
    for (auto& t : pool) t.join();
    std::printf("%ld\n", w.entries + 1);
    return 0;
}
