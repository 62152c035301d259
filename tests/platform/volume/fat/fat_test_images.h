// What the FAT reader's tests share: real images made by mkfs.fat and
// mtools, what mtools says about them, what the reader delivers, and the
// means to damage an image field by field through the format's own layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/volume/stored_records.h"
#include "support/run_command.h"   // shell_quoted
#include "support/temp_dir.h"
#include "volume/volume.h"

namespace zt {

// ---- tools and files -------------------------------------------------------

// The program's path, looking in the system directories too (mkfs.fat lives
// there and may be off a user's PATH); empty when there is none.
std::string find_program(const std::string& name);

// The tools the images are made with that cannot be found, for a message.
std::string missing_fat_tools();

#define REQUIRE_FAT_TOOLS()                                                                    \
    do {                                                                                       \
        static const std::string missing = zt::missing_fat_tools();                            \
        if (!missing.empty()) GTEST_SKIP() << "needs dosfstools and mtools: " << missing;      \
    } while (0)

// Runs a shell command; its standard output, and a test failure when it fails.
std::string run_tool(const std::string& cmd);

// Last modification, to nanoseconds.
std::pair<time_t, long> modified(const std::string& path);

// ---- what the reader delivers ----------------------------------------------

using Tree = std::map<std::string, std::vector<plat::DirEntry>>;   // DOS path -> entries

// Every directory the mapper would reach, breadth first.
Tree list_all(plat::Volume& vol);
std::string label_of(const Tree& tree);
const plat::DirEntry* find_entry(const Tree& tree, const std::string& dir, const std::string& name);
size_t count_entries(plat::Volume& vol, const char* dir);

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

// Parses `mdir -/ -a`.
Mdir parse_mdir(const std::string& text);

// A packed stamp as mdir shows it: "YYYY-MM-DD H:MM".
std::string stamp_text(uint32_t stamp);

// Expects `vol` to deliver what `mdir -/ -a` lists for `target` (an image,
// or image@@offset): every directory, entry for entry in directory order,
// the label and the free space.
void expect_mdir_listing(plat::Volume& vol, const std::string& target);

// ---- building images ---------------------------------------------------------

struct ImageRecipe {
    const char* what;
    const char* mkfs_args;   // format options, label included
    unsigned kib;            // volume size
    unsigned part_sector;    // nonzero: MBR-partitioned disk with the volume here
    bool many_files;         // a directory that spans several clusters
    unsigned filler_mib;     // a file this big, then directory HIGH after it
};

// The test images: each is built once per run and never changed; tests that
// damage one work on a copy. Image 0 is the 1440K floppy described below.
extern const ImageRecipe kRecipes[4];
const std::string& built_image(size_t recipe);
// What mtools takes for the image's volume (the partition of an MBR disk).
std::string mdir_target(const std::string& image, const ImageRecipe& recipe);
std::string copy_of(const std::string& image, const TempDir& tmp);

// One primary partition in the MBR of `image`, written in place with the
// boot signature.
void write_partition_table(const std::string& image, uint32_t start, uint32_t sectors, uint8_t type);

// ---- the floppy the damage tests take apart --------------------------------------

// Where the 1440K floppy of image 0 keeps its parts: 512-byte sectors and
// clusters, two FATs of 9 sectors from sector 1, the root directory (224
// entries) at sector 19, cluster 2 at sector 33. check_floppy_layout() holds
// the image to them.
constexpr size_t kFloppySector = 512;
constexpr size_t kFloppyFatAt = 1 * kFloppySector;
constexpr size_t kFloppyFatBytes = 9 * kFloppySector;
constexpr size_t kFloppyRootAt = 19 * kFloppySector;
constexpr size_t kFloppyRootEntries = 224;
constexpr size_t kFloppyDataAt = 33 * kFloppySector;
constexpr uint32_t kFloppyLastCluster = 2848;
void check_floppy_layout(const Bytes& image);

size_t cluster_at(uint32_t cluster);
// Sets FAT entry n of the floppy, in both FATs.
void set_fat12(Bytes& b, uint32_t n, uint16_t value);
// Byte offset of the entry named `name11` (11 bytes, padded) among `slots`
// entries of the directory at byte `dir`.
size_t entry_at(const Bytes& b, size_t dir, size_t slots, const char* name11);
uint16_t first_cluster(const Bytes& b, size_t entry);

// A subdirectory FULL whose one cluster holds "." and ".." and 14 files, so
// that no end mark stops a listing before the chain does.
void add_full_directory(const std::string& image, const TempDir& tmp);

}  // namespace zt
