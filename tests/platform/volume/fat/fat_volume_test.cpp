// The FAT image reader against real images made by mkfs.fat and mtools, and
// against damaged copies of them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/drives.h"
#include "volume/fat/fat_volume.h"
#include "volume/volume.h"
#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "fuzz/walk_volume.h"

using plat::DirEntry;
using plat::Volume;

namespace {

// ---- tools and files -------------------------------------------------------

std::string find_program(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";   // mkfs.fat lives here and may be off a user's PATH
    std::stringstream ss(dirs);
    for (std::string d; std::getline(ss, d, ':');) {
        const std::string p = d + "/" + name;
        if (!d.empty() && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

std::string missing_tools() {
    std::string missing;
    for (const char* t : {"mkfs.fat", "mcopy", "mmd", "mattrib", "mlabel", "mdir", "mdel"})
        if (find_program(t).empty()) missing += std::string(missing.empty() ? "" : ", ") + t;
    return missing;
}

#define REQUIRE_TOOLS()                                                                    \
    do {                                                                                   \
        static const std::string missing = missing_tools();                                \
        if (!missing.empty()) GTEST_SKIP() << "needs dosfstools and mtools: " << missing;  \
    } while (0)

std::string q(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its standard output, and a test failure when it fails.
std::string run(const std::string& cmd) {
    const zt::CommandResult r = zt::run_command("MTOOLS_SKIP_CHECK=1; export MTOOLS_SKIP_CHECK; " + cmd);
    EXPECT_EQ(r.code, 0) << cmd << "\n" << r.err;
    return r.out;
}

std::vector<uint8_t> read_part(const std::string& path, size_t off, size_t n) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b(n);
    f.seekg(static_cast<std::streamoff>(off));
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
    return b;
}

void poke(const std::string& path, size_t off, const std::vector<uint8_t>& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(off));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Last modification, to nanoseconds.
std::pair<time_t, long> modified(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

using zt::TempDir;

// ---- what the reader delivers ----------------------------------------------

using Tree = std::map<std::string, std::vector<DirEntry>>;   // DOS path -> entries

// Every directory the mapper would reach, breadth first.
Tree list_all(Volume& vol) {
    Tree tree;
    std::vector<std::string> todo{"\\"};
    for (size_t i = 0; i < todo.size() && i < 1000; ++i) {
        auto l = vol.list(todo[i], plat::Detail::full);
        if (!l) continue;
        auto& entries = tree[todo[i]];
        for (DirEntry e; l->next(e);) {
            if ((e.attr & plat::kDirectory) && e.name[0] != '.') todo.push_back(todo[i] + e.name + "\\");
            entries.push_back(e);
        }
    }
    return tree;
}

std::string label_of(const Tree& tree) {
    std::string label;
    for (const DirEntry& e : tree.at("\\"))
        if (e.attr & plat::kVolumeId) label = e.name;
    return label;
}

const DirEntry* find(const Tree& tree, const std::string& dir, const std::string& name) {
    auto d = tree.find(dir);
    if (d == tree.end()) return nullptr;
    for (const DirEntry& e : d->second)
        if (e.name == name) return &e;
    return nullptr;
}

// ---- what mtools says --------------------------------------------------------

struct MdirEntry {
    std::string name;   // 8.3, upper case
    bool dir = false;
    int64_t size = 0;
    std::string stamp;  // "YYYY-MM-DD H:MM"
};

struct Mdir {
    std::string label;   // "" when none
    int64_t free = -1;
    std::map<std::string, std::vector<MdirEntry>> dirs;
};

std::string trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

std::string upcase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Parses `mdir -/ -a`: a header per directory, one line per entry with the
// short name in columns 1-8 and 10-12, then size or <DIR>, date and time, and
// the long name last when there is one.
Mdir parse_mdir(const std::string& text) {
    const std::string label_mark = " Volume in drive : is ", dir_mark = "Directory for ::", free_mark = " bytes free";
    Mdir m;
    std::string dir;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label_mark, 0) == 0) {
            m.label = trim(line.substr(label_mark.size()));
        } else if (line.rfind(dir_mark, 0) == 0) {
            dir = line.substr(dir_mark.size());
            std::replace(dir.begin(), dir.end(), '/', '\\');
            if (dir.back() != '\\') dir += '\\';
            m.dirs[dir];
        } else if (line.size() > free_mark.size() &&
                   line.compare(line.size() - free_mark.size(), free_mark.size(), free_mark) == 0) {
            std::string digits = line.substr(0, line.size() - free_mark.size());
            digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
            if (all_digits(digits)) m.free = std::stoll(digits);
        } else if (line.size() > 13 && line[8] == ' ' && line[12] == ' ') {
            std::istringstream rest(line.substr(13));
            std::string size, date, time;
            rest >> size >> date >> time;
            if (!(size == "<DIR>" || all_digits(size)) || date.size() != 10 || date[4] != '-' ||
                time.find(':') == std::string::npos)
                continue;
            MdirEntry e;
            const std::string base = upcase(trim(line.substr(0, 8))), ext = upcase(trim(line.substr(9, 3)));
            e.name = ext.empty() ? base : base + "." + ext;
            e.dir = size == "<DIR>";
            e.size = e.dir ? 0 : std::stoll(size);
            e.stamp = date + " " + time;
            m.dirs[dir].push_back(e);
        }
    }
    return m;
}

std::string stamp_text(uint32_t t) {
    const plat::DateTime d = plat::unpack_stamp(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %u:%02u", d.year, d.month, d.day, d.hour, d.minute);
    return buf;
}

// ---- building images ---------------------------------------------------------

struct ImageRecipe {
    const char* what;
    const char* mkfs_args;   // format options, label included
    unsigned kib;            // volume size
    unsigned part_sector;    // nonzero: MBR-partitioned disk with the volume here
    bool many_files;         // a directory that spans several clusters
    unsigned filler_mib;     // a file this big, then directory HIGH after it
};

// One primary partition in sector 0 of `image`, written in place.
void write_partition_table(const std::string& image, uint32_t start, uint32_t sectors, uint8_t type) {
    uint8_t entry[16] = {0, 0, 0, 0, type};
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<uint8_t>(start >> (8 * i));
        entry[12 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    }
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(446);
    f.write(reinterpret_cast<const char*>(entry), sizeof entry);
    f.seekp(510);
    f.write("\x55\xAA", 2);
}

// Host files of the test tree with their stamps; copied with their times.
struct HostFile {
    const char* path;
    size_t size;
    const char* stamp;   // for touch -d, local time
};

const HostFile TREE[] = {
    {"OLD.TXT", 1, "1980-01-01 00:00:00"},
    {"Y1989.DAT", 700, "1989-12-31 23:59:58"},
    {"Y1999.DAT", 12, "1999-12-31 23:59:59"},
    {"LEAP.DOC", 3000, "2000-02-29 12:34:56"},
    {"HIDDEN.SYS", 10, "2009-07-15 08:09:10"},
    {"README", 5, "1995-05-05 05:05:04"},
    {"EMPTY.DAT", 0, "2001-01-01 00:00:00"},
    {"LongFileName.text", 20, "2005-06-07 08:09:10"},
    {"lower.txt", 3, "1991-02-03 04:05:06"},
    {"SECRET/INNER.TXT", 4, "1996-06-06 06:06:06"},
    {"A/B/C/DEEP.TXT", 6, "1986-08-08 18:18:18"},
    {"KEEP.TMP", 2, "2002-02-02 02:02:02"},
};

// Formats `image` as `recipe` says and fills it with TREE, in one shell run.
void build_image(const std::string& image, const ImageRecipe& recipe, const TempDir& tmp) {
    const std::string host = tmp / "host";
    std::filesystem::remove_all(host);
    std::string sh = "set -e; cd " + q(host) + "; ";
    auto add = [&](const std::string& path, size_t size, const char* stamp) {
        std::filesystem::create_directories(std::filesystem::path(host + "/" + path).parent_path());
        zt::write_bytes(host + "/" + path, std::vector<uint8_t>(size, 'x'));
        if (stamp) sh += "touch -d " + q(stamp) + " " + q(path) + "; ";
    };
    for (const HostFile& f : TREE) add(f.path, f.size, f.stamp);
    add("GONE.TMP", 9, "2003-03-03 03:03:03");
    for (int i = 0; recipe.many_files && i < 150; ++i) add("MANY/F" + std::to_string(i) + ".BIN", size_t(i), nullptr);

    const std::string mkfs = q(find_program("mkfs.fat")) + " " + recipe.mkfs_args;
    std::string target = q(image);
    if (recipe.part_sector) {
        sh += "truncate -s " + std::to_string(recipe.kib + recipe.part_sector / 2) + "K " + q(image) + "; " + mkfs +
              " --offset " + std::to_string(recipe.part_sector) + " " + q(image) + " " + std::to_string(recipe.kib) +
              " >/dev/null; ";
        target = q(image + "@@" + std::to_string(recipe.part_sector * 512ull));
    } else {
        sh += mkfs + " -C " + q(image) + " " + std::to_string(recipe.kib) + " >/dev/null; ";
    }
    const std::string m = " -i " + target + " ";
    // GONE.TMP is deleted after the rest is copied, leaving a deleted slot
    // between live entries.
    sh += "mcopy -m" + m + "GONE.TMP ::/; ";
    sh += "mcopy -s -m" + m + "OLD.TXT Y1989.DAT Y1999.DAT LEAP.DOC HIDDEN.SYS README EMPTY.DAT LongFileName.text "
          "lower.txt SECRET A KEEP.TMP ::/; ";
    if (recipe.many_files) sh += "mcopy -s" + m + "MANY ::/; ";
    if (recipe.filler_mib) {
        add("HIGH/UP.TXT", 7, "2007-07-07 07:07:06");
        sh += "truncate -s " + std::to_string(recipe.filler_mib) + "M FILLER.BIN; mcopy" + m + "FILLER.BIN ::/; mcopy -s -m" +
              m + "HIGH ::/; ";
    }
    sh += "mdel" + m + "::/GONE.TMP; mattrib" + m + "+h +s ::/HIDDEN.SYS; mattrib" + m + "+r -a ::/README; mattrib" + m +
          "+h ::/SECRET";
    run(sh);
    if (recipe.part_sector) write_partition_table(image, recipe.part_sector, recipe.kib * 2, 0x06);
}

// Each test image is built once per run and never changed; tests that
// damage one work on a copy.
const std::string& built_image(size_t recipe);

std::string mdir_target(const std::string& image, const ImageRecipe& recipe) {
    return recipe.part_sector ? image + "@@" + std::to_string(recipe.part_sector * 512ull) : image;
}

const ImageRecipe SPECS[] = {
    {"FAT12 1440K floppy, 11-character label", "-n MYLABEL1234", 1440, 0, false, 0},
    {"FAT12 360K floppy, no label", "", 360, 0, false, 0},
    {"FAT16 partition of an MBR disk, short label", "-F 16 -n WORK", 32768, 2048, true, 0},
    // Clusters of 512 bytes: HIGH lands beyond cluster 65535.
    {"FAT32 superfloppy, 9-character label", "-F 32 -s 1 -n MYLABEL12", 40960, 0, true, 33},
};

const std::string& built_image(size_t recipe) {
    static TempDir tmp;
    static std::map<size_t, std::string> built;
    auto it = built.find(recipe);
    if (it == built.end()) {
        const std::string image = tmp / ("image" + std::to_string(recipe) + ".img");
        build_image(image, SPECS[recipe], tmp);
        it = built.emplace(recipe, image).first;
    }
    return it->second;
}

std::string copy_of(const std::string& image, const TempDir& tmp) {
    const std::string copy = tmp / "copy.img";
    run("cp " + q(image) + " " + q(copy));
    return copy;
}

// ---- tests against mtools ----------------------------------------------------

class FatImages : public ::testing::TestWithParam<size_t> {};

TEST_P(FatImages, DeliverWhatMtoolsListsInDirectoryOrder) {
    REQUIRE_TOOLS();
    const ImageRecipe& recipe = SPECS[GetParam()];
    SCOPED_TRACE(recipe.what);
    const std::string& image = built_image(GetParam());
    const auto before = modified(image);

    std::string why;
    auto vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    const Tree tree = list_all(*vol);
    const Mdir m = parse_mdir(run("mdir -/ -a -i " + q(mdir_target(image, recipe)) + " ::/"));

    ASSERT_FALSE(m.dirs.empty());
    EXPECT_EQ(tree.size(), m.dirs.size());
    for (const auto& [dir, want] : m.dirs) {
        SCOPED_TRACE(dir);
        ASSERT_TRUE(tree.count(dir));
        std::vector<DirEntry> got;
        for (const DirEntry& e : tree.at(dir))
            if (!(e.attr & plat::kVolumeId)) got.push_back(e);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name);
            EXPECT_EQ((got[i].attr & plat::kDirectory) != 0, want[i].dir) << want[i].name;
            EXPECT_EQ(got[i].size, want[i].size) << want[i].name;
            EXPECT_EQ(stamp_text(got[i].time), want[i].stamp) << want[i].name;
        }
    }
    // A label with a "." after its eighth character is the label mtools shows.
    std::string label = label_of(tree);
    if (label.size() > 9) label.erase(8, 1);
    EXPECT_EQ(label, m.label);
    EXPECT_EQ(vol->free_bytes(), m.free);
    EXPECT_EQ(modified(image), before) << "the image was written to";
}

INSTANTIATE_TEST_SUITE_P(Formats, FatImages, ::testing::Range<size_t>(0, std::size(SPECS)),
                         [](const auto& info) { return "Image" + std::to_string(info.index); });

// Names, attributes, seconds and labels exactly, on one image of each FAT type.
TEST(FatVolume, EntriesCarryTheStoredAttributesStampsAndNames) {
    REQUIRE_TOOLS();
    for (size_t index : {0, 2, 3}) {
        const ImageRecipe& recipe = SPECS[index];
        SCOPED_TRACE(recipe.what);
        const std::string& image = built_image(index);
        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        ASSERT_TRUE(vol) << why;
        const Tree tree = list_all(*vol);

        struct Want {
            const char* dir;
            const char* name;
            uint8_t attr;
            const char* stamp;   // "YYYY-MM-DD HH:MM:SS"; seconds are stored halved
            int64_t size;
        };
        const Want wants[] = {
            {"\\", "OLD.TXT", 0x20, "1980-01-01 00:00:00", 1},
            {"\\", "Y1989.DAT", 0x20, "1989-12-31 23:59:58", 700},
            {"\\", "Y1999.DAT", 0x20, "1999-12-31 23:59:58", 12},
            {"\\", "LEAP.DOC", 0x20, "2000-02-29 12:34:56", 3000},
            {"\\", "HIDDEN.SYS", 0x26, "2009-07-15 08:09:10", 10},
            {"\\", "README", 0x01, "1995-05-05 05:05:04", 5},
            {"\\", "EMPTY.DAT", 0x20, "2001-01-01 00:00:00", 0},
            {"\\", "LONGFI~1.TEX", 0x20, "2005-06-07 08:09:10", 20},
            {"\\", "LOWER.TXT", 0x20, "1991-02-03 04:05:06", 3},
            {"\\", "SECRET", 0x12, nullptr, 0},
            {"\\SECRET\\", "INNER.TXT", 0x20, "1996-06-06 06:06:06", 4},
            {"\\A\\B\\C\\", "DEEP.TXT", 0x20, "1986-08-08 18:18:18", 6},
        };
        for (const Want& w : wants) {
            const DirEntry* e = find(tree, w.dir, w.name);
            ASSERT_TRUE(e) << w.dir << w.name;
            EXPECT_EQ(e->attr, w.attr) << w.name;
            EXPECT_EQ(e->size, w.size) << w.name;
            if (w.stamp) {
                const plat::DateTime d = plat::unpack_stamp(e->time);
                char got[64];
                std::snprintf(got, sizeof got, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour,
                              d.minute, d.second);
                EXPECT_STREQ(got, w.stamp) << w.name;
            }
        }
        EXPECT_FALSE(find(tree, "\\", "GONE.TMP")) << "a deleted entry came back";

        // Subdirectories begin with "." and ".."; the label is in the root only.
        const auto& c = tree.at("\\A\\B\\C\\");
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ(c[0].name, ".");
        EXPECT_EQ(c[1].name, "..");
        EXPECT_EQ(c[0].attr & plat::kDirectory, plat::kDirectory);
        EXPECT_EQ(c[1].size, 0);
        if (recipe.many_files) {
            EXPECT_EQ(tree.at("\\MANY\\").size(), 152u);
        }
        if (recipe.filler_mib) {
            const DirEntry* up = find(tree, "\\HIGH\\", "UP.TXT");
            ASSERT_TRUE(up);
            EXPECT_EQ(up->size, 7);
        }
    }
}

TEST(FatVolume, LabelIsDeliveredWithADotAfterTheEighthCharacter) {
    REQUIRE_TOOLS();
    const struct {
        const char* mlabel;   // nullptr: no label
        const char* delivered;
    } cases[] = {
        {nullptr, nullptr},
        {"WORK", "WORK"},
        {"EIGHTCHR", "EIGHTCHR"},
        {"MYLABEL12", "MYLABEL1.2"},
        {"MYLABEL1234", "MYLABEL1.234"},
    };
    TempDir tmp;
    const std::string image = tmp / "l.img";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mlabel ? c.mlabel : "no label");
        run("rm -f " + q(image) + " && " + q(find_program("mkfs.fat")) + " -C " + q(image) + " 720 >/dev/null");
        if (c.mlabel) run("mlabel -i " + q(image) + " ::" + c.mlabel);
        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        ASSERT_TRUE(vol) << why;
        auto root = vol->list("\\", plat::Detail::full);
        ASSERT_TRUE(root);
        std::vector<std::string> labels;
        for (DirEntry e; root->next(e);)
            if (e.attr & plat::kVolumeId) labels.push_back(e.name);
        if (c.delivered)
            EXPECT_EQ(labels, std::vector<std::string>{c.delivered});
        else
            EXPECT_TRUE(labels.empty());
    }
}

