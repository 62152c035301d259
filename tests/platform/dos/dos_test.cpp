#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "dos/dos.h"
#include "support/temp_dir.h"

using namespace plat;

namespace {
std::vector<std::string> words(const Args& a) {
    std::vector<std::string> w;
    for (int i = 1; i <= a.arg_count(); ++i) w.push_back(a.arg_word(i));
    return w;
}
}  // namespace

TEST(Args, TheTailSplitsAtEveryByteUpToSpace) {
    using W = std::vector<std::string>;
    struct Case { std::string tail; W want; };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {" /S  C: ", {"/S", "C:"}},
        {"a\tb\nc\rd\x0c" "e", {"a", "b", "c", "d", "e"}},
        {std::string("a\0b", 3), {"a", "b"}},
        {"a\x01" "b\x1f" "c", {"a", "b", "c"}},
        {"x\x21y", {"x!y"}},                              // 0x21 is no separator
        {"\x7f\x80\xff \xb0", {"\x7f\x80\xff", "\xb0"}},   // nor are bytes above 0x7E
    };
    for (const Case& c : cases) {
        Args a(c.tail);
        EXPECT_EQ(words(a), c.want) << '"' << c.tail << '"';
        EXPECT_EQ(a.arg_word(0), "");
        EXPECT_EQ(a.arg_word(a.arg_count() + 1), "");
    }
}

TEST(Args, ProgramArgumentsJoinIntoOneTail) {
    char prog[] = "zorvi", w1[] = "/s c:", w2[] = "\tx";
    char* argv[] = {prog, w1, w2, nullptr};
    Args a(3, argv);
    EXPECT_EQ(a.tail(), " /s c: \tx");
    EXPECT_EQ(words(a), (std::vector<std::string>{"/s", "c:", "x"}));
}

TEST(SplitPath, DirectoryNameAndExtensionEachCutToCapacity) {
    struct Case { std::string path, dir, name, ext; };
    const Case cases[] = {
        {"C:\\DOS\\TAVRIN.EXE", "C:\\DOS\\", "TAVRIN", ".EXE"},
        {"TAVRIN", "", "TAVRIN", ""},
        {"A:FILE.TXT", "A:", "FILE", ".TXT"},
        {"C:\\DIR.X\\NAME", "C:\\DIR.X\\", "NAME", ""},
        {"/usr/local/bin/tavrin", "/usr/local/bin/", "tavrin", ""},
        {"ARCHIVE.TAR.GZ", "", "ARCHIVE", ".TAR"},
        {"VERYLONGNAME.HTML", "", "VERYLONG", ".HTM"},
        {".PROFILE", "", "", ".PRO"},
        {"C:\\", "C:\\", "", ""},
        {"\\" + std::string(70, 'D') + "\\F.X", "\\" + std::string(66, 'D'), "F", ".X"},
    };
    for (const Case& c : cases) {
        std::string dir = "junk", name = "junk", ext = "junk";
        split_path(c.path, dir, name, ext);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

class DirSearch : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto n : {"a.txt", "ab.txt", "abc.doc", "noext", ".hid", "sub/x/y"}) t.file(n, "12345");
        ASSERT_EQ(::mkfifo((t / "sys").c_str(), 0644), 0);
        DriveTable drives;
        drives.map('C', t.path().string());
        dos = std::make_unique<Dos>(std::move(drives), Clock::fixed(0));
    }

    std::set<std::string> search(const std::string& pattern, uint8_t mask, int* first_result = nullptr) {
        std::set<std::string> got;
        SearchRec rec;
        dos->find_first(pattern, mask, rec);
        if (first_result) *first_result = dos->dir_result;
        while (dos->dir_result == 0) {
            EXPECT_TRUE(got.insert(rec.name).second) << rec.name << " twice";
            dos->find_next(rec);
        }
        EXPECT_EQ(rec.listing, nullptr) << "search state kept after the end";
        return got;
    }

    zt::TempDir t;
    std::unique_ptr<Dos> dos;
};

TEST_F(DirSearch, PatternAndMaskChooseTheEntries) {
    using S = std::set<std::string>;
    const S plain = {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT"};
    struct Case { std::string pattern; uint8_t mask; S want; };
    const Case cases[] = {
        {"C:\\*.*", 0, plain},
        {"C:\\*.*", kReadOnly | kArchive, plain},
        {"C:\\*.*", kHidden, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "HID~1"}},
        {"C:\\*.*", kSystem, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "SYS"}},
        {"C:\\*.*", kDirectory, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "SUB"}},
        {"C:\\*.*", kAnyFile, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "HID~1", "SYS", "SUB"}},
        {"C:\\*.*", kVolumeId, plain},   // a host directory has no label
        {"C:\\*.TXT", kAnyFile, {"A.TXT", "AB.TXT"}},
        {"C:\\?.TXT", 0, {"A.TXT"}},
        {"C:\\A?.*", 0, {"A.TXT", "AB.TXT"}},
        {"C:\\A??.D?C", 0, {"ABC.DOC"}},
        {"C:\\*.", kAnyFile, {"NOEXT", "HID~1", "SYS", "SUB"}},
        {"C:\\N*", 0, {"NOEXT"}},
        {"c:\\ab.txt", 0, {"AB.TXT"}},
        {"C:\\SUB\\*.*", kAnyFile, {".", "..", "X"}},
        {"C:\\SUB\\*.*", 0, {}},
        {"c:\\sub\\x\\*.*", 0, {"Y"}},
        {"C:\\SUB\\X\\..\\*.*", kDirectory, {".", "..", "X"}},
    };
    for (const Case& c : cases) EXPECT_EQ(search(c.pattern, c.mask), c.want) << c.pattern << " mask " << int(c.mask);
}

TEST_F(DirSearch, ResultCodes) {
    struct Case { std::string pattern; int result; };
    const Case cases[] = {
        {"C:\\*.*", 0},       {"C:\\NOMATCH.*", 18}, {"C:\\SUB\\X\\Y\\*.*", 3},
        {"C:\\NOPE\\*.*", 3}, {"Q:\\*.*", 3},        {"C:*.*", 3},
        {"C*.*", 3},          {"C:", 3},             {"", 3},
    };
    for (const Case& c : cases) {
        int first = -1;
        search(c.pattern, kAnyFile, &first);
        EXPECT_EQ(first, c.result) << c.pattern;
    }
}

TEST_F(DirSearch, TheRecordCarriesTheEntrysDetails) {
    SearchRec rec;
    dos->find_first("C:\\ABC.DOC", 0, rec);
    ASSERT_EQ(dos->dir_result, 0);
    EXPECT_EQ(rec.name, "ABC.DOC");
    EXPECT_EQ(rec.attr, kArchive);
    EXPECT_EQ(rec.size, 5);
    EXPECT_NE(rec.time, 0u);
    dos->find_next(rec);
    EXPECT_EQ(dos->dir_result, 18);
    dos->find_next(rec);   // past the end stays at the end
    EXPECT_EQ(dos->dir_result, 18);
}

TEST_F(DirSearch, DriveSizeAndFreeSpace) {
    EXPECT_GT(dos->drive_size(3), 0);
    EXPECT_GE(dos->drive_free(3), 0);
    for (int drive : {0, 1, 4, 26, 27}) {
        EXPECT_EQ(dos->drive_size(drive), -1) << drive;
        EXPECT_EQ(dos->drive_free(drive), -1) << drive;
    }
}
