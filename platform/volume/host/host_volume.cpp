// A host directory as a DOS volume, presented the way a file server presents
// Unix files to DOS clients.
//
// Names: every entry gets an 8.3 name (short_names.h); a DOS path is resolved
// alias by alias through an AliasTree, which every read feeds with the
// subdirectories it finds.
// Attributes: kDirectory for directories, kArchive for regular files, kSystem
// (size 0) for anything else, symbolic links included; kHidden for names that
// begin with "."; kReadOnly when the owner's write bit is clear. No label.
// Boundaries: every directory is opened relative to its parent's descriptor
// with O_NOFOLLOW, so neither a link nor a parent swapped for one during the
// run leads off the volume, and no path length limits the depth. A directory
// on another mount than the root (a mount point, a bind mount) is listed as
// an entry but its own listing is empty.
// Cost: each directory is read once (getdents64, one statx per entry) and
// kept until a Detail::full listing has delivered it, so a names-only pass
// followed by a full pass reads the host once. After read_ahead() several
// threads read the tree depth first while the caller lists breadth first;
// what a listing delivers depends on the content only, never on which
// thread read it when. After read_ahead_depth_first() the threads stay a
// bounded number of entries ahead of the caller.
// Detail::all: what it delivers beyond the 8.3 listing (host names, blocks,
// seconds) is kept only once a caller has asked for it.
#include "volume/volume.h"
#include "volume/dos_path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <span>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "core/adaptive_mutex.h"
#include "core/escaped_text.h"
#include "core/halt.h"
#include "core/unique_fd.h"
#include "volume/host/alias_tree.h"
#include "volume/host/host_dir_reader.h"
#include "volume/host/stat_ring.h"
#include "volume/short_names.h"

namespace plat {
namespace {

// One entry as kept between the scans: 28 bytes.
struct KeptEntry {
    uint32_t time;
    uint32_t size_low;
    uint32_t size_high;
    char alias[12];
    uint8_t alias_len;
    uint8_t attr;
};

static_assert(sizeof(KeptEntry) == 28);

// What Detail::all adds, entry by entry, when it was asked for.
struct KeptDetail {
    int64_t allocated;
    int64_t seconds;
    uint32_t name_off;   // into KeptDetails::host_names, NUL-terminated
    bool other_mount;
};

struct KeptDetails {
    std::vector<KeptDetail> entries;
    std::string host_names;
};

// A directory's entries as kept between the scans: one allocation, header
// and entries together, shared by the volume and the listings made from it.
// A tree has a great many small directories; this costs each of them the
// header alone.
class KeptDir {
public:
    // Owns one count of references to the directory it points at.
    class Ref {
    public:
        Ref() = default;
        Ref(const Ref& o) : dir_(o.dir_) {
            if (dir_) dir_->refs_.fetch_add(1, std::memory_order_relaxed);
        }
        Ref(Ref&& o) noexcept : dir_(std::exchange(o.dir_, nullptr)) {}
        Ref& operator=(Ref o) noexcept {
            std::swap(dir_, o.dir_);
            return *this;
        }
        ~Ref() { reset(); }
        void reset() {
            if (dir_ && dir_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(dir_);
            dir_ = nullptr;
        }
        KeptDir* operator->() const { return dir_; }
        explicit operator bool() const { return dir_ != nullptr; }

    private:
        friend class KeptDir;
        explicit Ref(KeptDir* dir) : dir_(dir) {}
        KeptDir* dir_ = nullptr;
    };

    static Ref make(size_t count) {
        void* room = ::operator new(sizeof(KeptDir) + count * sizeof(KeptEntry));
        auto* dir = new (room) KeptDir(count);
        for (size_t i = 0; i < count; ++i) new (dir->first() + i) KeptEntry{};
        return Ref(dir);
    }

    std::span<KeptEntry> entries() { return {first(), count_}; }
    std::span<const KeptEntry> entries() const { return {first(), count_}; }