// Total space: data clusters times cluster size. On a freshly formatted
// volume mtools reports all of it free (FAT32 less its root's cluster); the
// floppies have their well-known sizes.
TEST(FatVolume, TotalBytesAreTheDataClusters) {
    REQUIRE_TOOLS();
    const struct {
        const char* args;
        unsigned kib;
        int64_t known;   // 0: take it from mtools
    } cases[] = {
        {"-s 1 -r 64 -M 0xFE", 160, 160256},
        {"", 360, 362496},
        {"", 720, 730112},
        {"", 1440, 1457664},
        {"-F 16", 16384, 0},
        {"-F 16 -S 2048", 65536, 0},
        {"-F 32", 40960, 0},
        {"-F 32 -s 8", 307200, 0},
    };
    TempDir tmp;
    const std::string image = tmp / "t.img";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + std::to_string(c.kib) + "K");
        run("rm -f " + q(image) + " && " + q(find_program("mkfs.fat")) + " -C " + c.args + " " + q(image) + " " +
            std::to_string(c.kib) + " >/dev/null");
        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        ASSERT_TRUE(vol) << why;
        const Mdir m = parse_mdir(run("mdir -a -i " + q(image) + " ::/"));
        EXPECT_EQ(vol->free_bytes(), m.free);
        if (c.known) {
            EXPECT_EQ(vol->total_bytes(), c.known);
        }
        const bool fat32 = std::string(c.args).find("-F 32") != std::string::npos;
        const std::string cluster = run("minfo -i " + q(image) + " :: | sed -n 's/^cluster size: \\([0-9]*\\).*/\\1/p'");
        const std::string sector = run("minfo -i " + q(image) + " :: | sed -n 's/^sector size: \\([0-9]*\\).*/\\1/p'");
        const int64_t root_cluster = fat32 ? std::stoll(cluster) * std::stoll(sector) : 0;
        EXPECT_EQ(vol->total_bytes(), m.free + root_cluster);
    }
}

