// A host directory as a DOS volume, presented the way a file server presents
// Unix files to DOS clients.
//
// Names: every entry gets an 8.3 name (short_names.h); a DOS path is resolved
// alias by alias through an AliasTree, which every listing feeds with the
// subdirectories it finds, so a walk never lists a directory twice to find
// one path.
// Attributes: DIRECTORY for directories, ARCHIVE for regular files, SYSFILE
// (size 0) for anything else, symbolic links included; HIDDEN for names that
// begin with "."; READONLY when the owner's write bit is clear. No label.
// Boundaries: links are never followed, and a directory on another file
// system than the root (a mount point) is listed as an entry but its own
// listing is empty, so the walk stays on the volume.
// Cost: Detail::names takes types from the directory itself and stats only
// when the file system does not tell; Detail::full makes one fstatat per
// entry, relative to the open directory.
#include "platform/volume.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "platform/alias_tree.h"
#include "platform/clock.h"
#include "platform/short_names.h"

namespace plat {
namespace {

struct Facts {
    uint8_t attr = 0;
    uint32_t time = 0;
    int64_t size = 0;
};

Facts facts_of(const struct stat& st) {
    Facts f;
    if (S_ISDIR(st.st_mode)) f.attr = DIRECTORY;
    else if (S_ISREG(st.st_mode)) { f.attr = ARCHIVE; f.size = st.st_size; }
    else f.attr = SYSFILE;
    if (!(st.st_mode & S_IWUSR)) f.attr |= READONLY;
    f.time = pack_stamp(st.st_mtim.tv_sec);
    return f;
}

uint8_t attr_of_type(unsigned char d_type) {
    switch (d_type) {
    case DT_DIR: return DIRECTORY;
    case DT_REG: return ARCHIVE;
    default: return SYSFILE;
    }
}

// One directory read in full: the names in the order the directory holds
// them, with their aliases. Reading everything first is what makes the
// aliases depend on the whole content and nothing else.
class HostListing : public Listing {
public:
    HostListing(DIR* dir, Detail detail, bool dots, uint32_t dir_time)
        : dir_(dir), detail_(detail), dots_(dots ? 2 : 0), dir_time_(dir_time) {}
    HostListing() : detail_(Detail::names) {}   // finds nothing
    ~HostListing() override {
        if (dir_) ::closedir(dir_);
    }

    struct Item {
        uint32_t name_off;
        unsigned char d_type;
        bool known;   // facts already taken (the type had to be stat'ed)
        Facts facts;
    };

    // Stops at the first entry that cannot be read; what came before stays,
    // so a damaged directory still shows its readable part.
    void read_all() {
        int fd = ::dirfd(dir_);
        for (;;) {
            struct dirent* d = ::readdir(dir_);
            if (!d) return;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            Item it{static_cast<uint32_t>(names_.size()), d->d_type, false, {}};
            if (it.d_type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;   // gone since readdir
                    return;
                }
                it.known = true;
                it.facts = facts_of(st);
            }
            names_.append(n, std::strlen(n) + 1);
            items_.push_back(it);
        }
    }

    // Directories keep the alias an earlier listing gave them: the mapper
    // searches into the paths it was handed, even if the directory has
    // gained or lost entries since.
    void assign_aliases(const AliasTree& tree, uint32_t node) {
        std::vector<std::string_view> names;
        std::vector<std::string> pinned(items_.size());
        names.reserve(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) {
            names.push_back(name(items_[i]));
            if (is_dir(i)) pinned[i] = tree.alias_of_host(node, names.back());
        }
        aliases_ = assign_short_names(names, pinned);
    }

    size_t size() const { return items_.size(); }
    bool is_dir(size_t i) const {
        const Item& it = items_[i];
        return it.known ? (it.facts.attr & DIRECTORY) != 0 : it.d_type == DT_DIR;
    }
    std::string_view name(size_t i) const { return name(items_[i]); }
    const std::string& alias(size_t i) const { return aliases_[i]; }

