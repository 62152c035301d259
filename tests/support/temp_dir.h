// Scratch directories for tests.
//
//     zt::TempDir tmp;                      // /tmp/zt-XXXXXX, removed with all it holds
//     tmp.file("SUB/A.TXT", "hello");       // parents made as needed
//     plat::open_fat_volume(tmp / "a.img", why);
//
//     zt::WorkDir here;                     // the same, and the current directory
//                                           // until it goes out of scope
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zt {

class TempDir {
public:
    // Made readable and searchable by all, so that a step run by
    // run_unprivileged() can reach what the test puts inside.
    TempDir();
    // Removes everything inside, after giving back the rights a test took
    // away from its directories.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // A file with `content`, its parent directories made as needed.
    void file(const std::filesystem::path& relative, std::string_view content = {}) const;
    void dir(const std::filesystem::path& relative) const;

private:
    std::filesystem::path path_;
};

// A scratch directory that is the current directory for its lifetime; the
// previous one comes back when it ends.
class WorkDir : public TempDir {
public:
    WorkDir();
    ~WorkDir();

private:
    std::filesystem::path previous_;
};

}  // namespace zt