TEST(FatVolume, PathsResolveComponentByComponent) {
    REQUIRE_TOOLS();
    const std::string& image = built_image(0);
    std::string why;
    auto vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    const struct {
        const char* dir;
        bool listed;
    } cases[] = {
        {"\\", true},         {"\\A\\", true},        {"\\A\\B\\C\\", true},  {"\\SECRET\\", true},
        {"\\a\\b\\", true},   {"\\A\\..\\", true},    {"\\NOPE\\", false},    {"\\OLD.TXT\\", false},
        {"\\A\\C\\", false},  {"A\\", false},         {"\\A", false},         {"\\\\", false},
        {"", false},          {"\\MYLABEL1.234\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vol->list(c.dir, plat::Detail::names) != nullptr, c.listed) << c.dir;

    // Listing a directory twice gives the same entries, from the cache the second time.
    std::vector<std::string> first, second;
    for (auto* names : {&first, &second}) {
        auto l = vol->list("\\A\\B\\C\\", plat::Detail::full);
        ASSERT_TRUE(l);
        for (DirEntry e; l->next(e);) names->push_back(e.name);
    }
    EXPECT_EQ(first, (std::vector<std::string>{".", "..", "DEEP.TXT"}));
    EXPECT_EQ(second, first);
}

TEST(FatVolume, DriveTableMapsAnImageToALetter) {
    REQUIRE_TOOLS();
    TempDir tmp;
    const std::string& image = built_image(0);
    const std::string junk = tmp / "junk.img";
    zt::write_bytes(junk, std::vector<uint8_t>(4096, 0x41));

    plat::DriveTable drives;
    std::ostringstream err;
    drives.set_error_stream(&err);
    drives.map('A', image);
    drives.map('B', junk);
    plat::Dos dos(std::move(drives), plat::Clock::fixed(0));
    EXPECT_EQ(dos.drive_size(1), 1457664);
    EXPECT_EQ(dos.drive_size(2), -1);
    EXPECT_EQ(dos.drive_free(2), -1);
    EXPECT_EQ(err.str(), "DOSDRIVE_B=" + junk +
                             ": not a disk image: no FAT boot sector, no known container signature; "
                             "drive B: does not exist\n");

    plat::SearchRec rec;
    std::vector<std::string> names;
    for (auto found = dos.find_first("A:\\A\\B\\C\\", plat::kAnyFile, rec); found == plat::SearchResult::found;
         found = dos.find_next(rec))
        names.push_back(rec.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "DEEP.TXT"}));
}

