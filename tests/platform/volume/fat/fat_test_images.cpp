/*
 * Makes FAT images with mkfs.fat and mtools and compares what the reader under test delivers with
 * what mdir prints for the same image. build_image collects one shell script per recipe and runs
 * it through run_tool, and built_image keeps the result for later calls in the same process. For
 * the comparison, list_all walks the volume into a Tree and parse_mdir turns mdir's text into the
 * same shape, with names, paths and times spelled alike. The last part works on the raw bytes of a
 * floppy whose layout is fixed by constants, which check_floppy_layout compares with the boot
 * sector.
 */
#include "platform/volume/fat/fat_test_images.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "core/clock.h"
#include "support/files.h"
#include "support/run_command.h"
#include "volume/fat/boot_sector.h"
#include "volume/fat/fat_dir_entry.h"
#include "volume/fat/mbr.h"

namespace zt {

// ---- tools and files -------------------------------------------------------

std::string find_program(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    // mkfs.fat and sfdisk are often installed in the sbin directories, which an ordinary user's
    // PATH may lack. When PATH is unset, the empty first piece is skipped below.
    dirs += ":/usr/sbin:/sbin";
    std::stringstream ss(dirs);
    for (std::string d; std::getline(ss, d, ':');) {
        const std::string p = d + "/" + name;
        if (!d.empty() && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// Gives the names joined by ", ", or an empty string when all are found.
std::string missing_fat_tools() {
    std::string missing;
    for (const char* t : {"mkfs.fat", "mcopy", "mmd", "mattrib", "mlabel", "mdir", "mdel"})
        if (find_program(t).empty()) missing += std::string(missing.empty() ? "" : ", ") + t;
    return missing;
}

std::string run_tool(const std::string& cmd) {
    // The variable is exported in a statement of its own so that it holds for every command in
    // `cmd`; written as a prefix, it would reach only the first. A failed command is recorded as a
    // test failure, but the caller still gets the output and goes on.
    const CommandResult r = run_command("MTOOLS_SKIP_CHECK=1; export MTOOLS_SKIP_CHECK; " + cmd);
    EXPECT_EQ(r.code, 0) << cmd << "\n" << r.err;
    return r.out;
}

std::pair<time_t, long> modified(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// ---- what the reader delivers ----------------------------------------------

Tree list_all(plat::Volume& vol) {
    Tree tree;
    std::vector<std::string> todo{"\\"};
    // Breadth first: directories found on the way are appended to the list being walked, hence the
    // index, which stays valid when the vector grows. The limit of 1000 ends the walk on a damaged
    // volume whose directories contain each other.
    for (size_t i = 0; i < todo.size() && i < 1000; ++i) {
        auto l = vol.list(todo[i], plat::Detail::full);
        // A directory that cannot be listed gets no key in the tree, while an empty one gets a key
        // with no entries.
        if (!l) continue;
        auto& entries = tree[todo[i]];
        for (plat::DirEntry e; l->next(e);) {
            // "." and ".." are kept as entries but not entered, since they lead back to
            // directories already on the list.
            if ((e.attr & plat::kDirectory) && e.name[0] != '.') todo.push_back(todo[i] + e.name + "\\");
            entries.push_back(e);
        }
    }
    return tree;
}

// Empty when the root has no label entry; with several, the last one counts. The root must have
// been listed, as at() throws without it.
std::string label_of(const Tree& tree) {
    std::string label;
    for (const plat::DirEntry& e : tree.at("\\"))
        if (e.attr & plat::kVolumeId) label = e.name;
    return label;
}

// The result points into `tree` and is valid only as long as the tree is. A missing directory and
// a missing name both give nullptr.
const plat::DirEntry* find_entry(const Tree& tree, const std::string& dir, const std::string& name) {
    auto d = tree.find(dir);
    if (d == tree.end()) return nullptr;
    for (const plat::DirEntry& e : d->second)
        if (e.name == name) return &e;
    return nullptr;
}

// A directory that cannot be listed counts as 0, just like an empty one.
size_t count_entries(plat::Volume& vol, const char* dir) {
    auto l = vol.list(dir, plat::Detail::full);
    size_t n = 0;
    for (plat::DirEntry e; l && l->next(e);) ++n;
    return n;
}

// ---- what mtools says --------------------------------------------------------

namespace {

std::string trim(std::string s) {
    // For a string of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so everything
    // is erased.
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
    // The test for empty matters: all_of accepts an empty string, and std::stoll would then throw
    // on it.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// A header per directory, one line per entry with the short name in columns
// 1-8 and 10-12, then size or <DIR>, date and time, and the long name last
// when there is one.
Mdir parse_mdir(const std::string& text) {
    const std::string label_mark = " Volume in drive : is ", dir_mark = "Directory for ::", free_mark = " bytes free";
    Mdir m;
    std::string dir;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label_mark, 0) == 0) {
            m.label = trim(line.substr(label_mark.size()));
        } else if (line.rfind(dir_mark, 0) == 0) {
            // "Directory for ::/SECRET" becomes "\SECRET\", the form list_all uses for its keys;
            // the root's "/" becomes "\" and gets no second backslash.
            dir = line.substr(dir_mark.size());
            std::replace(dir.begin(), dir.end(), '/', '\\');
            if (dir.back() != '\\') dir += '\\';
            // Creates the key at once, so that a directory without entries is counted too.
            m.dirs[dir];
        } else if (line.size() > free_mark.size() &&
                   line.compare(line.size() - free_mark.size(), free_mark.size(), free_mark) == 0) {
            // mdir groups the digits with blanks: "1 213 952 bytes free" is read as 1213952.
            std::string digits = line.substr(0, line.size() - free_mark.size());
            digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
            if (all_digits(digits)) m.free = std::stoll(digits);
        } else if (line.size() > 13 && line[8] == ' ' && line[12] == ' ') {
            std::istringstream rest(line.substr(13));
            std::string size, date, time;
            rest >> size >> date >> time;
            // Other lines can have blanks in the same two columns, such as the file counts; they
            // are dropped because their fields are not a size, a date and a time.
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

std::string stamp_text(uint32_t stamp) {
    const plat::DateTime d = plat::unpack_stamp(stamp);
    char buf[64];
    // The hour is not padded but the minute is, as in mdir's fields once the blanks are gone:
    // "2009-07-15 8:09". Seconds are not compared.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %u:%02u", d.year, d.month, d.day, d.hour, d.minute);
    return buf;
}

// `target` is what mtools takes after -i: a path, with "@@" and a byte offset for a volume inside
// a disk. The ASSERTs leave only this function, so the caller carries on after a failure.
void expect_mdir_listing(plat::Volume& vol, const std::string& target) {
    const Tree tree = list_all(vol);
    const Mdir m = parse_mdir(run_tool("mdir -/ -a -i " + shell_quoted(target) + " ::/"));
    ASSERT_FALSE(m.dirs.empty());
    EXPECT_EQ(tree.size(), m.dirs.size());
    for (const auto& [dir, want] : m.dirs) {
        SCOPED_TRACE(dir);
        ASSERT_TRUE(tree.count(dir));
        std::vector<plat::DirEntry> got;
        // mdir shows the label in its heading and not among the files, so it is taken out before
        // the entries are compared one by one, in directory order.
        for (const plat::DirEntry& e : tree.at(dir))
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
    // The reader gives the label as a file name, "MYLABEL1.234"; without the character at index 8
    // it is "MYLABEL1234". A name with an extension has at least 10 characters, so labels of up to
    // 8 are left alone.
    if (label.size() > 9) label.erase(8, 1);
    EXPECT_EQ(label, m.label);
    EXPECT_EQ(vol.free_bytes(), m.free);
}

// ---- building images ---------------------------------------------------------

void write_partition_table(const std::string& image, uint32_t start, uint32_t sectors, uint8_t type) {
    edit_file<plat::Mbr>(image, 0, [&](plat::Mbr& mbr) {
        plat::PartitionEntry& p = mbr.partitions[0];
        // Clears the whole entry first, so that its other fields are zero; the boot code and the
        // other three entries stay as they are.
        p = plat::PartitionEntry{};
        p.type = type;
        p.first_sector = start;
        p.sector_count = sectors;
        mbr.signature = plat::BootSignature{{0x55, 0xAA}};
    });
}

namespace {

// Host files of the test tree with their stamps; copied with their times.
struct HostFile {
    const char* path;
    size_t size;
    const char* stamp;   // for touch -d, local time
};

// The stamps cover FAT's first day, a leap day, ends of years and an odd second, which FAT cannot
// store exactly. The sizes run from an empty file to one of several clusters: 3000 bytes take six
// of 512.
const HostFile kTree[] = {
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

// Formats `image` as `recipe` says and fills it with kTree, in one shell run.
void build_image(const std::string& image, const ImageRecipe& recipe, const TempDir& tmp) {
    const std::string host = tmp / "host";
    // Recipes share one temporary directory, so files left by the one before are removed.
    std::filesystem::remove_all(host);
    std::string sh = "set -e; cd " + shell_quoted(host) + "; ";
    // Writes the file at once but only notes its touch command; the stamps are set when the script
    // runs, before the copying starts.
    auto add = [&](const std::string& path, size_t size, const char* stamp) {
        std::filesystem::create_directories(std::filesystem::path(host + "/" + path).parent_path());
        write_bytes(host + "/" + path, std::vector<uint8_t>(size, 'x'));
        if (stamp) sh += "touch -d " + shell_quoted(std::string(stamp)) + " " + shell_quoted(path) + "; ";
    };
    for (const HostFile& f : kTree) add(f.path, f.size, f.stamp);
    add("GONE.TMP", 9, "2003-03-03 03:03:03");
    // 150 entries of 32 bytes take 4800 bytes, so with clusters of 512 bytes the directory runs
    // over several. These files carry no chosen stamp.
    for (int i = 0; recipe.many_files && i < 150; ++i) add("MANY/F" + std::to_string(i) + ".BIN", size_t(i), nullptr);

    const std::string mkfs = shell_quoted(find_program("mkfs.fat")) + " " + recipe.mkfs_args;
    std::string target = shell_quoted(image);
    if (recipe.part_sector) {
        // The image has to hold the space before the partition too: two sectors make a KiB, so
        // 32768 + 2048 / 2 gives 33792K.
        sh += "truncate -s " + std::to_string(recipe.kib + recipe.part_sector / 2) + "K " + shell_quoted(image) + "; " +
              mkfs + " --offset " + std::to_string(recipe.part_sector) + " " + shell_quoted(image) + " " +
              std::to_string(recipe.kib) + " >/dev/null; ";
        target = shell_quoted(mdir_target(image, recipe));
    } else {
        sh += mkfs + " -C " + shell_quoted(image) + " " + std::to_string(recipe.kib) + " >/dev/null; ";
    }
    const std::string m = " -i " + target + " ";
    // GONE.TMP is deleted after the rest is copied, leaving a deleted slot
    // between live entries.
    sh += "mcopy -m" + m + "GONE.TMP ::/; ";
    // The names are written out here and set the order of the slots on the disk; a file added to
    // kTree must be added here too, or it is never copied.
    sh += "mcopy -s -m" + m + "OLD.TXT Y1989.DAT Y1999.DAT LEAP.DOC HIDDEN.SYS README EMPTY.DAT LongFileName.text "
          "lower.txt SECRET A KEEP.TMP ::/; ";
    if (recipe.many_files) sh += "mcopy -s" + m + "MANY ::/; ";
    if (recipe.filler_mib) {
        add("HIGH/UP.TXT", 7, "2007-07-07 07:07:06");
        // FILLER.BIN has to be copied before HIGH. Its 33 MiB take 67584 clusters of 512 bytes,
        // which pushes HIGH to cluster numbers that need more than 16 bits.
        sh += "truncate -s " + std::to_string(recipe.filler_mib) + "M FILLER.BIN; mcopy" + m + "FILLER.BIN ::/; mcopy -s -m" +
              m + "HIGH ::/; ";
    }
    sh += "mdel" + m + "::/GONE.TMP; mattrib" + m + "+h +s ::/HIDDEN.SYS; mattrib" + m + "+r -a ::/README; mattrib" + m +
          "+h ::/SECRET";
    run_tool(sh);
    if (recipe.part_sector) write_partition_table(image, recipe.part_sector, recipe.kib * 2, 0x06);
}

}  // namespace

// Tests choose a recipe by its index, so the order counts. The FAT32 volume has 81920 sectors,
// enough to stay above the 65525 clusters that FAT32 needs with one sector per cluster.
const ImageRecipe kRecipes[4] = {
    {"FAT12 1440K floppy, 11-character label", "-n MYLABEL1234", 1440, 0, false, 0},
    {"FAT12 360K floppy, no label", "", 360, 0, false, 0},
    {"FAT16 partition of an MBR disk, short label", "-F 16 -n WORK", 32768, 2048, true, 0},
    // Clusters of 512 bytes: HIGH lands beyond cluster 65535.
    {"FAT32 superfloppy, 9-character label", "-F 32 -s 1 -n MYLABEL12", 40960, 0, true, 33},
};

// Builds an image on first use and returns the same file afterwards, so a test that changes it
// must work on a copy_of. The reference stays valid because a map does not move its elements when
// others are added.
const std::string& built_image(size_t recipe) {
    static TempDir tmp;
    static std::map<size_t, std::string> built;
    auto it = built.find(recipe);
    if (it == built.end()) {
        const std::string image = tmp / ("image" + std::to_string(recipe) + ".img");
        build_image(image, kRecipes[recipe], tmp);
        it = built.emplace(recipe, image).first;
    }
    return it->second;
}

std::string mdir_target(const std::string& image, const ImageRecipe& recipe) {
    // A partition at sector 2048 gives "@@1048576" after the path.
    return recipe.part_sector ? image + "@@" + std::to_string(recipe.part_sector * plat::kMbrSectorBytes) : image;
}

std::string copy_of(const std::string& image, const TempDir& tmp) {
    // The name is fixed, so a second copy in the same directory replaces the first.
    const std::string copy = tmp / "copy.img";
    run_tool("cp " + shell_quoted(image) + " " + shell_quoted(copy));
    return copy;
}

// ---- the floppy the damage tests take apart --------------------------------------

void check_floppy_layout(const Bytes& image) {
    // Must come before the load, which reads a whole boot sector from the data.
    ASSERT_GE(image.size(), sizeof(plat::BootSector));
    const auto boot = plat::load<plat::BootSector>(image.data());
    const size_t sector = boot.bytes_per_sector, fat_bytes = boot.fat16_size * sector;
    EXPECT_EQ(sector, kFloppySector);
    EXPECT_EQ(unsigned{boot.sectors_per_cluster}, 1u);
    EXPECT_EQ(boot.reserved_sectors * sector, kFloppyFatAt);
    EXPECT_EQ(unsigned{boot.fat_count}, 2u);
    EXPECT_EQ(fat_bytes, kFloppyFatBytes);
    EXPECT_EQ(size_t{boot.root_entries}, kFloppyRootEntries);
    // Clusters are numbered from 2 and take one sector each, so there are kFloppyLastCluster - 1
    // of them after the sectors before the data.
    EXPECT_EQ(size_t{boot.total_sectors16}, kFloppyDataAt / kFloppySector + (kFloppyLastCluster - 1));
    static_assert(kFloppyFatAt + 2 * kFloppyFatBytes == kFloppyRootAt);
    static_assert(kFloppyRootAt + kFloppyRootEntries * sizeof(plat::FatDirEntry) == kFloppyDataAt);
}

// `cluster` must be at least 2, the first one with data; cluster 5 lies three sectors into the
// data area.
size_t cluster_at(uint32_t cluster) { return kFloppyDataAt + (cluster - 2) * kFloppySector; }

void set_fat12(Bytes& b, uint32_t n, uint16_t value) {
    for (size_t fat = 0; fat < 2; ++fat) {
        // Entries are 12 bits, one and a half bytes, so entry n starts at byte n + n / 2: entry 2
        // at byte 3, entry 3 in the middle of byte 4. Both copies of the FAT are written so that
        // they agree.
        const size_t off = kFloppyFatAt + fat * kFloppyFatBytes + n + n / 2;
        edit<plat::Le16>(b, off, [&](plat::Le16& pair) {
            const uint16_t w = pair;
            // An odd entry fills the upper 12 bits of the pair and an even one the lower 12; the
            // remaining four bits belong to the neighbour and are kept. `value` must fit in 12
            // bits, or an even entry would spill into them.
            pair = (n & 1) ? static_cast<uint16_t>((w & 0x000F) | value << 4)
                           : static_cast<uint16_t>((w & 0xF000) | value);
        });
    }
}

// `name11` is the name as stored: 11 characters padded with blanks, without a dot. When nothing
// matches, the failure is recorded and `dir` returned, so the caller still has an offset inside
// the image.
size_t entry_at(const Bytes& b, size_t dir, size_t slots, const char* name11) {
    for (size_t i = 0; i < slots; ++i) {
        const size_t at = dir + i * sizeof(plat::FatDirEntry);
        if (std::memcmp(plat::load<plat::FatDirEntry>(&b[at]).name, name11, 11) == 0) return at;
    }
    ADD_FAILURE() << "no entry " << name11;
    return dir;
}

uint16_t first_cluster(const Bytes& b, size_t entry) { return plat::load<plat::FatDirEntry>(&b[entry]).cluster_low; }

void add_full_directory(const std::string& image, const TempDir& tmp) {
    run_tool("mmd -i " + shell_quoted(image) + " ::/FULL");
    std::string files;
    // With "." and ".." the 14 files make 16 entries of 32 bytes, which fill a cluster of 512
    // bytes exactly and leave no free slot to mark the end. The short names need no long-name
    // entries, and empty files take no clusters.
    for (int i = 0; i < 14; ++i) {
        const std::string f = tmp / ("N" + std::to_string(i) + ".DAT");
        write_bytes(f, {});
        files += " " + shell_quoted(f);
    }
    run_tool("mcopy -i " + shell_quoted(image) + files + " ::/FULL");
}

}  // namespace zt
