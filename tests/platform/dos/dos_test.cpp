/*
 * Maps a freshly built host directory as drive C and checks what DOS-style searches report about
 * it. The fixture makes the tree and hands the drive table to a Dos; its search helper runs one
 * find_first, then repeats find_next on the same record while entries are found, gathering the
 * names in a set. The order of the entries therefore plays no part in the comparisons. Other tests
 * look at the first result code, at one record's fields and at the size calls for drives with and
 * without a volume.
 */
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "dos/dos.h"
#include "support/temp_dir.h"

using namespace plat;

class DirSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file holds five bytes, the size a later test expects, and the path sub/x/y also
        // brings two nested directories into being.
        for (auto n : {"a.txt", "ab.txt", "abc.doc", "noext", ".hid", "sub/x/y"}) t.file(n, "12345");
        // A fifo is neither a plain file nor a directory; it is listed, as SYS, when the mask has
        // kSystem.
        ASSERT_EQ(::mkfifo((t / "sys").c_str(), 0644), 0);
        DriveTable drives;
        drives.map('C', t.path().string());
        dos = std::make_unique<Dos>(std::move(drives), Clock::fixed(0));
    }

    std::set<std::string> search(const std::string& directory, uint8_t mask, SearchResult* first = nullptr) {
        std::set<std::string> got;
        SearchRec rec;
        SearchResult result = dos->find_first(directory, mask, rec);
        if (first) *first = result;
        for (; result == SearchResult::found; result = dos->find_next(rec))
            EXPECT_TRUE(got.insert(rec.name).second) << rec.name << " twice";
        // This also covers a search that fails at once: after any result but found, the record
        // must hold no listing.
        EXPECT_EQ(rec.listing, nullptr) << "search state kept after the end";
        return got;
    }

    zt::TempDir t;
    std::unique_ptr<Dos> dos;
};

TEST_F(DirSearch, TheMaskChoosesTheEntries) {
    using S = std::set<std::string>;
    const S plain = {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT"};
    struct Case { std::string directory; uint8_t mask; S want; };
    const Case cases[] = {
        {"C:\\", 0, plain},
        {"C:\\", kReadOnly | kArchive, plain},
        {"C:\\", kHidden, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "HID~1"}},
        {"C:\\", kSystem, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "SYS"}},
        {"C:\\", kDirectory, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "SUB"}},
        {"C:\\", kAnyFile, {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "HID~1", "SYS", "SUB"}},
        {"C:\\", kVolumeId, plain},   // a host directory has no label
        {"C:\\SUB\\", kAnyFile, {".", "..", "X"}},
        {"C:\\SUB\\", 0, {}},
        {"c:\\sub\\x\\", 0, {"Y"}},
        {"C:\\SUB\\X\\..\\", kDirectory, {".", "..", "X"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(c.directory, c.mask), c.want) << c.directory << " mask " << int(c.mask);
}

TEST_F(DirSearch, ResultCodes) {
    struct Case { std::string directory; uint8_t mask; SearchResult result; };
    const Case cases[] = {
        {"C:\\", kAnyFile, SearchResult::found},
        {"C:\\SUB\\", 0, SearchResult::no_more_files},   // only directories there
        {"C:\\SUB\\X\\Y\\", kAnyFile, SearchResult::path_not_found},   // a file
        {"C:\\NOPE\\", kAnyFile, SearchResult::path_not_found},
        {"C:\\SUB", kAnyFile, SearchResult::path_not_found},   // no closing backslash
        {"Q:\\", kAnyFile, SearchResult::path_not_found},
        {"C:", kAnyFile, SearchResult::path_not_found},
        {"C:SUB\\", kAnyFile, SearchResult::path_not_found},
        {"C\\", kAnyFile, SearchResult::path_not_found},
        {"", kAnyFile, SearchResult::path_not_found},
    };
    for (const Case& c : cases) {
        SearchResult first = SearchResult::found;
        search(c.directory, c.mask, &first);
        EXPECT_EQ(first, c.result) << c.directory;
    }
}

TEST_F(DirSearch, TheRecordCarriesTheEntrysDetails) {
    SearchRec rec;
    ASSERT_EQ(dos->find_first("C:\\SUB\\X\\", 0, rec), SearchResult::found);
    EXPECT_EQ(rec.name, "Y");
    EXPECT_EQ(rec.attr, kArchive);
    EXPECT_EQ(rec.size, 5);
    EXPECT_NE(rec.time, 0u);
    EXPECT_EQ(dos->find_next(rec), SearchResult::no_more_files);
    EXPECT_EQ(dos->find_next(rec), SearchResult::no_more_files) << "past the end stays at the end";
}

TEST_F(DirSearch, DriveSizeAndFreeSpace) {
    EXPECT_GT(dos->drive_size(3), 0);
    EXPECT_GE(dos->drive_free(3), 0);
    // Only C, drive 3, is mapped. Drives 1, 4 and 26 are letters without a volume, while 0 and 27
    // lie just outside the range of letters.
    for (int drive : {0, 1, 4, 26, 27}) {
        EXPECT_EQ(dos->drive_size(drive), -1) << drive;
        EXPECT_EQ(dos->drive_free(drive), -1) << drive;
    }
}