// ---- damaged and hostile images ----------------------------------------------

// Offsets in the 1440K floppy made by build_image: 512-byte sectors and
// clusters, FAT at sector 1, root directory (224 entries) at sector 19, data
// (cluster 2) at sector 33.
constexpr uint8_t VOLUMEID_ATTR = 0x08;
constexpr size_t FAT_AT = 512, ROOT_AT = 19 * 512, DATA_AT = 33 * 512, ROOT_ENTRIES = 224;

size_t cluster_at(uint32_t c) { return DATA_AT + (c - 2) * 512; }

void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const std::vector<uint8_t>& b, size_t off) { return static_cast<uint16_t>(b[off] | b[off + 1] << 8); }

void set_fat12(std::vector<uint8_t>& b, uint32_t n, uint16_t v) {
    for (size_t fat = 0; fat < 2; ++fat) {
        const size_t off = FAT_AT + fat * 9 * 512 + n + n / 2;
        uint16_t w = get16(b, off);
        w = (n & 1) ? static_cast<uint16_t>((w & 0x000F) | v << 4) : static_cast<uint16_t>((w & 0xF000) | v);
        put16(b, off, w);
    }
}

// Byte offset of the entry named `name11` (11 bytes, padded) in the directory at `dir`.
size_t entry_at(const std::vector<uint8_t>& b, size_t dir, size_t slots, const char* name11) {
    for (size_t i = 0; i < slots; ++i)
        if (std::equal(name11, name11 + 11, b.begin() + static_cast<long>(dir + i * 32))) return dir + i * 32;
    ADD_FAILURE() << "no entry " << name11;
    return dir;
}