    int error = 0;   // the directory was not read in full
    std::unique_ptr<const KeptDetails> details;   // when asked for: apart, so that the report pays nothing

private:
    explicit KeptDir(size_t count) : count_(count) {}
    KeptEntry* first() { return reinterpret_cast<KeptEntry*>(this + 1); }
    const KeptEntry* first() const { return reinterpret_cast<const KeptEntry*>(this + 1); }
    static void destroy(KeptDir* dir) {
        dir->~KeptDir();
        ::operator delete(dir);
    }

    std::atomic<uint32_t> refs_{1};
    size_t count_;
};

static_assert(alignof(KeptEntry) <= alignof(KeptDir));

class HostListing : public Listing {
public:
    HostListing(KeptDir::Ref dir, bool dots, uint32_t dir_time, bool all = false)
        : dir_(std::move(dir)), dots_(dots ? 2 : 0), dir_time_(dir_time), all_(all && dir_ && dir_->details) {}

    bool read_in_full() const override { return !dir_ || dir_->error == 0; }

    bool next(DirEntry& e) override {
        if (dots_ > 0) {
            e.name = dots_ == 2 ? "." : "..";
            e.attr = kDirectory;
            e.time = dir_time_;
            e.size = 0;
            --dots_;
            return true;
        }
        if (!dir_ || pos_ >= dir_->entries().size()) return false;
        const KeptEntry& k = dir_->entries()[pos_];
        e.name.assign(k.alias, k.alias_len);
        e.attr = k.attr;
        e.time = k.time;
        e.size = static_cast<int64_t>((static_cast<uint64_t>(k.size_high) << 32) | k.size_low);
        if (all_) {
            const KeptDetail& d = dir_->details->entries[pos_];
            e.long_name = dir_->details->host_names.c_str() + d.name_off;
            e.allocated = d.allocated;
            e.seconds = d.seconds;
            e.special = (k.attr & (kDirectory | kArchive)) == 0;
            e.other_mount = d.other_mount;
        }
        ++pos_;
        return true;
    }

private:
    KeptDir::Ref dir_;
    int dots_;
    uint32_t dir_time_;
    bool all_;
    size_t pos_ = 0;
};

// Descriptors kept open for subdirectories still to be opened through them.
// Past this many a directory's descriptor is closed after reading, and its
// subdirectories are reached again step by step from an open ancestor.
constexpr size_t kHeldDescriptors = 256;
constexpr size_t kGiveBackStep = 1 << 20;
// Readers at work while directories come from the page cache, and the reads
// in a row from it after which the others wait.
constexpr unsigned kCachedReaders = 2;
constexpr unsigned kCachedReadsToSlowDown = 64;
// A reading thread has at most three descriptors open at once: its stat
// ring, and the directory it reads or an ancestor and the step below it
// while it gets there.
constexpr size_t kReaderDescriptors = 3;
// Left to the rest of the process: standard streams, the root, the report,
// the caller's stat ring.
constexpr size_t kOtherDescriptors = 9;

// A low limit on open descriptors makes the walk hold fewer and read with
// fewer threads (down to none but the caller), not fail: half of what is
// left goes to held descriptors, half to reading threads.
struct DescriptorBudget {
    size_t held;
    unsigned readers;
};

DescriptorBudget descriptor_budget(unsigned readers) {
    DescriptorBudget b{kHeldDescriptors, readers};
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return b;
    const auto total = static_cast<size_t>(limit.rlim_cur);
    const size_t left = total > kOtherDescriptors + kReaderDescriptors ? total - kOtherDescriptors - kReaderDescriptors : 0;
    b.held = std::min(b.held, left / 2);
    b.readers = static_cast<unsigned>(std::min<size_t>(readers, left / 2 / kReaderDescriptors));
    return b;
}

class HostVolume : public Volume {
public:
    HostVolume(UniqueFd root_fd, std::string root, const MountIdentity& home, HostVolumeOptions options)
        : root_fd_(std::move(root_fd)), root_path_(std::move(root)), home_(home), options_(std::move(options)),
          budget_(descriptor_budget(options_.readers)), active_limit_(budget_.readers) {
        nodes_.resize(1);
    }

