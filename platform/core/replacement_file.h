// A file written beside its target and put in the target's place only once
// it is whole: the target is at any moment wholly old or wholly new, and a
// writer that is killed leaves nothing behind for good.
//
// Calls come in this order: begin() once, write() any number of times, then
// commit() or abandon() (the destructor abandons an uncommitted file).
// fd() may be used between begin() and commit() (fchmod, fchown).
//
//     ReplacementFile f;
//     if (int err = f.begin("dir/name", 0666)) ...;   // nothing was made
//     if (int err = f.write(data, n)) ...;             // f.abandon() then
//     if (int err = f.commit()) ...;                   // "dir/name" holds data
//
// Where the file system has unnamed files (O_TMPFILE) the new file gets a
// name only inside commit(), for the moment before the rename. Elsewhere it
// is "<target>.XXXXXX". Either way it is locked (flock) while it lives, and
// begin() first removes such copies that no live writer holds, left by one
// that was killed.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "core/unique_fd.h"

namespace plat {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { abandon(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the new file, with `mode` less the umask. 0 or the errno.
    // `allow_unnamed` false forces the named way (tests).
    int begin(const std::string& target, mode_t mode, bool allow_unnamed = true);
    // Gives the new file the owner, group and mode of `old`, the file it
    // replaces. `strict`: a change of owner or group this user may not make
    // is a failure (its errno); otherwise the file keeps what it may of them.
    int take_attributes(const struct stat& old, bool strict);
    // Appends all of [p, p + n). 0 or the errno (ENOSPC for a full disk).
    int write(const void* p, size_t n);
    // Syncs the file and renames it over the target. 0 or the errno; on
    // failure the target is as it was and the new file is gone, and once
    // the rename is done nothing is reported as a failure.
    int commit();
    // Drops the new file; the target stays as it was.
    void abandon();

    int fd() const { return fd_.get(); }
    bool unnamed() const { return unnamed_; }

private:
    int link_unnamed(std::string& name);

    std::string target_;
    std::string named_;   // the new file's name while it has one
    UniqueFd fd_;
    bool unnamed_ = false;
};

}  // namespace plat