uint16_t first_cluster(const std::vector<uint8_t>& b, size_t entry) { return get16(b, entry + 26); }

// A subdirectory FULL whose one cluster holds "." and ".." and 14 files, so
// that no end mark stops a listing before the chain does.
void add_full_directory(const std::string& image, const TempDir& tmp) {
    run("mmd -i " + q(image) + " ::/FULL");
    std::string files;
    for (int i = 0; i < 14; ++i) {
        const std::string f = tmp / ("N" + std::to_string(i) + ".DAT");
        zt::write_bytes(f, {});
        files += " " + q(f);
    }
    run("mcopy -i " + q(image) + files + " ::/FULL");
}

struct Damage {
    const char* what;
    void (*patch)(std::vector<uint8_t>&);
    const char* why;   // the reason when the image must be refused; nullptr when it must open
    void (*check)(Volume&);
};

size_t full_dir(const std::vector<uint8_t>& b) { return entry_at(b, ROOT_AT, ROOT_ENTRIES, "FULL       "); }

size_t count_entries(Volume& v, const char* dir) {
    auto l = v.list(dir, plat::Detail::full);
    size_t n = 0;
    for (DirEntry e; l && l->next(e);) ++n;
    return n;
}

const Damage DAMAGES[] = {
    {"no jump and no signature", [](auto& b) { b[0] = b[1] = b[2] = 0; b[510] = b[511] = 0; },
     "not a FAT volume: no boot sector", nullptr},
    {"signature missing but jump present", [](auto& b) { b[510] = b[511] = 0; }, nullptr,
     [](Volume& v) { EXPECT_EQ(v.total_bytes(), 1457664); }},
    {"bytes per sector 0", [](auto& b) { put16(b, 11, 0); },
     "not a FAT volume: bytes per sector is 0, not 512, 1024, 2048 or 4096", nullptr},
    {"bytes per sector 513", [](auto& b) { put16(b, 11, 513); }, "bytes per sector is 513", nullptr},
    {"sectors per cluster 3", [](auto& b) { b[13] = 3; }, "sectors per cluster is 3, not a power of two", nullptr},
    {"sectors per cluster 0", [](auto& b) { b[13] = 0; }, "sectors per cluster is 0", nullptr},
    {"no FATs", [](auto& b) { b[16] = 0; }, "no FATs", nullptr},
    {"no reserved sectors", [](auto& b) { put16(b, 14, 0); }, "reserves no sectors", nullptr},
    {"zero sizes", [](auto& b) { put16(b, 19, 0); put16(b, 32, 0); put16(b, 34, 0); }, "the volume size is zero", nullptr},
    {"FAT size zero", [](auto& b) { put16(b, 22, 0); b[36] = b[37] = b[38] = b[39] = 0; }, "the FAT size is zero",
     nullptr},
    {"media byte 0", [](auto& b) { b[21] = 0; }, "media byte 0x00", nullptr},
    {"huge root entry count", [](auto& b) { put16(b, 17, 0xFFFF); }, "fill the whole volume", nullptr},
    {"FAT too large for the volume", [](auto& b) { put16(b, 22, 0xFFFF); }, "fill the whole volume", nullptr},
    {"FATs reach beyond the image",
     [](auto& b) { b[13] = 4; put16(b, 19, 0); put16(b, 32, 60000); put16(b, 34, 1); put16(b, 22, 2000); },
     "the image is truncated", nullptr},
    {"FAT too small for the clusters", [](auto& b) { put16(b, 22, 1); }, "FAT is too small", nullptr},
    {"image cut inside the FAT", [](auto& b) { b.resize(3000); }, "the image is truncated", nullptr},
    {"image cut to less than a sector", [](auto& b) { b.resize(100); }, "too small to hold a boot sector", nullptr},
    {"image cut inside the data area", [](auto& b) { b.resize(cluster_at(first_cluster(b, full_dir(b)))); }, nullptr,
     [](Volume& v) {
         EXPECT_GT(count_entries(v, "\\"), 0u);
         EXPECT_EQ(count_entries(v, "\\FULL\\"), 0u);
     }},
    {"directory chain loops on itself",
     [](auto& b) { const uint16_t c = first_cluster(b, full_dir(b)); set_fat12(b, c, c); }, nullptr,
     [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u); }},
    {"directory chain runs into a free cluster",
     [](auto& b) { const uint16_t c = first_cluster(b, full_dir(b)); set_fat12(b, c, 0); }, nullptr,
     [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u); }},
    {"directory chain leaves the valid range",
     [](auto& b) { const uint16_t c = first_cluster(b, full_dir(b)); set_fat12(b, c, 0xFF0); }, nullptr,
     [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u); }},
    {"directory chain runs over every cluster",
     [](auto& b) {
         const uint16_t c = first_cluster(b, full_dir(b));
         for (uint32_t n = 2; n < 2848; ++n) set_fat12(b, n, static_cast<uint16_t>(n + 1));
         set_fat12(b, 2848, 2);   // and back to the start
         for (size_t i = 0; i < 2847; ++i)   // every cluster full of live entries
             if (i + 2 != c) std::fill_n(b.begin() + static_cast<long>(cluster_at(static_cast<uint32_t>(i + 2))), 512, 'Q');
     },
     nullptr, [](Volume& v) { EXPECT_EQ(count_entries(v, "\\FULL\\"), 2847u * 16u); }},
    {"directory chain runs on into another directory's cluster",
     [](auto& b) {
         const uint16_t a = first_cluster(b, entry_at(b, ROOT_AT, ROOT_ENTRIES, "A          "));
         set_fat12(b, first_cluster(b, full_dir(b)), a);
     },
     nullptr,
     [](Volume& v) {
         EXPECT_EQ(count_entries(v, "\\A\\"), 3u);      // ., .. and B
         EXPECT_EQ(count_entries(v, "\\FULL\\"), 16u);  // not A's entries again
     }},
    {"subdirectory starts beyond the last cluster",
     [](auto& b) { put16(b, full_dir(b) + 26, 0xFF0); }, nullptr,
     [](Volume& v) {
         EXPECT_FALSE(v.list("\\FULL\\", plat::Detail::full));
         EXPECT_GT(count_entries(v, "\\"), 0u);
     }},
    {"subdirectory leads back to the root",
     [](auto& b) { put16(b, full_dir(b) + 26, 0); }, nullptr,
     [](Volume& v) { EXPECT_FALSE(v.list("\\FULL\\", plat::Detail::full)); }},
    {"subdirectory leads back to its parent",
     [](auto& b) {
         const size_t a = entry_at(b, ROOT_AT, ROOT_ENTRIES, "A          ");
         const size_t bdir = entry_at(b, cluster_at(first_cluster(b, a)), 16, "B          ");
         put16(b, bdir + 26, first_cluster(b, a));
     },
     nullptr,
     [](Volume& v) {
         EXPECT_TRUE(v.list("\\A\\", plat::Detail::full));
         EXPECT_FALSE(v.list("\\A\\B\\", plat::Detail::full));
     }},
    {"root directory without an end mark",
     [](auto& b) {
         for (size_t i = 0; i < ROOT_ENTRIES; ++i) {
             uint8_t* slot = &b[ROOT_AT + i * 32];
             if (slot[0] == 0) std::snprintf(reinterpret_cast<char*>(slot), 12, "Z%07zuDAT", i);
         }
     },
     nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         std::string last;
         for (DirEntry e; l && l->next(e);) last = e.name;
         EXPECT_EQ(last, "Z0000223.DAT");
     }},
    {"directory entry with a size", [](auto& b) { put16(b, full_dir(b) + 28, 12345); }, nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         bool found = false;
         for (DirEntry e; l && l->next(e);)
             if (e.name == "FULL") {
                 found = true;
                 EXPECT_EQ(e.size, 0) << "a directory has no size";
             }
         EXPECT_TRUE(found) << "FULL is not listed";
     }},
    {"control bytes in a name and in the label",
     [](auto& b) {
         std::copy_n("O\rL\nD\x1B\x7F T\x0CT", 11, b.begin() + static_cast<long>(entry_at(b, ROOT_AT, ROOT_ENTRIES, "OLD     TXT")));
         for (size_t i = 0; i < ROOT_ENTRIES; ++i) {
             uint8_t* slot = &b[ROOT_AT + i * 32];
             if (slot[0] != 0 && slot[0] != 0xE5 && slot[11] == VOLUMEID_ATTR) std::copy_n("LA" "\x1A" "\x00" "EL" "\t" "\x01" "AB" "\x1F", 11, slot);
         }
     },
     nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         std::vector<std::string> names;
         for (DirEntry e; l && l->next(e);) names.push_back(e.name);
         EXPECT_NE(std::find(names.begin(), names.end(), "O_L_D__.T_T"), names.end());
         EXPECT_NE(std::find(names.begin(), names.end(), "LA__EL__.AB_"), names.end());
     }},
    {"name beginning with 0x05 stands for 0xE5",
     [](auto& b) { b[entry_at(b, ROOT_AT, ROOT_ENTRIES, "OLD     TXT")] = 0x05; }, nullptr,
     [](Volume& v) {
         auto l = v.list("\\", plat::Detail::full);
         bool seen = false;
         for (DirEntry e; l && l->next(e);) seen |= e.name == "\xE5LD.TXT";
         EXPECT_TRUE(seen);
     }},
};

