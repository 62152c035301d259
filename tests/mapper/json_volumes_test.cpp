// What the volumes deliver for the export (Detail::all) and what they keep
// from the report: long names, space taken, times, damage, and a host
// volume whose readers stay a bounded way ahead of a depth-first walk.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "dos/disk_image.h"
#include "volume/fat/boot_sector.h"
#include "volume/fat/fat_dir_entry.h"
#include "volume/volume.h"
#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {
// The shell looks the tool up and exits with 0 only when it finds it, which lets a test skip on a
// machine that lacks the tool.
bool have(const char* tool) {
    return zt::run_command(std::string("command -v ") + tool + " >/dev/null 2>&1").code == 0;
}

// The fatal assertion needs a function returning void, and it leaves only this helper: a failed
// command is reported with its error output and the calling test goes on.
void sh(const std::string& command) {
    const zt::CommandResult r = zt::run_command(command);
    ASSERT_EQ(r.code, 0) << command << "\n" << r.err;
}

// Reads a whole listing into a map keyed by the DOS name, so the order of delivery is lost and a
// repeated name keeps its last entry. When the listing cannot be opened the map is empty and
// in_full keeps the caller's value.
std::map<std::string, DirEntry> listed(Volume& v, std::string_view dir, Detail d, bool* in_full = nullptr) {
    std::map<std::string, DirEntry> m;
    auto l = v.list(dir, d);
    EXPECT_TRUE(l) << dir;
    if (!l) return m;
    // The entry is made anew for every round, so a field that next() leaves alone cannot carry
    // over from the entry before.
    for (DirEntry e; l->next(e); e = DirEntry{}) m[e.name] = e;
    // Asked only after the loop has drained the listing, since damage can show up as late as the
    // last entry.
    if (in_full) *in_full = l->read_in_full();
    return m;
}

std::unique_ptr<Volume> open_image(const fs::path& p) {
    std::string why;
    auto v = open_disk_image(p.string(), why);
    EXPECT_TRUE(v) << why;
    return v;
}

// The offset of the first place `needle` occurs in the file.
size_t find_in(const fs::path& file, std::string_view needle) {
    const std::string bytes = zt::read_file(file);
    const size_t at = bytes.find(needle);
    EXPECT_NE(at, std::string::npos);
    return at;
}

// Opening for both input and output keeps the existing contents; output alone would truncate the
// image. One byte is replaced in place and the file's length stays the same.
void patch(const fs::path& file, size_t at, uint8_t byte) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(byte));
    ASSERT_TRUE(f.good()) << file;
}

// Long names are stored as UTF-16 with the low byte first, so an ASCII character becomes itself
// and a zero byte: "A lon" gives ten bytes.
std::string utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}
}  // namespace

