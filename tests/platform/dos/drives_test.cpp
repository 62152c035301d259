/*
 * Checks how drive letters come to have volumes, from DOSDRIVE_ variables in an environment block
 * or from direct calls to map and mount. Env builds such a block, the table is made from it, and
 * volume then gives the drive's volume or null. Problems go to a stream set on the table after it
 * is made, so the tests can compare the exact message text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "dos/drives.h"
#include "support/temp_dir.h"

using namespace plat;

namespace {
// The pointers lead into the strings in vars, so those must not be changed or moved once the
// constructor has run. The closing null ends the block as in a real environ.
struct Env {
    std::vector<std::string> vars;
    std::vector<char*> ptrs;
    explicit Env(std::vector<std::string> v) : vars(std::move(v)) {
        for (auto& s : vars) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    char** envp() { return ptrs.data(); }
};

bool lists(Volume* v, const std::string& name) {
    auto l = v ? v->list("\\", Detail::names) : nullptr;
    DirEntry e;
    while (l && l->next(e))
        if (e.name == name) return true;
    return false;
}
}  // namespace

TEST(DriveTable, UnusableMappingsSayWhyOnceAndTheDriveDoesNotExist) {
    zt::TempDir t;
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
    struct Case { std::string var; int drive; std::string why; };
    const Case cases[] = {
        {"DOSDRIVE_A=" + (t / "missing").string(), 1, "No such file or directory"},
        {"DOSDRIVE_B=", 2, "the path is empty"},
        {"DOSDRIVE_D=" + (t / "fifo").string(), 4, "neither a directory nor a disk image"},
    };
    for (const Case& c : cases) {
        Env env({c.var});
        DriveTable table = DriveTable::from_environment(env.envp());
        std::ostringstream err;
        table.set_error_stream(&err);
        EXPECT_EQ(table.volume(c.drive), nullptr) << c.var;
        // The second lookup must fail as the first did but add no text, since the comparison below
        // expects the message once.
        EXPECT_EQ(table.volume(c.drive), nullptr) << c.var;
        std::string letter(1, static_cast<char>('A' + c.drive - 1));
        EXPECT_EQ(err.str(), c.var + ": " + c.why + "; drive " + letter + ": does not exist\n");
    }
}

TEST(DriveTable, WhichLettersExist) {
    zt::TempDir t;
    t.file("marker");
    const std::string dir = t.path().string();
    Env env({"PATH=/bin", "DOSDRIVE_E=" + dir, "dosdrive_f=" + dir, "DOSDRIVE_GX=" + dir, "DOSDRIVE_=" + dir});
    DriveTable table = DriveTable::from_environment(env.envp());
    std::ostringstream err;
    table.set_error_stream(&err);
    EXPECT_TRUE(lists(table.volume(5), "MARKER"));
    EXPECT_TRUE(lists(table.volume(3), "ETC")) << "C stands for the host's root";
    // Drives 6 and 7 show that a lower-case name and a name with two letters, GX, map nothing.
    for (int drive : {0, 1, 6, 7, 26, 27}) EXPECT_EQ(table.volume(drive), nullptr) << drive;
    EXPECT_EQ(err.str(), "") << "a letter never mapped is no problem to report";

    // An explicit mapping of C takes the place of the host's root, so the marker file appears
    // there.
    Env with_c({"DOSDRIVE_C=" + dir});
    DriveTable mine = DriveTable::from_environment(with_c.envp());
    EXPECT_TRUE(lists(mine.volume(3), "MARKER"));
}

TEST(DriveTable, LettersOutsideAToZAreRefusedAndChangeNothing) {
    zt::TempDir t;
    DriveTable table;
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', and 0xC1 is 'A' with the top bit set,
    // negative where char is signed.
    for (char letter : {'@', '[', 'a', 'z', '\0', '1', static_cast<char>(0xC1)}) {
        EXPECT_FALSE(table.map(letter, t.path().string())) << int(letter);
        EXPECT_FALSE(table.mount(letter, nullptr)) << int(letter);
    }
    for (int drive = 1; drive <= 26; ++drive) EXPECT_FALSE(table.mapped(drive)) << drive;

    // The edges of the range are drives.
    EXPECT_TRUE(table.map('A', t.path().string()));
    EXPECT_TRUE(table.mount('Z', nullptr));
    EXPECT_TRUE(table.mapped(1));
    EXPECT_TRUE(table.mapped(26));
}