// Each damage must be refused with its reason, or the image must open and
// list what it can; the walk must end either way.
TEST(FatVolume, DamagedImagesAreRefusedWithAReasonOrListedUntilTheDamage) {
    REQUIRE_TOOLS();
    TempDir tmp;
    const std::string good_image = copy_of(built_image(0), tmp);
    add_full_directory(good_image, tmp);
    const std::vector<uint8_t> good = zt::read_bytes(good_image);
    ASSERT_EQ(good.size(), 1474560u);

    for (const Damage& d : DAMAGES) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes = good;
        d.patch(bytes);
        const std::string image = tmp / "bad.img";
        zt::write_bytes(image, bytes);

        std::string why;
        auto vol = plat::open_fat_volume(image, why);
        if (d.why) {
            EXPECT_FALSE(vol);
            EXPECT_NE(why.find(d.why), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(vol) << why;
        d.check(*vol);
        const auto n = zt::walk_volume(*vol, 10000);
        EXPECT_LT(n.dirs, 10000u) << "the directory tree does not end";
        // The same bytes from memory behave the same.
        auto mem = plat::open_fat_volume_from_bytes(bytes.data(), bytes.size(), why);
        ASSERT_TRUE(mem) << why;
        const auto m = zt::walk_volume(*mem, 10000);
        EXPECT_EQ(m.entries, n.entries);
        EXPECT_EQ(m.free, n.free);
    }
}

// Eight nested directories L1 .. L8; each of the first seven, and the root,
// also holds X01 .. X13, patched into directory entries that point at the
// same next level: 14 entries per level, 14^8 paths through 9 directories.
std::vector<uint8_t> cross_linked_image(const TempDir& tmp) {
    const std::string image = tmp / "cross.img";
    run(q(find_program("mkfs.fat")) + " -C " + q(image) + " 1440 >/dev/null");
    std::string dir = "::";
    std::string files;
    for (int i = 1; i <= 13; ++i) {
        const std::string f = tmp / ((i < 10 ? "X0" : "X") + std::to_string(i));
        zt::write_bytes(f, {});
        files += " " + q(f);
    }
    for (int level = 1; level <= 8; ++level) {
        run("mcopy -i " + q(image) + files + " " + q(dir + "/"));
        dir += "/L" + std::to_string(level);
        run("mmd -i " + q(image) + " " + q(dir));
    }
    std::vector<uint8_t> b = zt::read_bytes(image);
    size_t at = ROOT_AT, slots = ROOT_ENTRIES;
    for (int level = 1; level <= 8; ++level) {
        const std::string next = "L" + std::to_string(level) + std::string(level < 10 ? 9 : 8, ' ');
        const uint16_t c = first_cluster(b, entry_at(b, at, slots, next.c_str()));
        for (int i = 1; i <= 13; ++i) {
            std::string x = (i < 10 ? "X0" : "X") + std::to_string(i);
            x.resize(11, ' ');
            const size_t e = entry_at(b, at, slots, x.c_str());
            b[e + 11] = 0x10;
            put16(b, e + 26, c);
        }
        at = cluster_at(c);
        slots = 16;
    }
    return b;
}

TEST(FatVolume, CrossLinkedDirectoriesAreEnteredOnce) {
    REQUIRE_TOOLS();
    TempDir tmp;
    const std::vector<uint8_t> bytes = cross_linked_image(tmp);
    std::string why;
    auto vol = plat::open_fat_volume_from_bytes(bytes.data(), bytes.size(), why);
    ASSERT_TRUE(vol) << why;
    testing::internal::CaptureStderr();
    const auto n = zt::walk_volume(*vol, 100000);
    // The copy met first (X01 lies before L1) is walked; the others are
    // refused when asked again, as the mapper's second pass does, and said once.
    EXPECT_TRUE(vol->list("\\X01\\X01\\", plat::Detail::full));
    EXPECT_FALSE(vol->list("\\L1\\", plat::Detail::full));
    EXPECT_FALSE(vol->list("\\X01\\X13\\", plat::Detail::full));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n.dirs, 9u) << "the root and L1 .. L8, each once";
    // Every level lists its 14 directory entries; L1 .. L8 add . and ..
    EXPECT_EQ(n.entries, 8u * 14u + 8u * 2u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 8 * 13) << err;
    EXPECT_EQ(err.rfind("disk image: \\X02\\ is the directory \\X01\\ again (a damaged image)", 0), 0u) << err;
    EXPECT_NE(err.find(": \\L1\\ is the directory \\X01\\ again"), std::string::npos) << err;
    EXPECT_NE(err.find(": \\X01\\X13\\ is the directory \\X01\\X01\\ again"), std::string::npos) << err;
}

