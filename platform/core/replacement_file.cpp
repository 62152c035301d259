#include "core/replacement_file.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileio.h"
#include "core/unique_fd.h"

namespace plat {
namespace {

constexpr const char* kSuffix = ".XXXXXX";
constexpr size_t kSuffixLength = 7;

std::string dir_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `name` is `base` plus a suffix as mkstemp makes it.
bool is_copy_name(const std::string& name, const std::string& base) {
    if (name.size() != base.size() + kSuffixLength || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

mode_t current_umask() {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

void sync_dir(const std::string& dir) {
    // The rename is what matters; a directory that cannot be synced still
    // holds the new file.
    if (UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd) ::fsync(dfd.get());
}

// Removes the "<target>.XXXXXX" copies beside `target` that no live writer
// holds. Best effort: a copy that cannot be removed stays for a later try.
void remove_stale_copies(const std::string& target) {
    const std::string dir = dir_of(target), base = base_of(target);
    const UniqueHandle<DIR, ::closedir> d(::opendir(dir.c_str()));
    if (!d) return;
    const int dfd = ::dirfd(d.get());
    while (dirent* e = ::readdir(d.get())) {
        if (!is_copy_name(e->d_name, base)) continue;
        const UniqueFd fd(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) continue;
        struct stat st {};
        // A writer holds its copy locked until it is renamed or dropped.
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dfd, e->d_name, 0);
    }
}

}  // namespace

int ReplacementFile::begin(const std::string& target, mode_t mode, bool allow_unnamed) {
    abandon();
    target_ = target;
    const std::string dir = dir_of(target);
    // Even unnamed files get a name for a moment before the rename.
    remove_stale_copies(target);
    if (allow_unnamed) {
        fd_.reset(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_) {
            unnamed_ = true;
            ::flock(fd_.get(), LOCK_EX);   // a fresh file: nobody else can hold it
            return 0;
        }
        // Only a file system without unnamed files is a reason to go on.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (;;) {
        std::string name = target + kSuffix;
        UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd) return errno;
        // A cleaner may have caught the copy between its making and its
        // lock; then it is gone, and another is made.
        struct stat st {};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0) {
            if (::fchmod(fd.get(), mode & ~current_umask()) != 0) {
                int err = errno;
                ::unlink(name.c_str());
                return err;
            }
            fd_ = std::move(fd);
            named_ = name;
            unnamed_ = false;
            return 0;
        }
    }
}

int ReplacementFile::take_attributes(const struct stat& old, bool strict) {
    if (!fd_) return EBADF;
    struct stat made {};
    if (::fstat(fd_.get(), &made) != 0) return errno;
    // Only a change is asked for: a user may not give a file away, but keeps
    // his own, and may hand it to a group of his.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) {
        if (strict) return errno;
        // A group not his stays the new file's own: no reason to fail.
        if (made.st_gid != old.st_gid && ::fchown(fd_.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {}
    }
    // The mode comes after, as a change of owner clears set-id bits.
    return ::fchmod(fd_.get(), old.st_mode & 07777) == 0 ? 0 : errno;
}

int ReplacementFile::write(const void* p, size_t n) {
    if (!fd_) return EBADF;
    return write_fully(fd_.get(), p, n);
}

int ReplacementFile::link_unnamed(std::string& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target_ + kSuffix;
        // mkstemp only to draw a free name; the name is given back at once.
        if (!UniqueFd(::mkostemp(name.data(), O_CLOEXEC))) return errno;
        ::unlink(name.c_str());
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int ReplacementFile::commit() {
    if (!fd_) return EBADF;
    if (::fsync(fd_.get()) != 0) {
        int err = errno;
        abandon();
        return err;
    }
    if (unnamed_) {
        if (int err = link_unnamed(named_)) {
            named_.clear();
            abandon();
            return err;
        }
    }
    if (::rename(named_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        abandon();
        return err;
    }
    // The new file is in its place and on the disk: from here on nothing
    // counts as a failure, since the target could not be as it was again.
    // Whatever close() could still report, the fsync above already has.
    named_.clear();
    unnamed_ = false;
    fd_.reset();
    sync_dir(dir_of(target_));
    return 0;
}

void ReplacementFile::abandon() {
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
    fd_.reset();
    unnamed_ = false;
}

}  // namespace plat