    ~HostVolume() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (auto& t : readers_) t.join();
    }

    int64_t total_bytes() override {
        struct statvfs s;
        if (::fstatvfs(root_fd_.get(), &s) != 0) return -1;
        return static_cast<int64_t>(s.f_blocks) * static_cast<int64_t>(s.f_frsize);
    }

    int64_t free_bytes() override {
        struct statvfs s;
        if (::fstatvfs(root_fd_.get(), &s) != 0) return -1;
        return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
    }

    void set_error_stream(std::ostream* err, char drive_letter) override {
        err_ = err;
        letter_ = drive_letter;
    }

    void read_ahead() override {
        std::lock_guard lock(mutex_);
        start_readers();
    }

    void read_ahead_depth_first(size_t max_entries_ahead) override {
        std::lock_guard lock(mutex_);
        keep_details_ = true;
        window_ = max_entries_ahead;
        start_readers();
    }

    std::unique_ptr<Listing> list(std::string_view dir, Detail detail) override {
        std::unique_lock lock(mutex_);
        if (detail == Detail::all) keep_details_ = true;
        uint32_t node = resolve(dir, lock);
        if (node == AliasTree::none) return nullptr;
        Node& n = nodes_[node];
        bool dots = node != AliasTree::root;
        if (n.other_mount) return std::make_unique<HostListing>(KeptDir::Ref(), false, 0);   // empty, not even dots
        ready(node, lock);
        if (detail == Detail::all && nodes_[node].kept && !nodes_[node].kept->details) {
            // Read before anyone asked for the details: read again with them.
            release(nodes_[node]);
            ready(node, lock);
        }
        Node& r = nodes_[node];
        const int error = r.open_error != 0 ? r.open_error : r.kept ? r.kept->error : 0;
        // Out of descriptors or memory is this process's limit, not the
        // directory's: a map that silently lacks it would pass for whole.
        if (error == EMFILE || error == ENFILE || error == ENOMEM) {
            const std::string host = host_path(node);
            lock.unlock();
            runtime_error_errno(error, escaped_for_message(host));
        }
        if (error != 0) report(node, error);
        if (r.open_error != 0) {
            r.phase = Phase::unread;   // tried again if asked again
            r.open_error = 0;
            return nullptr;
        }
        auto listing = std::make_unique<HostListing>(r.kept, dots, r.stamp, detail == Detail::all);
        if (detail != Detail::names) {   // the last listing the caller needs
            release(r);
            give_back_released();
        }
        return listing;
    }

private:
    void start_readers() {   // under the lock
        if (budget_.readers == 0 || !readers_.empty()) return;
        if (nodes_[AliasTree::root].phase == Phase::unread) queue(AliasTree::root);
        for (unsigned i = 0; i < budget_.readers; ++i) {
            // A thread the process cannot have (a memory or process limit)
            // leaves the reading to those that started, or to the caller.
            try {
                readers_.emplace_back([this] { read_queued(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    using Lock = std::unique_lock<AdaptiveMutex>;

    enum class Phase : uint8_t { unread, queued, reading, done };

    struct Node {
        KeptDir::Ref kept;
        UniqueFd fd;              // held while subdirectories wait to be opened through it
        uint32_t waiting = 0;     // subdirectories holding a claim on fd
        uint32_t stamp = 0;       // its own time, from its entry in the parent
        int open_error = 0;
        Phase phase = Phase::unread;
        bool claim = false;       // may open itself through the parent's held fd
        bool other_mount = false;
        bool reported = false;
        bool read_before = false;   // never read ahead again
    };

    // The node of a DOS path such as "\DOS\UTIL\", reading directories on the
    // way only when the tree has not met the next step yet.
    // Listings come in tree order, so a path mostly shares all its steps but
    // the last with the one resolved before it: those are neither looked up
    // nor split again (a deep tree would otherwise cost its depth squared). A
    // step, once found, always leads to the same node: the tree only grows,
    // and a directory keeps its alias.
    uint32_t resolve(std::string_view dir, Lock& lock) {
        const size_t common = common_prefix(dir, last_path_);
        // The last path's steps whose closing backslash lies in the common part.
        const auto first = static_cast<size_t>(
            std::partition_point(last_steps_.begin(), last_steps_.end(), [&](const ResolvedStep& s) { return s.end < common; }) -
            last_steps_.begin());
        // From the backslash that ends the shared steps: the rest is checked as a path of its own.
        const size_t start = first > 0 ? last_steps_[first - 1].end : 0;
        const auto steps = dos_path_steps(dir.substr(start));
        if (!steps) return AliasTree::none;
        const uint64_t generation = resolved_;
        uint32_t node = first > 0 ? last_steps_[first - 1].node : AliasTree::root;
        std::vector<ResolvedStep> found;
        bool plain = true;   // no dot steps: the path's nodes may be kept
        for (const std::string_view step : *steps) {
            if (step == "." || step == "..") {
                if (node == AliasTree::root) return AliasTree::none;   // the root has no dot entries
                if (step == "..") node = tree_.parent(node);
                plain = false;
                continue;
            }
            uint32_t child = tree_.find(node, step);
            if (child == AliasTree::none && !nodes_[node].other_mount) {
                ready(node, lock);   // lets go of the lock meanwhile
                child = tree_.find(node, step);
            }
            if (child == AliasTree::none) return AliasTree::none;
            node = child;
            found.push_back(ResolvedStep{static_cast<size_t>(step.data() - dir.data()) + step.size(), node});
        }
        // Kept unless another caller's path took its place meanwhile.
        if (plain && generation == resolved_) {
            ++resolved_;
            last_path_.assign(dir);
            last_steps_.resize(first);
            last_steps_.insert(last_steps_.end(), found.begin(), found.end());
        }
        return node;
    }

    // How many bytes two paths share from their beginning; eight at a time
    // up to the first difference.
    static size_t common_prefix(std::string_view a, std::string_view b) {
        const size_t n = std::min(a.size(), b.size());
        size_t at = 0;
        for (; at + 8 <= n; at += 8) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + at, 8);
            std::memcpy(&y, b.data() + at, 8);
            if (x != y) break;
        }
        while (at < n && a[at] == b[at]) ++at;
        return at;
    }

    // Makes the node's content available: waits for a reader already at it,
    // or reads it here (taking it from the queue if it waits there).
    void ready(uint32_t node, Lock& lock) {
        for (;;) {
            Phase p = nodes_[node].phase;
            if (p == Phase::done) return;
            if (p == Phase::reading) {
                ++waiting_;
                done_.wait(lock);
                --waiting_;
                continue;
            }
            nodes_[node].phase = Phase::reading;
            ++busy_;   // readers wait for what this read may queue
            // The caller's ring, for one caller at a time; only when the
            // descriptors are there for it (readers are).
            StatRing* ring = nullptr;
            if (!caller_ring_busy_ && budget_.readers > 0) {
                if (!caller_ring_) caller_ring_ = std::make_unique<StatRing>();
                ring = caller_ring_.get();
                caller_ring_busy_ = true;
            }
            read_node(node, lock, ring);
            if (ring != nullptr) caller_ring_busy_ = false;
            --busy_;
            // What the read queued woke readers already; the last read
            // lets them end.
            if (busy_ == 0 && stack_.empty()) wake_readers();
            return;
        }
    }

    void queue(uint32_t node) {
        nodes_[node].phase = Phase::queued;
        stack_.push_back(node);
    }

    // A reader thread: depth first from the stack until nothing is left.
    // Past the window it waits for the caller to list what was kept.
    void read_queued() {
        StatRing ring;
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            work_.wait(lock, [&] {
                return stopping_ || (!stack_.empty() && kept_entries_ < window_ && reading_ < active_limit_) ||
                       (stack_.empty() && busy_ == 0);
            });
            --idle_;
            if (stopping_ || (stack_.empty() && busy_ == 0)) {
                wake_readers();
                return;
            }
            uint32_t node = stack_.back();
            stack_.pop_back();
            if (nodes_[node].phase != Phase::queued) continue;   // the caller took it
            nodes_[node].phase = Phase::reading;
            ++busy_;
            ++reading_;
            read_node_in_thread(node, lock, &ring);
            --reading_;
            --busy_;
            if (busy_ == 0 && stack_.empty()) wake_readers();   // all done
        }
    }

    // Wake-ups cost system calls: only for threads that wait, and for new
    // work only as many as it has directories.
    void wake_readers() {   // under the lock
        if (idle_ > 0) work_.notify_all();
    }
    void wake_readers(size_t queued) {   // under the lock
        queued = std::min<size_t>(queued, active_limit_ > reading_ ? active_limit_ - reading_ : 0);
        if (queued >= idle_) {
            wake_readers();
            return;
        }
        for (size_t i = 0; i < queued; ++i) work_.notify_one();
    }
    // Names in the page cache come fastest through the rings with few
    // threads (more only wake one another); names on the disk come fastest
    // with many reads waiting on it at once. A read that met the disk lets
    // every reader work; a long run of reads that did not, a few again.
    void pace_readers(bool disk_was_read) {   // under the lock
        if (disk_was_read) {
            cached_reads_ = 0;
            if (active_limit_ < budget_.readers) {
                active_limit_ = budget_.readers;
                wake_readers();
            }
        } else if (++cached_reads_ >= kCachedReadsToSlowDown) {
            active_limit_ = kCachedReaders;
        }
    }
    void wake_waiter() {   // under the lock
        if (waiting_ > 0) done_.notify_all();
    }

    // A descriptor of the node's directory, or none with `error` set to the
    // errno. Every step is one openat below an open directory. Called with
    // the lock held; returns with it released. `claimed` tells that the
    // parent's held descriptor was used: the caller gives the claim back.
    UniqueFd open_dir(uint32_t node, int& error, bool& claimed, Lock& lock) {
        auto open_below = [&](int dir_fd, const std::string& name) {
            UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            error = fd ? 0 : errno;
            return fd;
        };
        claimed = false;
        if (node == AliasTree::root) {
            lock.unlock();
            UniqueFd fd(::openat(root_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            error = fd ? 0 : errno;
            return fd;
        }
        uint32_t parent = tree_.parent(node);
        std::string name(tree_.host_name(node));
        Node& n = nodes_[node];
        if (n.claim && nodes_[parent].fd) {
            // The parent's fd stays open until its last claimant gives its claim back.
            const int pfd = nodes_[parent].fd.get();
            claimed = true;
            lock.unlock();
            return open_below(pfd, name);
        }
        UniqueFd pfd;
        if (nodes_[parent].fd) {
            pfd.reset(::fcntl(nodes_[parent].fd.get(), F_DUPFD_CLOEXEC, 0));
            if (!pfd) error = errno;
            lock.unlock();
        } else {
            bool parent_claimed = false;
            pfd = open_dir(parent, error, parent_claimed, lock);
            if (parent_claimed) {
                lock.lock();
                release_claim(parent);
                lock.unlock();
            }
        }
        if (!pfd) return pfd;
        return open_below(pfd.get(), name);
    }

    void release_claim(uint32_t node) {   // under the lock
        Node& n = nodes_[node];
        if (!n.claim) return;
        n.claim = false;
        Node& p = nodes_[tree_.parent(node)];
        if (--p.waiting == 0 && p.fd) {
            p.fd.reset();
            --held_;
        }
    }

    // Memory running out in a reader thread reaches the caller as the
    // directory's error (an exception must not leave the thread).
    void read_node_in_thread(uint32_t node, Lock& lock, StatRing* ring) {
        try {
            read_node(node, lock, ring);
        } catch (const std::bad_alloc&) {
            if (!lock.owns_lock()) lock.lock();
            nodes_[node].open_error = ENOMEM;
            nodes_[node].phase = Phase::done;
            wake_waiter();
        }
    }

    // Called with the lock held, returns with it held; reads with it released.
    void read_node(uint32_t node, Lock& lock, StatRing* ring) {
        const bool details = keep_details_;
        const bool read_before = nodes_[node].read_before;
        int open_error = 0;
        bool claimed = false;
        UniqueFd fd = open_dir(node, open_error, claimed, lock);
        if (!fd) {
            lock.lock();
            if (claimed) release_claim(node);
            nodes_[node].open_error = open_error;
            nodes_[node].phase = Phase::done;
            wake_waiter();
            return;
        }
        HostDirContent content;
        read_names(fd.get(), content);
        if (options_.after_names) options_.after_names(relative_path(node));
        read_details(fd.get(), home_, content, details, ring);

        std::vector<std::string_view> names;
        names.reserve(content.entries.size());
        for (auto& e : content.entries) names.push_back(content.name(e));
        std::vector<std::string> pinned;
        if (read_before) {
            // Directories keep the alias an earlier read gave them: a path
            // handed out once stays valid for searches, even if the
            // directory has gained or lost entries since. (Only a read
            // directory has subdirectories in the tree.)
            pinned.resize(names.size());
            std::lock_guard relock(lock);
            for (size_t i = 0; i < names.size(); ++i)
                if (content.entries[i].attr & kDirectory) pinned[i] = tree_.alias_of_host(node, names[i]);
        }
        std::vector<std::string> aliases = assign_short_names(names, pinned);

        KeptDir::Ref kept = KeptDir::make(content.entries.size());
        kept->error = content.error;
        if (details) {
            auto more = std::make_unique<KeptDetails>();
            more->host_names = content.names;   // the names above still point into it
            more->entries.reserve(content.entries.size());
            for (size_t i = 0; i < content.entries.size(); ++i) {
                const HostDirEntry& e = content.entries[i];
                const HostDirDetail& d = content.details[i];
                more->entries.push_back(KeptDetail{d.allocated, d.seconds, e.name_off, e.other_mount});
            }
            kept->details = std::move(more);
        }
        for (size_t i = 0; i < content.entries.size(); ++i) {
            const HostDirEntry& e = content.entries[i];
            KeptEntry& k = kept->entries()[i];
            k.time = e.time;
            k.size_low = static_cast<uint32_t>(e.size);
            k.size_high = static_cast<uint32_t>(static_cast<uint64_t>(e.size) >> 32);
            k.alias_len = static_cast<uint8_t>(std::min(aliases[i].size(), sizeof k.alias));
            std::memcpy(k.alias, aliases[i].data(), k.alias_len);
            k.attr = e.attr;
        }

        lock.lock();
        if (claimed) release_claim(node);
        std::vector<uint32_t> claimants;
        size_t queued = 0;
        size_t first_queued = stack_.size();
        for (size_t i = 0; i < content.entries.size(); ++i) {
            const HostDirEntry& e = content.entries[i];
            if (!(e.attr & kDirectory)) continue;
            uint32_t child = tree_.put(node, aliases[i], names[i]);
            if (child >= nodes_.size()) nodes_.resize(child + 1);
            Node& c = nodes_[child];
            c.stamp = e.time;
            c.other_mount = e.other_mount;
            if (c.other_mount || c.phase != Phase::unread || c.claim || c.read_before) continue;
            c.claim = true;
            claimants.push_back(child);
            if (!readers_.empty()) {
                queue(child);
                ++queued;
            }
        }
        // The first subdirectory on top of the stack, so readers go down in
        // the directory's own order.
        std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first_queued), stack_.end());
        Node& n = nodes_[node];
        // A directory read again while its first read's fd is still held
        // keeps that one; its new subdirectories are reached step by step.
        if (!claimants.empty() && held_ < budget_.held && !n.fd) {
            n.fd = std::move(fd);
            n.waiting = static_cast<uint32_t>(claimants.size());
            ++held_;
        } else {
            for (uint32_t child : claimants) nodes_[child].claim = false;
        }
        n.read_before = true;
        if (ring != nullptr && ring->batched()) pace_readers(ring->disk_was_read());
        kept_entries_ += kept->entries().size();
        n.kept = std::move(kept);
        n.phase = Phase::done;
        wake_waiter();
        wake_readers(queued);
    }

    std::string relative_path(uint32_t node) {
        std::lock_guard lock(mutex_);
        return tree_.host_path(node);
    }

    // Lets go of what was kept for the node; it is read afresh if listed again.
    void release(Node& n) {   // under the lock
        if (!n.kept) return;
        const size_t entries = n.kept->entries().size();
        released_ += entries * sizeof(KeptEntry);
        const bool window_was_full = kept_entries_ >= window_;
        kept_entries_ -= std::min(kept_entries_, entries);
        n.kept.reset();
        n.phase = Phase::unread;
        if (window_was_full && kept_entries_ < window_) wake_readers();
    }

    // What the readers kept was allocated in their own malloc arenas, which
    // the tables of the second scan do not use; give it back to the system
    // as it is released, so that it and the tables are not resident at once.
    void give_back_released() {
        if (released_ < kGiveBackStep) return;
        released_ = 0;
        ::malloc_trim(0);
    }

    // One line per directory not read in full, the first time it is listed.
    void report(uint32_t node, int error) {
        Node& n = nodes_[node];
        if (n.reported || !err_) return;
        n.reported = true;
        *err_ << letter_ << ':' << escaped_for_message(tree_.dos_path(node)) << " ("
              << escaped_for_message(host_path(node)) << ") not read in full: " << std::strerror(error) << std::endl;
    }

    std::string host_path(uint32_t node) {   // under the lock
        std::string host = root_path_;
        if (node != AliasTree::root) {
            if (host.empty() || host.back() != '/') host += '/';
            host += tree_.host_path(node);
        }
        return host;
    }

    const UniqueFd root_fd_;
    const std::string root_path_;
    const MountIdentity home_;
    const HostVolumeOptions options_;
    const DescriptorBudget budget_;
    std::unique_ptr<StatRing> caller_ring_;   // made on the first read the caller does itself
    bool caller_ring_busy_ = false;
    std::ostream* err_ = nullptr;
    char letter_ = '?';

    // Taken twice for each directory read and once for each listing, for a
    // moment each time: a reader that finds it taken spins rather than sleeps.
    AdaptiveMutex mutex_;   // guards everything below
    std::condition_variable_any work_, done_;
    AliasTree tree_;
    // By tree node; grown at its end without moving what it holds, nor ever
    // holding twice the room a tree needs.
    std::deque<Node> nodes_;
    std::vector<uint32_t> stack_;
    struct ResolvedStep {
        size_t end;      // where the backslash closing the step stands
        uint32_t node;   // where the step leads
    };
    std::string last_path_;                 // the last path resolve() went down in full, without dot steps
    std::vector<ResolvedStep> last_steps_;  // its steps
    uint64_t resolved_ = 0;                 // paths kept so far
    std::vector<std::thread> readers_;
    size_t held_ = 0;
    size_t released_ = 0;   // bytes of kept entries let go since the last give-back
    size_t kept_entries_ = 0;   // entries read and not yet let go
    size_t window_ = SIZE_MAX;  // readers wait while this many or more are kept
    bool keep_details_ = false;
    unsigned busy_ = 0;      // directories being read
    unsigned reading_ = 0;   // of those, by reader threads
    // Reader threads allowed to read at once: all of them, unless the
    // directories come from the page cache through the rings.
    unsigned active_limit_;
    unsigned cached_reads_ = 0;
    unsigned idle_ = 0;      // readers waiting for work
    unsigned waiting_ = 0;   // callers waiting for a reader
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<Volume> open_host_volume(const std::string& root, std::string& why, HostVolumeOptions options) {
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    MountIdentity home;
    uint32_t stamp = 0;
    if (!fd || !mount_of(fd.get(), home, stamp)) {
        why = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<HostVolume>(std::move(fd), root, home, std::move(options));
}

}  // namespace plat
