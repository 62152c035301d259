#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/unique_fd.h"
#include "volume/host/host_dir_reader.h"
#include "volume/host/stat_ring.h"
#include "volume/volume.h"
#include "support/temp_dir.h"

using namespace plat;

namespace {
UniqueFd open_dir(const std::filesystem::path& p) {
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd) << p;
    return fd;
}

void set_mtime(const std::filesystem::path& p, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// What a directory read gives, as text: every entry with its facts, and
// the error met.
std::string described(const HostDirContent& c) {
    std::string s = "error " + std::to_string(c.error) + "\n";
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const HostDirEntry& e = c.entries[i];
        s += std::string(c.name(e)) + " attr " + std::to_string(e.attr) + " size " + std::to_string(e.size) +
             " time " + std::to_string(e.time) + (e.other_mount ? " mount" : "");
        if (!c.details.empty())
            s += " allocated " + std::to_string(c.details[i].allocated) + " seconds " +
                 std::to_string(c.details[i].seconds);
        s += "\n";
    }
    return s;
}

// Reads `dir` through `ring` (none: plain calls), with `between` run after
// the names are read and before they are stat'ed.
std::string read_through(const std::filesystem::path& dir, StatRing* ring, bool details,
                         const std::function<void()>& between = {}) {
    UniqueFd fd = open_dir(dir);
    MountIdentity home;
    uint32_t stamp = 0;
    EXPECT_TRUE(mount_of(fd.get(), home, stamp));
    HostDirContent c;
    read_names(fd.get(), c);
    if (between) between();
    read_details(fd.get(), home, c, details, ring);
    return described(c);
}
}  // namespace

// A directory stat'ed in batches gives, entry by entry, what one plain call
// an entry gives: the kinds, sizes past 4 GiB, times, read-only and hidden
// entries, links never followed, and more entries than one batch holds.
TEST(StatRing, ADirectoryReadInBatchesIsWhatPlainCallsRead) {
    struct Case {
        const char* what;
        std::function<void(const zt::TempDir&)> fill;
    };
    const Case cases[] = {
        {"empty", [](const zt::TempDir&) {}},
        {"one file", [](const zt::TempDir& t) { t.file("only.txt", "x"); }},
        {"every kind, in one batch",
         [](const zt::TempDir& t) {
             for (size_t i = 0; i < StatRing::kSmallestBatch; ++i) t.file("pad" + std::to_string(i));
             t.file("plain.txt", "hello");
             t.file(".hidden", "x");
             t.file("ro.txt", "abc");
             std::filesystem::permissions(t / "ro.txt", std::filesystem::perms(0444));
             t.dir("sub");
             ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
             std::filesystem::create_symlink("sub", t / "to_dir");
             std::filesystem::create_symlink("nowhere", t / "dangling");
             const UniqueFd big(::open((t / "big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
             ASSERT_EQ(::ftruncate(big.get(), (int64_t{5} << 30) + 7), 0);
             set_mtime(t / "plain.txt", 86400 * 365 * 30);
         }},
        {"more entries than batches hold",
         [](const zt::TempDir& t) {
             for (unsigned i = 0; i < 2 * StatRing::kDepth + 17; ++i) {
                 const std::string name = "f" + std::to_string(i);
                 t.file(name, std::string(i % 50, 'x'));
                 set_mtime(t / name, 1000000000 + 3607 * static_cast<time_t>(i));
                 if (i % 97 == 0) t.dir("d" + std::to_string(i));
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir t;
        c.fill(t);
        for (bool details : {false, true}) {
            const std::string plain = read_through(t.path(), nullptr, details);
            StatRing ring, refused(false);
            EXPECT_FALSE(refused.batched());
            EXPECT_EQ(read_through(t.path(), &ring, details), plain) << "batched: " << ring.batched();
            EXPECT_EQ(read_through(t.path(), &refused, details), plain);
        }
    }
}

// Entries gone or changed between reading the names and stat'ing them are
// treated alike either way: the gone ones are left out, a new one is not
// added, one turned from a file into a directory shows as a directory.
TEST(StatRing, EntriesThatChangeAfterTheirNamesWereReadAreTreatedAlike) {
    // Two directories alike to the second: their times are set.
    const auto fill = [](const zt::TempDir& t) {
        for (int i = 0; i < 300; ++i) {
            t.file("n" + std::to_string(i), "abc");
            set_mtime(t / ("n" + std::to_string(i)), 1500000000);
        }
    };
    const auto change = [](const zt::TempDir& t) {
        for (int i = 0; i < 300; i += 7) std::filesystem::remove(t / ("n" + std::to_string(i)));
        std::filesystem::remove(t / "n1");
        t.dir("n1");
        set_mtime(t / "n1", 1500000000);
        t.file("new", "x");
    };
    zt::TempDir a, b;
    fill(a);
    fill(b);
    StatRing ring;
    const std::string plain = read_through(a.path(), nullptr, true, [&] { change(a); });
    const std::string batched = read_through(b.path(), &ring, true, [&] { change(b); });
    EXPECT_EQ(batched, plain);
    EXPECT_EQ(plain.find("n7 "), std::string::npos);
    EXPECT_EQ(plain.find("new "), std::string::npos);
    EXPECT_NE(plain.find("n1 attr " + std::to_string(kDirectory) + " "), std::string::npos) << plain;
}

// Names that fail get, one by one, the errno a plain call gives, in a batch
// with names that do not.
TEST(StatRing, EachNameGetsTheErrorAPlainCallGets) {
    zt::TempDir t;
    t.file("file", "abc");
    t.dir("dir");
    const UniqueFd fd = open_dir(t.path());
    const std::string long_name(300, 'x');
    // Enough names for a batch.
    std::vector<const char*> names;
    while (names.size() < StatRing::kSmallestBatch)
        for (const char* name : {"file", "missing", "file/below", long_name.c_str(), "dir", "dir/../file", ""})
            names.push_back(name);
    std::vector<struct statx> out(names.size());
    std::vector<int> errors(names.size(), -1);
    StatRing ring;
    constexpr int kFlags = AT_SYMLINK_NOFOLLOW;
    constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE;
    ring.stat_all(fd.get(), names.data(), names.size(), kFlags, kMask, out.data(), errors.data());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(std::string(names[i]).substr(0, 20));
        struct statx expected;
        const int expected_error = ::statx(fd.get(), names[i], kFlags, kMask, &expected) == 0 ? 0 : errno;
        ASSERT_EQ(errors[i], expected_error);
        if (expected_error == 0) {
            EXPECT_EQ(out[i].stx_mode, expected.stx_mode);
            EXPECT_EQ(out[i].stx_size, expected.stx_size);
        }
    }
    EXPECT_EQ(errors[1], ENOENT);
    EXPECT_EQ(errors[2], ENOTDIR);
    EXPECT_EQ(errors[3], ENAMETOOLONG);
}