    bool next(DirEntry& e) override {
        if (dots_ > 0) {
            e.NAME = dots_ == 2 ? "." : "..";
            e.ATTR = DIRECTORY;
            e.TIME = dir_time_;
            e.SIZE = 0;
            --dots_;
            return true;
        }
        while (pos_ < items_.size()) {
            size_t i = pos_++;
            Item& it = items_[i];
            if (!it.known && detail_ == Detail::full) {
                struct stat st;
                if (::fstatat(::dirfd(dir_), name(it).data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;   // gone since it was read
                    pos_ = items_.size();
                    return false;
                }
                it.facts = facts_of(st);
            } else if (!it.known) {
                it.facts.attr = attr_of_type(it.d_type);
            }
            e.NAME = aliases_[i];
            e.ATTR = it.facts.attr;
            if (name(it)[0] == '.') e.ATTR |= HIDDEN;
            e.TIME = it.facts.time;
            e.SIZE = it.facts.size;
            return true;
        }
        return false;
    }

private:
    std::string_view name(const Item& it) const { return names_.data() + it.name_off; }

    DIR* dir_ = nullptr;
    Detail detail_;
    int dots_ = 0;
    uint32_t dir_time_ = 0;
    std::string names_;   // every name with its NUL, for fstatat
    std::vector<Item> items_;
    std::vector<std::string> aliases_;
    size_t pos_ = 0;
};

class HostVolume : public Volume {
public:
    HostVolume(int fd, dev_t dev) : root_fd_(fd), dev_(dev) {}
    ~HostVolume() override { ::close(root_fd_); }

    int64_t total_bytes() override {
        struct statvfs s;
        if (::fstatvfs(root_fd_, &s) != 0) return -1;
        return static_cast<int64_t>(s.f_blocks) * static_cast<int64_t>(s.f_frsize);
    }

    int64_t free_bytes() override {
        struct statvfs s;
        if (::fstatvfs(root_fd_, &s) != 0) return -1;
        return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
    }

    std::unique_ptr<Listing> list(std::string_view dir, Detail detail) override {
        uint32_t node = resolve(dir);
        if (node == AliasTree::none) return nullptr;
        return open_node(node, detail);
    }

private:
    std::unique_ptr<HostListing> open_node(uint32_t node, Detail detail) {
        std::string path = tree_.host_path(node);
        int fd = ::openat(root_fd_, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return nullptr;
        }
        if (st.st_dev != dev_) {   // another file system mounted here
            ::close(fd);
            return std::make_unique<HostListing>();
        }
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            return nullptr;
        }
        auto listing = std::make_unique<HostListing>(d, detail, node != AliasTree::root,
                                                     pack_stamp(st.st_mtim.tv_sec));
        listing->read_all();
        listing->assign_aliases(tree_, node);
        for (size_t i = 0; i < listing->size(); ++i)
            if (listing->is_dir(i)) tree_.put(node, listing->alias(i), listing->name(i));
        return listing;
    }

    // The tree node of a DOS path such as "\DOS\UTIL\", listing a directory
    // on the way only when the tree has not met the next step yet.
    uint32_t resolve(std::string_view dir) {
        if (dir.size() < 1 || dir.front() != '\\' || dir.back() != '\\') return AliasTree::none;
        uint32_t node = AliasTree::root;
        size_t pos = 1;
        while (pos < dir.size()) {
            size_t end = dir.find('\\', pos);
            std::string_view step = dir.substr(pos, end - pos);
            pos = end + 1;
            if (step.empty()) return AliasTree::none;
            if (step == "." || step == "..") {
                if (node == AliasTree::root) return AliasTree::none;   // the root has no dot entries
                if (step == "..") node = tree_.parent(node);
                continue;
            }
            uint32_t child = tree_.find(node, step);
            if (child == AliasTree::none) {
                open_node(node, Detail::names);
                child = tree_.find(node, step);
                if (child == AliasTree::none) return AliasTree::none;
            }
            node = child;
        }
        return node;
    }

    int root_fd_;
    dev_t dev_;
    AliasTree tree_;
};

}  // namespace

std::unique_ptr<Volume> open_host_volume(const std::string& root, std::string& why) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::make_unique<HostVolume>(fd, st.st_dev);
}

}  // namespace plat