TEST(FatVolume, PartitionTableWithoutAUsableFatPartitionIsRefused) {
    REQUIRE_TOOLS();
    TempDir tmp;
    const std::string image = copy_of(built_image(2), tmp);
    const struct {
        const char* what;
        uint8_t type;
        uint32_t start;
        const char* why;
    } cases[] = {
        {"Linux partition only", 0x83, 2048, "neither a FAT boot sector nor a FAT partition"},
        {"partition beyond the end", 0x06, 0x00FFFFFF, "partition 1 (type 0x06): the image is truncated"},
        {"partition at a non-FAT sector", 0x0E, 1, "partition 1 (type 0x0E): not a FAT volume"},
    };
    for (const auto& c : cases) {
        write_partition_table(image, c.start, 1000, c.type);
        std::string why;
        EXPECT_FALSE(plat::open_fat_volume(image, why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

// FAT32 keeps its root in a cluster chain and a free count of its own.
TEST(FatVolume, Fat32RootClusterIsCheckedAndTheFreeCountComesFromTheFat) {
    REQUIRE_TOOLS();
    TempDir tmp;
    const std::string image = copy_of(built_image(3), tmp);
    std::string why;
    auto vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    const int64_t free = vol->free_bytes();

    const auto boot = read_part(image, 0, 512);
    const size_t fsinfo = get16(boot, 48) * 512u;
    ASSERT_EQ(read_part(image, fsinfo + 484, 4), (std::vector<uint8_t>{'r', 'r', 'A', 'a'}));
    poke(image, fsinfo + 488, {7, 0, 0, 0});
    vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(vol->free_bytes(), free);

    // With mirroring off (flag 0x80) only the FAT named in the low bits counts.
    const size_t fat_at = get16(boot, 14) * 512u, fat_bytes = (get16(boot, 36) | size_t(get16(boot, 38)) << 16) * 512u;
    poke(image, fat_at, std::vector<uint8_t>(fat_bytes, 0));
    poke(image, 40, {0x81, 0});
    vol = plat::open_fat_volume(image, why);
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(vol->free_bytes(), free);
    EXPECT_EQ(count_entries(*vol, "\\MANY\\"), 152u);

    for (uint32_t root : {0u, 1u, 0x0FFFFFFFu}) {
        poke(image, 44, {uint8_t(root), uint8_t(root >> 8), uint8_t(root >> 16), uint8_t(root >> 24)});
        EXPECT_FALSE(plat::open_fat_volume(image, why)) << root;
        EXPECT_NE(why.find("root directory cluster"), std::string::npos) << why;
    }
}

TEST(FatVolume, PathThatIsNotAnImageIsRefused) {
    TempDir tmp;
    std::string why;
    EXPECT_FALSE(plat::open_fat_volume(tmp / "absent.img", why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(plat::open_fat_volume(tmp.path(), why));
    EXPECT_EQ(why, "neither a regular file nor a block device");
}

}  // namespace
