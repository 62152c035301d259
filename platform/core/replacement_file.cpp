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
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

void remove_stale_copies(const std::string& target) {
    const std::string dir = dir_of(target), base = base_of(target);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (!is_copy_name(e->d_name, base)) continue;
        int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A writer holds its copy locked until it is renamed or dropped.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

int ReplacementFile::begin(const std::string& target, mode_t mode, bool allow_unnamed) {
    abandon();
    target_ = target;
    const std::string dir = dir_of(target);
    // Even unnamed files get a name for a moment before the rename.
    remove_stale_copies(target);
    if (allow_unnamed) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            unnamed_ = true;
            ::flock(fd_, LOCK_EX);   // a fresh file: nobody else can hold it
            return 0;
        }
        // Only a file system without unnamed files is a reason to go on.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (;;) {
        std::string name = target + kSuffix;
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return errno;
        // A cleaner may have caught the copy between its making and its
        // lock; then it is gone, and another is made.
        struct stat st {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            if (::fchmod(fd, mode & ~current_umask()) != 0) {
                int err = errno;
                ::unlink(name.c_str());
                ::close(fd);
                return err;
            }
            fd_ = fd;
            named_ = name;
            unnamed_ = false;
            return 0;
        }
        ::close(fd);
    }
}

int ReplacementFile::write(const void* p, size_t n) {
    if (fd_ < 0) return EBADF;
    return write_fully(fd_, p, n);
}

int ReplacementFile::link_unnamed(std::string& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target_ + kSuffix;
        // mkstemp only to draw a free name; the name is given back at once.
        int probe = ::mkostemp(name.data(), O_CLOEXEC);
        if (probe < 0) return errno;
        ::close(probe);
        ::unlink(name.c_str());
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int ReplacementFile::commit() {
    if (fd_ < 0) return EBADF;
    if (::fsync(fd_) != 0) {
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
    named_.clear();
    int fd = fd_;
    fd_ = -1;
    int err = ::close(fd) == 0 ? 0 : errno;
    sync_dir(dir_of(target_));
    return err;
}

void ReplacementFile::abandon() {
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
}

}  // namespace plat
