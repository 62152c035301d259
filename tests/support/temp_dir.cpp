/*
 * Makes a uniquely named scratch directory, fills it on request and deletes it on destruction.
 * WorkDir also enters the directory, and its destructor leaves again before the base destructor
 * deletes it.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "support/files.h"

namespace fs = std::filesystem;

namespace zt {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zt-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make a scratch directory " + pattern);
    path_ = pattern;
    // mkdtemp() makes the directory for its owner alone, mode 0700.
    fs::permissions(path_, fs::perms(0755));
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // A directory gets its rights back while the iterator stands on it, because the increment that
    // follows is what opens it.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempDir::file(const fs::path& relative, std::string_view content) const {
    fs::create_directories((path_ / relative).parent_path());
    write_file(path_ / relative, content);
}

void TempDir::dir(const fs::path& relative) const { fs::create_directories(path_ / relative); }

WorkDir::WorkDir() : previous_(fs::current_path()) { fs::current_path(path()); }

WorkDir::~WorkDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

}  // namespace zt
