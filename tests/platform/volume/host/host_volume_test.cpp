/*
 * Builds small directory trees in temporary directories, opens them as DOS volumes and compares
 * what list() delivers with what a DOS program should see: short aliases, attributes, stamps,
 * sizes and dot entries. The helpers turn a listing into a vector, a map or a set of names. A
 * volume remembers the aliases it gave and what it read for a pending second scan, so the order of
 * list() calls inside a test matters. The later tests walk whole trees, names first and full
 * listings after, with different numbers of readers, and use the after_names hook to change the
 * tree at a fixed step.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <map>
#include <cstring>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/clock.h"
#include "volume/short_names.h"
#include "volume/volume.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

using namespace plat;

namespace {
// A failed open is recorded with EXPECT because GoogleTest's ASSERT macros return without a value
// and cannot be used in a function that returns one.
std::unique_ptr<Volume> open_volume(const std::filesystem::path& p) {
    std::string why;
    auto v = open_host_volume(p.string(), why);
    EXPECT_TRUE(v) << why;
    return v;
}

// Copies the whole listing out and accepts null, which gives an empty vector. The copy lets
// callers loop over entries(v.list(...).get()): the temporary listing is gone before the loop body
// runs, but the vector lives as long as the loop.
std::vector<DirEntry> entries(Listing* l) {
    std::vector<DirEntry> out;
    DirEntry e;
    while (l && l->next(e)) out.push_back(e);
    return out;
}

// Entries are keyed by their DOS name and a repeated name keeps the last entry, so the size of the
// map counts distinct names. Looking up an absent name with [] adds an empty entry, which is why
// most tests ask count() first.
std::map<std::string, DirEntry> by_name(Volume& v, std::string_view dir, Detail d) {
    std::map<std::string, DirEntry> m;
    for (auto& e : entries(v.list(dir, d).get())) m[e.name] = e;
    return m;
}

// A directory that cannot be listed gives the same empty set as one without entries, so tests that
// must tell them apart look at the pointer from list() instead.
std::set<std::string> names_in(Volume& v, std::string_view dir, Detail d) {
    std::set<std::string> s;
    for (auto& e : entries(v.list(dir, d).get())) s.insert(e.name);
    return s;
}

// The first timespec is the access time and the second the modification time, and both get the
// same value. With AT_SYMLINK_NOFOLLOW a link would be stamped itself, not its target.
void set_mtime(const std::filesystem::path& p, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}
}  // namespace

TEST(HostVolume, OpenRefusesWhatIsNotADirectory) {
    zt::TempDir t;
    t.file("plain");
    for (auto p : {t / "missing", t / "plain"}) {
        std::string why;
        EXPECT_FALSE(open_host_volume(p.string(), why)) << p;
        // Only the presence of a reason is checked, not its wording.
        EXPECT_FALSE(why.empty()) << p;
    }
}

TEST(HostVolume, AttributesAndSizesFollowTheKindOfEntry) {
    zt::TempDir t;
    t.file("plain.txt", "hello");
    t.file(".profile", "x");
    t.dir("sub");
    t.dir(".cache");
    t.file("ro.txt", "abc");
    // The mode is changed after the content is written, and it is the missing write permission
    // that has to come out as the read-only attribute.
    std::filesystem::permissions(t / "ro.txt", std::filesystem::perms(0444));
    t.dir("rodir");
    std::filesystem::permissions(t / "rodir", std::filesystem::perms(0555));
    ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("plain.txt", t / "link");

    // A leading dot makes an entry hidden and is dropped from the alias, so .profile becomes
    // PROFIL~1. Anything that is neither a file nor a directory counts as a system entry of size
    // 0, and so LINK does not show the 5 bytes of the file it points to.
    struct Case { std::string name; uint8_t attr; int64_t size; };
    const Case cases[] = {
        {"PLAIN.TXT", kArchive, 5},
        {"PROFIL~1", kHidden | kArchive, 1},
        {"SUB", kDirectory, 0},
        {"CACHE~1", kHidden | kDirectory, 0},
        {"RO.TXT", kReadOnly | kArchive, 3},
        {"RODIR", kReadOnly | kDirectory, 0},
        {"PIPE", kSystem, 0},
        {"LINK", kSystem, 0},
    };
    auto v = open_volume(t.path());
    auto full = by_name(*v, "\\", Detail::full);
    auto names = by_name(*v, "\\", Detail::names);
    EXPECT_EQ(full.size(), std::size(cases));   // no dot entries, no label in the root
    EXPECT_EQ(names.size(), std::size(cases));
    for (const Case& c : cases) {
        ASSERT_TRUE(full.count(c.name)) << c.name;
        EXPECT_EQ(full[c.name].attr, c.attr) << c.name;
        EXPECT_EQ(full[c.name].size, c.size) << c.name;
        ASSERT_TRUE(names.count(c.name)) << c.name;
        // The read-only bit is masked on both sides because a names listing is not required to
        // deliver it. The other attribute bits must agree with the full listing.
        EXPECT_EQ(names[c.name].attr & ~kReadOnly, c.attr & ~kReadOnly) << c.name;
    }
}

TEST(HostVolume, SubdirectoriesBeginWithDotEntriesCarryingTheirOwnStamp) {
    // Stamps are local time, so the zone is fixed, and tzset() makes the C library take up the
    // changed variable before a time is converted.
    setenv("TZ", "UTC", 1);
    tzset();
    zt::TempDir t;
    t.file("sub/f");
    // The time is set after the file inside was made, because creating an entry changes the
    // modification time of its directory.
    set_mtime(t / "sub", 1000000000);   // 2001-09-09 01:46:40
    auto v = open_volume(t.path());
    for (Detail d : {Detail::full, Detail::names}) {
        auto list = entries(v->list("\\SUB\\", d).get());
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].name, ".");
        EXPECT_EQ(list[1].name, "..");
        EXPECT_EQ(list[2].name, "F");
        // Both dot entries carry the stamp of SUB itself, so ".." does not show the time of the
        // parent directory.
        for (size_t i : {size_t{0}, size_t{1}}) {
            EXPECT_EQ(list[i].attr, kDirectory);
            DateTime dt = unpack_stamp(list[i].time);
            // The date is folded into one number for a single comparison: 2001 * 10000 + 9 * 100 +
            // 9 gives 20010909.
            EXPECT_EQ(dt.year * 10000 + dt.month * 100 + dt.day, 20010909);
        }
    }
}

// Builds directories whose host names need every kind of alias, each holding
// a marker file, then walks the volume by the names it delivers the way the
// disk mapper does, and checks that every directory is reached exactly once.
TEST(HostVolume, EveryDeliveredDirectoryNameCanBeListedInto) {
    // The list has names that differ only in case, names too long for 8.3, extra dots, a space, a
    // plus sign, a backslash and non-ASCII letters. Some of them nest, so an alias must also work
    // as a step on the way to another alias.
    const std::vector<std::string> dirs = {
        "Long Directory Name", "long directory name 2", "README.D", "readme.d", "ReadMe.d",
        ".hidden dir", "a.b.c", "\xc3\xa9t\xc3\xa9", "back\\slash", "x+y", "sp ace", "UPPER",
        "Long Directory Name/Another Long One", "Long Directory Name/Another Long One/deep.est",
        "a.b.c/a.b.c", "a.b.c/A.B.C",
    };
    zt::TempDir t;
    // Directory number i holds the marker m(i+1), and m0 lies in the root. The 16 directories
    // therefore give the markers M0 to M16, and a marker in the result tells which directory was
    // entered.
    std::set<std::string> markers = {"M0"};
    t.file("m0");
    for (size_t i = 0; i < dirs.size(); ++i) {
        t.file(dirs[i] + "/m" + std::to_string(i + 1));
        t.file(dirs[i] + "/some long file name.text");   // files take aliases too
        markers.insert("M" + std::to_string(i + 1));
    }

    auto v = open_volume(t.path());
    // A multiset keeps repeats, so a directory reached twice under two names can be told from one
    // reached once.
    std::multiset<std::string> reached;
    std::deque<std::string> todo = {"\\"};
    while (!todo.empty()) {
        std::string dir = todo.front();
        todo.pop_front();
        // The names scan comes first and the full scan second, as in the mapper, and the two sets
        // are compared once the directory has been gone through.
        auto found = names_in(*v, dir, Detail::names);
        std::set<std::string> seen;
        for (auto& e : entries(v->list(dir, Detail::full).get())) {
            EXPECT_TRUE(seen.insert(e.name).second) << dir << e.name << " twice";
            // Following "." or ".." would put directories already visited back in the queue, and
            // the walk would not end.
            if (e.name == "." || e.name == "..") continue;
            EXPECT_TRUE(is_short_name(e.name)) << dir << e.name;
            EXPECT_EQ(e.name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << e.name;
            // The markers have at most three characters, M0 to M16, and no other name in this tree
            // is both that short and begins with M.
            if (e.name[0] == 'M' && e.name.size() <= 3) reached.insert(e.name);
            if (e.attr & kDirectory) {
                // The directory is listed at once as well as queued, so a name that cannot be
                // entered is reported together with the parent that delivered it.
                ASSERT_TRUE(v->list(dir + e.name + "\\", Detail::names)) << dir << e.name;
                todo.push_back(dir + e.name + "\\");
            }
        }
        EXPECT_EQ(found, seen) << "both kinds of search give the same names in " << dir;
    }
    // The comparison as sets shows that no directory was missed. The equal counts then show that
    // none was reached twice.
    EXPECT_EQ(std::set<std::string>(reached.begin(), reached.end()), markers);
    EXPECT_EQ(reached.size(), markers.size());
}

// The second scan is served from what the first one read; after it the
// directory is read afresh, and a directory keeps the alias it was given.
TEST(HostVolume, BothScansSeeOneReadAndAliasesStayForTheRun) {
    zt::TempDir t;
    t.file("longname_b/INNER/x");
    auto v = open_volume(t.path());
    EXPECT_EQ(names_in(*v, "\\", Detail::names), (std::set<std::string>{"LONGNA~1"}));
    // A sibling that would take the first alias appears between two searches.
    t.dir("longname_a");
    t.dir("longname_0");
    EXPECT_EQ(names_in(*v, "\\", Detail::full), (std::set<std::string>{"LONGNA~1"}));
    // The full scan before this one used up the remembered read, so the directory is read again
    // and the two new siblings appear. All three names shorten to LONGNA and differ only in the
    // number.
    EXPECT_EQ(names_in(*v, "\\", Detail::full), (std::set<std::string>{"LONGNA~1", "LONGNA~2", "LONGNA~3"}));
    // INNER exists only in longname_b, so finding it here proves that LONGNA~1 still means that
    // directory, although both new names sort before it.
    EXPECT_EQ(names_in(*v, "\\LONGNA~1\\", Detail::full), (std::set<std::string>{".", "..", "INNER"}));
    EXPECT_EQ(names_in(*v, "\\LONGNA~1\\INNER\\", Detail::full), (std::set<std::string>{".", "..", "X"}));
}

TEST(HostVolume, PathsResolveAliasByAliasWithoutEarlierSearches) {
    zt::TempDir t;
    t.file("Long Directory Name/Another Long One/deep.txt");
    t.file("long directory name 2/second.txt");
    t.file("sub/inner.txt");
    t.file("plain.txt");
    // The volume is a temporary that ends with this statement. The set of names is a copy and
    // stays valid for the table below.
    auto root = names_in(*open_volume(t.path()), "\\", Detail::full);

    struct Case { std::string dir; std::set<std::string> want; bool exists; };
    const Case cases[] = {
        {"\\LONGDI~1\\ANOTHE~1\\", {".", "..", "DEEP.TXT"}, true},
        {"\\LONGDI~2\\", {".", "..", "SECOND.TXT"}, true},
        {"\\SUB\\.\\", {".", "..", "INNER.TXT"}, true},
        {"\\SUB\\..\\", root, true},
        {"\\LONGDI~1\\ANOTHE~1\\..\\..\\SUB\\", {".", "..", "INNER.TXT"}, true},
        {"\\", root, true},
        {"\\NOPE\\", {}, false},
        {"\\PLAIN.TXT\\", {}, false},
        {"\\.\\", {}, false},
        {"\\..\\", {}, false},
        {"\\SUB\\..\\..\\", {}, false},
        {"\\\\", {}, false},
        {"\\SUB", {}, false},
        {"SUB\\", {}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        auto v = open_volume(t.path());   // fresh: nothing found yet
        auto l = v->list(c.dir, Detail::full);
        EXPECT_EQ(l != nullptr, c.exists) << c.dir;
        if (c.exists) {
            EXPECT_EQ(names_in(*v, c.dir, Detail::full), c.want) << c.dir;
        }
    }
}

// One volume lists path after path, as a scan does; paths that share their
// beginning, in whole steps or only in characters, must each reach their own
// directory, as they do on a volume that meets them first.
TEST(HostVolume, PathAfterPathEachListsItsOwnDirectory) {
    zt::TempDir t;
    // A, AB and ABC begin with the same characters, and so do SUBDIR0, SUBDIR01 and SUBDIR02, yet
    // they are different directories. A comparison of path text that ignored where a component
    // ends would mix them up.
    for (const char* f : {"A/B/D/E/e.txt", "A/B/D/d.txt", "A/B/b.txt", "A/C/c.txt", "AB/B/abb.txt", "AB/ab.txt", "ABC/abc.txt",
                          "LONGNAM1/SUBDIR01/INNER/i.txt", "LONGNAM1/SUBDIR02/INNER/j.txt", "LONGNAM1/SUBDIR0/s0.txt"})
        t.file(f);
    const char* paths[] = {
        "\\A\\B\\D\\", "\\A\\B\\", "\\A\\C\\", "\\AB\\B\\", "\\A\\B\\D\\E\\", "\\A\\B\\D\\..\\",
        "\\A\\C\\", "\\AB\\", "\\ABC\\", "\\A\\", "\\A\\B\\D\\E\\", "\\NOPE\\", "\\A\\B\\D\\",
        "\\A\\B\\X\\", "\\A\\B\\D\\E\\", "\\A\\.\\B\\", "\\A\\B\\", "\\", "\\AB\\B\\",
        "\\LONGNAM1\\SUBDIR01\\INNER\\", "\\LONGNAM1\\SUBDIR02\\", "\\LONGNAM1\\SUBDIR0\\", "\\LONGNAM1\\SUBDIR01\\",
        "\\LONGNAM1\\SUBDIR01\\INNER\\", "\\LONGNAM1\\SUBDIR02\\INNER\\", "\\LONGNAM1\\",
    };
    auto v = open_volume(t.path());
    for (const char* dir : paths) {
        auto fresh = open_volume(t.path());
        // The expected result comes from a volume that has seen no other path. The two sides use
        // different kinds of listing, so only the names are compared, and a missing directory must
        // be null on both.
        auto want = fresh->list(dir, Detail::full);
        auto got = v->list(dir, Detail::names);
        ASSERT_EQ(got != nullptr, want != nullptr) << dir;
        std::set<std::string> got_names, want_names;
        for (auto& e : entries(got.get())) got_names.insert(e.name);
        for (auto& e : entries(want.get())) want_names.insert(e.name);
        EXPECT_EQ(got_names, want_names) << dir;
    }
}

TEST(HostVolume, SymbolicLinksAreEntriesOfTheirOwnNeverDirectories) {
    zt::TempDir t;
    // The three links point to a directory inside the volume, to the host's root and to
    // themselves. The last cannot be resolved at all, so its entry can only come from looking at
    // the link and not at a target.
    t.file("sub/inner");
    std::filesystem::create_directory_symlink("sub", t / "link_dir");
    std::filesystem::create_directory_symlink("/", t / "out");
    std::filesystem::create_symlink("loop", t / "loop");
    auto v = open_volume(t.path());
    for (Detail d : {Detail::full, Detail::names}) {
        auto root = by_name(*v, "\\", d);
        for (const char* name : {"LINK_DIR", "OUT", "LOOP"}) {
            ASSERT_TRUE(root.count(name)) << name;
            EXPECT_EQ(root[name].attr, kSystem) << name;
            EXPECT_EQ(root[name].size, 0) << name;
            EXPECT_FALSE(v->list(std::string("\\") + name + "\\", d)) << name;
        }
    }
}

TEST(HostVolume, ADirectoryTurnedIntoALinkAfterItWasFoundIsNotFollowed) {
    zt::TempDir t;
    t.file("sub/inner");
    auto v = open_volume(t.path());
    // This listing makes the volume know SUB as a real directory before it is replaced.
    ASSERT_EQ(names_in(*v, "\\", Detail::names), (std::set<std::string>{"SUB"}));
    std::filesystem::rename(t / "sub", t / "moved");
    // The link leads to the very same content under its new name, so a volume that followed it
    // would list INNER without any error. Only a refusal passes.
    std::filesystem::create_directory_symlink("moved", t / "sub");
    EXPECT_FALSE(v->list("\\SUB\\", Detail::full));
}

// Run as an unprivileged user: every name that can be read is listed (with
// the type the directory gives and the earliest DOS date when the entry
// cannot be stat'ed), and each
// directory not read in full is named once on the error stream.
TEST(HostVolume, UnreadableDirectoriesListWhatCanBeReadAndSaySo) {
    // A null listed means that list() must return no listing at all, and line says whether a
    // message is expected on the error stream. The other strings hold name/attribute/size for each
    // entry, with /1980 added when the stamp is the earliest DOS date.
    struct Case { const char* dir; int mode; const char* listed; bool line; };
    const Case cases[] = {
        {"m000", 0000, nullptr, true},
        {"m333", 0333, nullptr, true},                           // search but no read
        {"m666", 0666, ". .. F1/32/0/1980 F2/32/0/1980 SUB/16/0/1980 ", true},  // read but no search
        {"m444", 0444, ". .. F1/32/0/1980 F2/32/0/1980 SUB/16/0/1980 ", true},
        {"m555", 0555, ". .. F1/32/1 F2/32/2 SUB/16/0 ", false},
    };
    zt::TempDir t;
    for (const Case& c : cases) {
        t.file(std::string(c.dir) + "/f1", "1");
        t.file(std::string(c.dir) + "/f2", "22");
        t.dir(std::string(c.dir) + "/sub");
    }
    // The permissions are taken away only when all files exist, because some of these modes would
    // stop an ordinary user from creating anything in the directory.
    for (const Case& c : cases) std::filesystem::permissions(t / c.dir, std::filesystem::perms(c.mode));
    std::string root = t.path().string();
    // The function gathers its findings as text instead of using test macros. An empty string
    // means that all went well, and the comparison is made after it returns.
    std::string problem = zt::run_unprivileged([&]() -> std::string {
        std::string why;
        auto v = open_host_volume(root, why);
        if (!v) return "cannot open: " + why;
        std::ostringstream err;
        v->set_error_stream(&err, 'Q');
        auto top = by_name(*v, "\\", Detail::full);
        std::string found;
        for (const Case& c : cases) {
            std::string dos = c.dir;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF, and a plain char can be negative.
            for (char& ch : dos) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (!(top[dos].attr & kDirectory)) found += dos + " missing from its parent; ";
            // Pass 0 asks for names and pass 1 for the full listing, and both must give the same
            // tokens.
            for (int pass = 0; pass < 2; ++pass) {
                auto l = v->list("\\" + dos + "\\", pass ? Detail::full : Detail::names);
                std::set<std::string> tokens;   // name/attribute/size, in name order
                // The mask 0x30 keeps only the directory bit (16) and the archive bit (32), so the
                // read-only bit does not enter the comparison. In m666, F1 becomes F1/32/0/1980:
                // its type is known, but its size of 1 could not be read. In m555 the same file
                // gives F1/32/1.
                for (auto& e : entries(l.get()))
                    tokens.insert(e.name[0] == '.' ? e.name
                                                   : e.name + "/" + std::to_string(e.attr & 0x30) + "/" + std::to_string(e.size) +
                                                         (e.time == pack_stamp(DateTime{1980, 1, 1, 0, 0, 0}) ? "/1980" : ""));
                std::string got;
                for (auto& tok : tokens) got += tok + " ";
                if (!c.listed && l) found += dos + " listed; ";
                if (c.listed && got != c.listed) found += dos + " gave " + got + "; ";
            }
            std::string line = "Q:\\" + dos + "\\ (" + root + "/" + c.dir + ") not read in full: Permission denied\n";
            size_t at = err.str().find(line);
            if (c.line != (at != std::string::npos)) found += dos + (c.line ? " not reported; " : " reported; ");
            // The search starts again one character after the first match, so a second copy of the
            // line is found even though the directory was listed in two passes.
            if (at != std::string::npos && err.str().find(line, at + 1) != std::string::npos) found += dos + " reported twice; ";
        }
        return found;
    });
    EXPECT_EQ(problem, "");
}

TEST(HostVolume, AnEntryGoneBeforeItIsStatedIsSkipped) {
    zt::TempDir t;
    for (auto n : {"a", "b", "c"}) t.file(n);
    HostVolumeOptions options;
    // The hook runs when a directory's names have been read and before its entries are stat'ed,
    // and "." stands for the root. Removing b at that point makes the gap between the two steps
    // certain instead of a matter of timing.
    options.after_names = [&](const std::string& dir) {
        if (dir == ".") std::filesystem::remove(t / "b");
    };
    std::string why;
    auto v = open_host_volume(t.path().string(), why, options);
    ASSERT_TRUE(v) << why;
    EXPECT_EQ(names_in(*v, "\\", Detail::full), (std::set<std::string>{"A", "C"}));
}

TEST(HostVolume, SizesBeyondFourGigabytes) {
    zt::TempDir t;
    t.file("big");
    // The size is 5368709123 bytes. Cut to 32 bits it would read 1073741827, so the 3 at the end
    // and the 5 GiB together show that no part is lost. Using truncate makes a file with a hole,
    // which needs hardly any disk space.
    const int64_t size = (int64_t{5} << 30) + 3;
    ASSERT_EQ(::truncate((t / "big").c_str(), size), 0);
    auto v = open_volume(t.path());
    EXPECT_EQ(by_name(*v, "\\", Detail::full)["BIG"].size, size);
}

TEST(HostVolume, ModificationTimesBecomeClampedLocalStamps) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case { std::string name; time_t mtime; DateTime want; };
    // A packed stamp counts years from 1980 in seven bits, which ends at 2107, and seconds in
    // steps of two. The odd second 7 therefore becomes 6, a time in 1975 moves up to the first
    // stamp, and the start of 2108 moves down to the last one, 23:59:58.
    const Case cases[] = {
        {"NEW", 981173107, {2001, 2, 3, 4, 5, 6}},          // 2001-02-03 04:05:07, seconds halved
        {"OLD", 160000000, {1980, 1, 1, 0, 0, 0}},          // 1975
        {"FAR", 4354819200, {2107, 12, 31, 23, 59, 58}},    // 2108-01-01
    };
    zt::TempDir t;
    for (const Case& c : cases) {
        t.file(c.name);
        set_mtime(t / c.name, c.mtime);
    }
    auto v = open_volume(t.path());
    auto got = by_name(*v, "\\", Detail::full);
    for (const Case& c : cases) {
        DateTime dt = unpack_stamp(got[c.name].time);
        EXPECT_EQ(std::make_tuple(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second),
                  std::make_tuple(c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second))
            << c.name;
    }
}

TEST(HostVolume, AMountPointIsListedButNotEntered) {
    struct stat root_st, proc_st;
    // The test needs a real file system boundary, which shows as two different device numbers.
    // Where /proc is missing or belongs to the root's device, there is nothing to check.
    if (::stat("/", &root_st) != 0 || ::stat("/proc", &proc_st) != 0 || root_st.st_dev == proc_st.st_dev)
        GTEST_SKIP() << "/proc is not a file system of its own here";
    auto v = open_volume("/");
    for (Detail d : {Detail::names, Detail::full}) {
        auto root = by_name(*v, "\\", d);
        ASSERT_TRUE(root.count("PROC"));
        EXPECT_TRUE(root["PROC"].attr & kDirectory);
        auto l = v->list("\\PROC\\", d);
        DirEntry e;
        // Either no listing or an empty one is accepted, as long as no entry of /proc comes out.
        EXPECT_FALSE(l && l->next(e)) << "entered /proc: " << e.name;
        // A path that goes through the mount point must fail as well, not just a listing of the
        // mount point itself.
        EXPECT_FALSE(v->list("\\PROC\\SELF\\", d));
    }
}

TEST(HostVolume, SizeAndFreeSpaceOfTheRootFileSystem) {
    zt::TempDir t;
    auto v = open_volume(t.path());
    struct statvfs s;
    ASSERT_EQ(::statvfs(t.path().c_str(), &s), 0);
    // statvfs counts its blocks in units of f_frsize, so the product is the size in bytes.
    EXPECT_EQ(v->total_bytes(), static_cast<int64_t>(s.f_blocks * s.f_frsize));
    // The free space can change at any moment through other programs, so it is only held between
    // zero and the total instead of being compared with s.
    EXPECT_GE(v->free_bytes(), 0);
    EXPECT_LE(v->free_bytes(), v->total_bytes());
}

namespace {
// Every entry of the volume, walked by the names it delivers the way the
// disk mapper does (names first, then the full listing), as "\DIR\NAME".
std::set<std::string> walk_everything(Volume& v) {
    std::set<std::string> all;
    std::vector<std::string> dirs = {"\\"};
    v.read_ahead();
    for (size_t i = 0; i < dirs.size(); ++i)
        for (auto& e : entries(v.list(dirs[i], Detail::names).get()))
            if (e.name[0] != '.' && (e.attr & kDirectory)) dirs.push_back(dirs[i] + e.name + "\\");
    for (auto& d : dirs)
        for (auto& e : entries(v.list(d, Detail::full).get()))
            if (e.name[0] != '.') all.insert(d + e.name);
    return all;
}
}  // namespace

// A directory swapped for a link to somewhere else while the walk is under
// way: what is below it is reached through the descriptors already open, so
// the walk never leaves the volume. The swap happens at a fixed step of the
// walk (after a directory's names are read), not at a lucky moment.
TEST(HostVolume, ADirectorySwappedForALinkDuringTheWalkIsNotFollowed) {
    // swap_when is the directory, relative to the volume's root, whose names have just been read
    // when the swap happens. Each step is tried without readers and with four.
    struct Case { std::string swap_when; unsigned readers; };
    const Case cases[] = {{"a", 0}, {"a", 4}, {"a/b", 0}, {"a/b", 4}, {".", 0}, {".", 4}};
    for (const Case& c : cases) {
        zt::TempDir t, outside;
        t.file("a/b/c/inside.txt");
        // The outside tree repeats the shape b/c, so a walk that went through the link would find
        // a directory at each step and deliver SECRET.TXT. Without the matching names it would
        // fail on a missing directory and prove nothing.
        outside.file("b/c/secret.txt");
        outside.file("c/secret.txt");
        HostVolumeOptions options;
        options.readers = c.readers;
        options.after_names = [&](const std::string& dir) {
            if (dir != c.swap_when) return;
            std::filesystem::rename(t / "a", t / "old");
            std::filesystem::create_directory_symlink(outside.path(), t / "a");
        };
        std::string why;
        auto v = open_host_volume(t.path().string(), why, options);
        ASSERT_TRUE(v) << why;
        auto all = walk_everything(*v);
        std::string where = "swap after reading " + c.swap_when + ", readers " + std::to_string(c.readers);
        for (auto& path : all) EXPECT_EQ(path.find("SECRET"), std::string::npos) << path << ", " << where;
        // After a swap right behind the root's names, nothing below a may have been opened yet, so
        // its content may be lost and only a leak counts as failure. In the other cases a was
        // already being read, and the original file must still be delivered.
        if (c.swap_when != ".") {
            EXPECT_TRUE(all.count("\\A\\B\\C\\INSIDE.TXT")) << where;
        }
    }
}

namespace {
// A chain of `depth` directories named `name` below `root`, made and removed
// step by step so that no path longer than PATH_MAX is ever used.
bool make_chain(const std::filesystem::path& root, int depth, const std::string& name) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) { ::close(fd); return false; }
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    int f = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    ::close(f);
    ::close(fd);
    return f >= 0;
}

// Goes down until the name can no longer be opened, then removes on the way back up, because a
// directory must be empty before it can be removed. Trying to unlink bottom.txt fails at all
// levels but the lowest, and that is ignored. One descriptor stays open per level, so 200 levels
// need 200 at the same time.
void remove_chain(int parent_fd, const std::string& name) {
    int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return;
    remove_chain(fd, name);
    ::unlinkat(fd, "bottom.txt", 0);
    ::close(fd);
    ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
}
}  // namespace

TEST(HostVolume, DirectoriesDeeperThanTheLongestHostPathAreAllListed) {
    const std::string name(40, 'd');   // 200 levels: about 8,200 bytes of path
    const int depth = 200;
    zt::TempDir t;
    ASSERT_TRUE(make_chain(t.path(), depth, name));
    for (unsigned readers : {0u, 4u}) {
        HostVolumeOptions options;
        options.readers = readers;
        std::string why;
        auto v = open_host_volume(t.path().string(), why, options);
        ASSERT_TRUE(v) << why;
        auto all = walk_everything(*v);
        std::string deepest = "\\";
        // Each level holds a single directory whose 40 letters shorten to DDDDDD~1, so the alias
        // is the same at all 200 steps.
        for (int i = 0; i < depth; ++i) deepest += "DDDDDD~1\\";
        // The 200 directories and the one file at the bottom make 201 entries.
        EXPECT_EQ(all.size(), static_cast<size_t>(depth + 1)) << "readers " << readers;
        EXPECT_TRUE(all.count(deepest + "BOTTOM.TXT")) << "readers " << readers;
    }
    int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    // The chain is also taken down step by step, since its full path is too long to be passed to a
    // system call.
    remove_chain(fd, name);
    ::close(fd);
}

// A bind mount shares the device of its source, so only the mount identity
// tells that the walk would leave the drive's own file system there.
TEST(HostVolume, ABindMountIsListedButNotEntered) {
    zt::TempDir t;
    // The file .keep only serves to create the directory mnt. The mount then covers it, so neither
    // .keep nor the content of elsewhere may appear below MNT.
    t.file("tree/mnt/.keep");
    t.file("tree/here.txt");
    t.file("elsewhere/a/far.txt");
    // Mounting needs privileges that a normal user or a container often lacks, so a refusal skips
    // the test instead of failing it.
    if (::mount((t / "elsewhere").c_str(), (t / "tree/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are refused here: " << std::strerror(errno);
    for (unsigned readers : {0u, 4u}) {
        HostVolumeOptions options;
        options.readers = readers;
        std::string why;
        auto v = open_host_volume((t / "tree").string(), why, options);
        ASSERT_TRUE(v) << why;
        auto top = by_name(*v, "\\", Detail::names);
        EXPECT_TRUE(top["MNT"].attr & kDirectory);
        auto all = walk_everything(*v);
        // The exact set is compared: MNT itself is delivered, but nothing under it, neither the
        // directory A nor FAR.TXT.
        EXPECT_EQ(all, (std::set<std::string>{"\\HERE.TXT", "\\MNT"})) << "readers " << readers;
    }
    ::umount2((t / "tree/mnt").c_str(), MNT_DETACH);
}

// A walk whose readers slow down once its directories come from the page
// cache still lists every directory, the same as a walk without readers.
TEST(HostVolume, AWalkOfManyCachedDirectoriesListsWhatAWalkWithoutReadersLists) {
    zt::TempDir t;
    // This makes 12 directories with 12 in each, so 144 leaf directories, or 157 counting the root
    // and the first level.
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b) t.file("a" + std::to_string(a) + "/b" + std::to_string(b) + "/f.txt", "x");
    // The result is one text of all entries in the order they were delivered, first from the names
    // pass and then from the full pass with sizes. Comparing two such texts checks the order as
    // well as the content, which a set would not.
    const auto walk = [&](unsigned readers) {
        std::string why;
        HostVolumeOptions options;
        options.readers = readers;
        auto v = open_host_volume(t.path().string(), why, options);
        EXPECT_TRUE(v) << why;
        // The return type is spelled out because all return statements of a lambda without a
        // declared type must agree on one.
        if (!v) return std::string();
        v->read_ahead();
        std::string seen;
        std::vector<std::string> dirs = {"\\"};
        for (size_t k = 0; k < dirs.size(); ++k) {
            auto listing = v->list(dirs[k], Detail::names);
            DirEntry e;
            while (listing && listing->next(e)) {
                seen += dirs[k] + e.name + "\n";
                if (e.name[0] != '.' && (e.attr & kDirectory)) dirs.push_back(dirs[k] + e.name + "\\");
            }
        }
        for (const std::string& d : dirs) {
            auto listing = v->list(d, Detail::full);
            DirEntry e;
            while (listing && listing->next(e)) seen += d + e.name + " " + std::to_string(e.size) + "\n";
        }
        return seen;
    };
    const std::string alone = walk(0);
    // This checks the reference walk itself. If it came out empty, the comparisons below could
    // pass with every walk equally empty. The message is cut to 400 characters to stay readable.
    EXPECT_NE(alone.find("\\A11\\B11\\F.TXT 1\n"), std::string::npos) << alone.substr(0, 400);
    // The walk without readers ran first and has already read all the directories, so these walks
    // can find them in the page cache.
    for (unsigned readers : {1u, 2u, 8u}) EXPECT_EQ(walk(readers), alone) << readers << " readers";
}
