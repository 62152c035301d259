// The mapper's walk of a host directory: the same report however many
// threads read ahead, and directories it cannot read named on the error
// stream while the run still succeeds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "harness.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
void set_mtime(const fs::path& p, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Nested directories of every kind of name (long ones that collide on one
// alias, hidden ones, names in UTF-8), files of assorted sizes and dates.
void build_mixed_tree(const TempDir& t) {
    time_t stamp = 600000000;
    std::vector<std::string> dirs = {""};
    for (size_t i = 0; i < dirs.size() && dirs.size() < 60; ++i) {
        for (int k = 0; k < 4; ++k) {
            std::string sub = dirs[i] + (k == 0 ? "Sub" + std::to_string(i) : k == 1 ? "a long directory name " + std::to_string(i)
                                                 : k == 2 ? ".hidden" + std::to_string(i) : "\xc3\x9c" "bung" + std::to_string(i)) + "/";
            dirs.push_back(sub);
        }
    }
    for (size_t i = 0; i < dirs.size(); ++i) {
        t.dir(dirs[i].empty() ? "." : dirs[i]);
        for (int f = 0; f < 12; ++f) {
            std::string name = dirs[i] + (f % 3 == 0 ? "file number " + std::to_string(f) + ".text"
                                                    : f % 3 == 1 ? "F" + std::to_string(f) + ".DAT" : "M\xc3\xbcller" + std::to_string(f));
            t.file(name, std::string(static_cast<size_t>((i * 7 + static_cast<size_t>(f) * 13) % 300), 'x'));
            set_mtime(t / name, stamp += 86400 * 3 + 17);
        }
    }
    for (auto& d : dirs) set_mtime(t / (d.empty() ? "." : d), stamp += 3600);
}

// The host volume with the space figures held still: other programs write
// to the same disk between two runs.
class FixedSpace : public plat::Volume {
public:
    explicit FixedSpace(std::unique_ptr<plat::Volume> inner) : inner_(std::move(inner)) {}
    int64_t total_bytes() override { return 1000000; }
    int64_t free_bytes() override { return 500000; }
    std::unique_ptr<plat::Listing> list(std::string_view dir, plat::Detail d) override { return inner_->list(dir, d); }
    void set_error_stream(std::ostream* err, char letter) override { inner_->set_error_stream(err, letter); }
    void read_ahead() override { inner_->read_ahead(); }

private:
    std::unique_ptr<plat::Volume> inner_;
};

std::string report_with_readers(const fs::path& root, unsigned readers) {
    Harness h;
    plat::HostVolumeOptions options;
    options.readers = readers;
    std::string why;
    auto vol = plat::open_host_volume(root.string(), why, options);
    EXPECT_TRUE(vol) << why;
    h.drives.mount('A', std::make_unique<FixedSpace>(std::move(vol)));
    auto r = h.run("A /S");
    EXPECT_EQ(r->code, 0) << "readers " << readers;
    EXPECT_EQ(h.errors.str(), "") << "readers " << readers;
    return r->report;
}
}  // namespace

TEST(HostWalk, TheReportIsTheSameWhetherOneOrManyThreadsRead) {
    TempDir t;
    build_mixed_tree(t);
    std::string serial = report_with_readers(t.path(), 0);
    // Not an empty walk: blocks of nested directories with aliases.
    EXPECT_NE(serial.find("M\x9aLLER2   "), std::string::npos);
    EXPECT_NE(serial.find(" \\ALONGD~1\\ALONGD~1\\\x9a" "BUNG10\\ "), std::string::npos);
    for (unsigned readers : {1u, 3u, 16u}) {
        std::string parallel = report_with_readers(t.path(), readers);
        EXPECT_TRUE(parallel == serial) << "readers " << readers << " gave a different report";
    }
}

// Run as an unprivileged user: the directories that cannot be read in full
// are named on standard error, their readable names are in the report, and
// the run ends with 0.
TEST(HostWalk, UnreadableDirectoriesAreNamedOnStandardError) {
    TempDir t;
    t.file("tree/locked/inner/f");
    t.file("tree/noexec/visible.txt", "abc");
    t.file("tree/open/plain.txt", "abc");
    fs::permissions(t / "tree/locked", fs::perms::none);
    fs::permissions(t / "tree/noexec", fs::perms(0644));
    std::string root = (t / "tree").string();
    std::string problem = run_unprivileged([&]() -> std::string {
        Harness h;
        h.drives.map('A', root);
        auto r = h.run("A /S");
        std::string found;
        if (r->code != 0) found += "exit code " + std::to_string(r->code) + "; ";
        const std::string errors = h.errors.str();
        // One line each, in the order the walk meets them.
        for (const char* dir : {"LOCKED", "NOEXEC"}) {
            std::string host = dir;
            for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string line = std::string("A:\\") + dir + "\\ (" + root + "/" + host + ") not read in full: Permission denied\n";
            size_t at = errors.find(line);
            if (at == std::string::npos || errors.find(line, at + 1) != std::string::npos)
                found += std::string(dir) + " not named once; ";
        }
        if (std::count(errors.begin(), errors.end(), '\n') != 2) found += "standard error: " + errors;
        if (r->report.find("VISIBLE.TXT") == std::string::npos) found += "VISIBLE.TXT missing; ";
        if (r->report.find("PLAIN.TXT") == std::string::npos) found += "PLAIN.TXT missing; ";
        return found;
    });
    EXPECT_EQ(problem, "");
}