TEST(JsonVolumes, FatLongNamesCaseAndClusters) {
    if (!have("mkfs.fat") || !have("mcopy")) GTEST_SKIP() << "dosfstools and mtools are needed";
    zt::TempDir t;
    t.file("src/A long file name.txt", std::string(1500, 'a'));
    t.file("src/notes.txt", "n");
    t.file("src/M\xC3\xBCller.doc", "m");
    t.file("src/Sub Directory/x", "x");
    const fs::path img = t / "fat.img";
    // Four sectors of 512 bytes make a cluster of 2048 bytes, so the file of 1500 bytes and the
    // small directory are both expected to take 2048.
    sh("mkfs.fat -F 16 -s 4 -C '" + img.string() + "' 16000 >/dev/null && mcopy -s -i '" + img.string() + "' '" +
       (t / "src").string() + "/'* ::");

    // Intact, then with the checksum of the long name's first part wrong,
    // then with its last part no longer marked as the last.
    const size_t first_part = find_in(img, utf16("A lon")) - 1;   // its first five characters
    struct Case { const char* what; size_t at; uint8_t byte; const char* long_name; };
    // A long name part is a 32-byte entry with its order number at byte 0, the name from byte 1
    // and the checksum at byte 13. The 20 characters of the long name need two parts of 13, stored
    // last part first, so the last part sits 32 bytes before the first. Its order byte is 0x42,
    // and writing 0x02 clears the bit that marks the last part.
    const Case cases[] = {
        {"intact", 0, 0, "A long file name.txt"},
        {"wrong checksum", first_part + 13, 0x00, ""},
        {"no last part", first_part - 32, 0x02, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = t / "copy.img";
        // Every case starts from a fresh copy, so the damage of one does not add to that of the
        // next.
        fs::copy_file(img, copy, fs::copy_options::overwrite_existing);
        if (c.at) patch(copy, c.at, c.byte);
        auto v = open_image(copy);
        ASSERT_TRUE(v);
        auto all = listed(*v, "\\", Detail::all);
        // Checked before the lookups below, because operator[] on a missing name would quietly
        // insert a default entry.
        ASSERT_EQ(all.count("ALONGF~1.TXT"), 1u);
        EXPECT_EQ(all["ALONGF~1.TXT"].long_name, c.long_name);
        EXPECT_EQ(all["ALONGF~1.TXT"].allocated, 2048);
        // Byte 0x9A is the capital U with umlaut in the DOS code page, while the long name is
        // delivered as UTF-8.
        EXPECT_EQ(all["M\x9ALLER.DOC"].long_name, "M\xC3\xBCller.doc");
        EXPECT_EQ(all["NOTES.TXT"].long_name, "notes.txt") << "shown in the case the entry records";
        EXPECT_EQ(all["SUBDIR~1"].long_name, "Sub Directory");
        EXPECT_EQ(all["SUBDIR~1"].allocated, 2048) << "a directory takes its chain";
        EXPECT_FALSE(all["NOTES.TXT"].special);
        // The report's listings carry none of it.
        for (Detail d : {Detail::full, Detail::names}) {
            for (const auto& [name, e] : listed(*v, "\\", d)) {
                EXPECT_EQ(e.long_name, "") << name;
                EXPECT_EQ(e.allocated, -1) << name;
            }
        }
    }
}

TEST(JsonVolumes, AFatDirectoryWhoseChainBreaksIsNotReadInFull) {
    if (!have("mkfs.fat") || !have("mcopy") || !have("mmd")) GTEST_SKIP() << "dosfstools and mtools are needed";
    zt::TempDir t;
    const fs::path img = t / "fat.img";
    // With clusters of 512 bytes, one cluster holds 16 directory entries of 32 bytes. The 40 files
    // and two dot entries make 42, or 1344 bytes, and so need three clusters.
    sh("mkfs.fat -F 16 -s 1 -C '" + img.string() + "' 8000 >/dev/null && mmd -i '" + img.string() + "' ::BIG");
    // Enough files for the directory to take three clusters of 512 bytes.
    std::string files;
    for (int i = 0; i < 40; ++i) {
        t.file("f/F" + std::to_string(i) + ".TXT", "x");
        files += " '" + (t / ("f/F" + std::to_string(i) + ".TXT")).string() + "'";
    }
    sh("mcopy -i '" + img.string() + "'" + files + " ::BIG/");
    {
        auto v = open_image(img);
        // Starts as the opposite of the expected answer, here and in the damaged run below, so
        // that a listing that never sets it fails the test.
        bool in_full = false;
        EXPECT_EQ(listed(*v, "\\BIG\\", Detail::all, &in_full).size(), 42u);
        EXPECT_TRUE(in_full);
        EXPECT_EQ(listed(*v, "\\", Detail::all)["BIG"].allocated, 3 * 512);
    }
    // The FAT entry of BIG's first cluster marked free: the chain ends there.
    const std::string bytes = zt::read_file(img);
    plat::BootSector boot;
    std::memcpy(&boot, bytes.data(), sizeof boot);
    // The name field on disk is 11 bytes padded with spaces, hence BIG and eight spaces; the hit
    // is also the start of the directory entry.
    const size_t at = bytes.find("BIG        ");
    ASSERT_NE(at, std::string::npos);
    plat::FatDirEntry big;
    std::memcpy(&big, bytes.data() + at, sizeof big);
    // The first FAT follows the reserved sectors and has two bytes for each cluster. With 4
    // reserved sectors of 512 bytes and cluster 2, for example, the entry would be at 4 * 512 + 2
    // * 2 = 2052.
    const size_t fat16_entry = size_t{boot.reserved_sectors} * boot.bytes_per_sector + size_t{big.cluster_low} * 2;
    for (size_t i = 0; i < 2; ++i) patch(img, fat16_entry + i, 0);
    auto v = open_image(img);
    bool in_full = true;
    const auto damaged = listed(*v, "\\BIG\\", Detail::all, &in_full);
    // Only fewer entries are asked for, not an exact number; what matters is that the shortened
    // listing also admits to being incomplete.
    EXPECT_LT(damaged.size(), 42u);
    EXPECT_FALSE(in_full);
}

TEST(JsonVolumes, IsoNamesSectorsAndSeconds) {
    if (!have("genisoimage")) GTEST_SKIP() << "genisoimage is needed";
    zt::TempDir t;
    t.file("src/A very long file name.txt", "hello");
    // The literal is split after \xB6 because a hex escape takes every hex digit that follows, and
    // the d and e of "de" would be read as part of it.
    t.file("src/Long Folder/\xC3\x9Cnic\xC3\xB6" "de name.data", std::string(3000, 'u'));
    t.file("src/empty one.txt", "");
    t.file("src/EMPTY_TWO.TXT", "");
    t.dir("src/an empty folder");
    t.file("src/SHORT.TXT", "s");
    fs::last_write_time(t / "src/SHORT.TXT",
                        fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(600000000)));
    struct Case { const char* what; const char* option; bool long_names; };
    const Case cases[] = {{"Joliet", "-J", true}, {"Rock Ridge", "-R", true}, {"plain", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path iso = t / "cd.iso";
        sh(std::string("genisoimage -quiet ") + c.option + " -o '" + iso.string() + "' '" + (t / "src").string() + "'");
        auto v = open_image(iso);
        ASSERT_TRUE(v);
        auto root = listed(*v, "\\", Detail::all);
        std::map<std::string, std::string> names;
        for (const auto& [dos, e] : root)
            if (!(e.attr & kVolumeId)) names[dos] = e.long_name;
        if (c.long_names) {
            // A long name is given only where it says more than the DOS name. SHORT.TXT fits as it
            // is and gets none; EMPTY_TWO.TXT is in capitals too, but its nine-character stem is
            // cut to eight, so it keeps one.
            EXPECT_EQ(names, (std::map<std::string, std::string>{{"A_VERY_L.TXT", "A very long file name.txt"},
                                                                 {"AN_EMPTY", "an empty folder"},
                                                                 {"EMPTY_ON.TXT", "empty one.txt"},
                                                                 {"EMPTY_TW.TXT", "EMPTY_TWO.TXT"},
                                                                 {"LONG_FOL", "Long Folder"},
                                                                 {"SHORT.TXT", ""}}));
            auto inner = listed(*v, "\\LONG_FOL\\", Detail::all);
            ASSERT_EQ(inner.size(), 3u);   // with the dot entries
            // The dot entries sort before the file's name, so the last key of the map is the file,
            // whatever its DOS name has become.
            EXPECT_EQ(std::prev(inner.end())->second.long_name, "\xC3\x9Cnic\xC3\xB6" "de name.data");
        } else {
            for (const auto& [dos, long_name] : names) EXPECT_EQ(long_name, "") << dos;
        }
        EXPECT_EQ(root["SHORT.TXT"].seconds, 600000000);
        // Space is counted in whole sectors of 2048 bytes, even for a file of one byte.
        EXPECT_EQ(root["SHORT.TXT"].allocated, 2048);
        EXPECT_EQ(root["LONG_FOL"].allocated, 2048);
        // The report's listing keeps the plain catalogue.
        for (const auto& [dos, e] : listed(*v, "\\", Detail::full)) EXPECT_EQ(e.long_name, "") << dos;
    }
}

TEST(JsonVolumes, HostNamesBlocksAndMounts) {
    zt::TempDir t;
    t.file("A long name.txt", std::string(5000, 'x'));
    t.dir("sub");
    ASSERT_EQ(::symlink("A long name.txt", (t / "link").c_str()), 0);
    // Mounting needs privileges, so the outcome is remembered and the mount point is checked only
    // if it exists; the rest of the test runs either way.
    const bool mounted = ::mount("none", (t / "sub").c_str(), "tmpfs", 0, nullptr) == 0;
    std::string why;
    auto v = open_host_volume(t.path().string(), why);
    ASSERT_TRUE(v) << why;
    auto root = listed(*v, "\\", Detail::all);
    struct stat st {};
    ASSERT_EQ(::stat((t / "A long name.txt").c_str(), &st), 0);
    const DirEntry& file = root["ALONGN~1.TXT"];
    EXPECT_EQ(file.long_name, "A long name.txt");
    // st_blocks counts units of 512 bytes whatever the file system's block size: 5000 bytes in
    // blocks of 4096 would give 16 units, or 8192 bytes.
    EXPECT_EQ(file.allocated, static_cast<int64_t>(st.st_blocks) * 512);
    EXPECT_EQ(file.seconds, st.st_mtim.tv_sec);
    EXPECT_TRUE(root["LINK"].special);
    EXPECT_FALSE(file.special);
    if (mounted) {
        EXPECT_TRUE(root["SUB"].other_mount);
        ::umount((t / "sub").c_str());
    } else {
        std::cerr << "mount point not checked: mounting a tmpfs is refused here\n";
    }
}

// A walk that lists every directory once, depth first, slower than the
// readers read: they wait for it instead of reading the whole tree ahead.
TEST(JsonVolumes, HostReadersStayABoundedWayAhead) {
    zt::TempDir t;
    constexpr int kDirs = 60, kFiles = 50;
    for (int d = 0; d < kDirs; ++d)
        for (int f = 0; f < kFiles; ++f) t.file("D" + std::to_string(d) + "/F" + std::to_string(f), "");
    // The reader threads raise read and most_ahead while the test's thread raises walked, hence
    // the atomics. They are declared before the volume and so outlive it, since the hook refers to
    // them.
    std::atomic<int> read{0}, walked{0}, most_ahead{0};
    HostVolumeOptions options;
    options.readers = 4;
    options.after_names = [&](const std::string&) {
        const int ahead = ++read - walked;
        int seen = most_ahead;
        // Keeps the maximum without a lock. A failed exchange loads the current value into seen,
        // so the loop ends once this thread has stored its number or another has stored one at
        // least as large.
        while (ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead)) {}
    };
    std::string why;
    auto v = open_host_volume(t.path().string(), why, options);
    ASSERT_TRUE(v) << why;
    // The window counts entries: 200 over 50 files a directory is 4 directories. With 4 readers
    // and the root the limit checked below is 9, far under the 61 directories of the whole tree.
    constexpr size_t kWindow = 200;
    v->read_ahead_depth_first(kWindow);
    std::vector<std::string> dirs;
    for (const auto& [name, e] : listed(*v, "\\", Detail::all)) dirs.push_back(name);
    ++walked;
    ASSERT_EQ(dirs.size(), size_t(kDirs));
    for (const std::string& d : dirs) {
        // The pause makes the walk slower than the readers; without it they might never get far
        // enough ahead to meet the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(listed(*v, "\\" + d + "\\", Detail::all).size(), size_t(kFiles) + 2);
        ++walked;
    }
    // The window's directories, one more for each reader that looked
    // before the last listing let go, and the root.
    EXPECT_LE(most_ahead, int(kWindow / kFiles) + int(options.readers) + 1);
    // Every directory is read exactly once, the root included: none is dropped by the window and
    // none is read again when the walk reaches it.
    EXPECT_EQ(read, kDirs + 1);
}
