// Report order of both tables, and the sort's progress counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "harness.h"
#include "progress.h"
#include "sort.h"
#include "text.h"

using namespace zt;

namespace {
// A table to sort and a counter in column 68 of row 7.
struct Fixture {
    plat::Console con;
    // Members are built in the order declared, so the console must stay above the counter that is
    // bound to it.
    zorvi::Progress progress{con, 68, 7};
    zorvi::DirTable directories;
    zorvi::FileTable entries;
};

// Slots count from 1, hence the loop up to and including count(). Each call also checks the
// counter, so a test that only compares order still covers the progress display.
std::vector<std::string> sorted_dirs(const std::vector<std::string>& paths) {
    Fixture f;
    for (const auto& p : paths) f.directories.add(p);
    zorvi::sort_directories(f.directories, f.progress);
    std::vector<std::string> out;
    for (int64_t i = 1; i <= f.directories.count(); ++i) out.emplace_back(f.directories[i]);
    // The counter ends on the count, with no stale digits behind it.
    std::string shown = f.con.row_text(7).substr(67);
    // Column 68 counts from 1, so the field starts at index 67 of the row text.
    EXPECT_EQ(shown.substr(0, shown.find(' ')), std::to_string(paths.size()));
    return out;
}
}  // namespace

TEST(Sort, DirectoriesSortByPaddedBytesWithTheBackslashAsACharacter) {
    EXPECT_EQ(sorted_dirs({"D:\\", "D:\\A\\", "D:\\A\\X\\", "D:\\AB\\", "D:\\A_B\\"}),
              (std::vector<std::string>{"D:\\", "D:\\AB\\", "D:\\A\\", "D:\\A\\X\\", "D:\\A_B\\"}));
    EXPECT_EQ(sorted_dirs({"D:\\", "D:\\A_B\\", "D:\\A\\X\\", "D:\\AB\\", "D:\\A\\"}),
              (std::vector<std::string>{"D:\\", "D:\\AB\\", "D:\\A\\", "D:\\A\\X\\", "D:\\A_B\\"}));
}

TEST(Sort, PathsLongerThanThePaddedWidthStillSortAfterTheirParent) {
    // The parent has 74 characters and the sibling 73, and both begin with the same 68, so a key
    // cut at 68 would tie them. They first differ at index 72, where the parent's 'P' (0x50) is
    // below the sibling's backslash (0x5C).
    std::string parent = "C:\\" + std::string(70, 'P') + "\\";
    std::string child = parent + "Q\\";
    std::string sibling = "C:\\" + std::string(69, 'P') + "\\";
    EXPECT_EQ(sorted_dirs({"C:\\", child, parent, sibling}),
              (std::vector<std::string>{"C:\\", parent, child, sibling}));
    EXPECT_LT(zorvi::compare_padded_paths("C:\\A\\", "C:\\A\\B\\"), 0);
    EXPECT_EQ(zorvi::compare_padded_paths("C:\\A\\", "C:\\A\\"), 0);
}

// The comparison against the plain definition: both padded to 68 with
// spaces, then their bytes, the longer padded form last when one begins the
// other. Host names may hold spaces, control bytes and bytes above 0x7F.
TEST(Sort, PaddedPathComparisonFollowsThePaddedBytes) {
    const std::string p68 = "C:\\" + std::string(64, 'P') + "\\";   // exactly the width
    // The cases gather around the padding. A trailing \x01 sorts before the bare path, whose pad
    // byte is 0x20; one trailing space compares equal to it; 70 spaces make 75 characters, longer
    // than the pad, and so sort after it.
    const std::string cases[] = {
        "C:\\", "C:\\A\\", "C:\\A \\", "C:\\A\\ ", "C:\\A\\\\", "C:\\A\\\x01", "C:\\A\\\x1f\\",
        "C:\\A\\\xe9\\", "C:\\A\\B\\", "C:\\AB\\", "C:\\A\\" + std::string(70, ' '), "C:\\A\\" + std::string(62, ' ') + "x",
        "C:\\A\\" + std::string(63, ' ') + "\x01", p68, p68 + " ", p68 + "\x01", p68 + "Q\\", p68.substr(0, 67),
    };
    auto reference = [](const std::string& a, const std::string& b) {
        std::string pa = a, pb = b;
        // The larger of the two sizes pads short paths but never cuts long ones.
        pa.resize(std::max<size_t>(a.size(), 68), ' ');
        pb.resize(std::max<size_t>(b.size(), 68), ' ');
        const int c = pa.compare(0, std::string::npos, pb);   // char_traits<char> compares as unsigned
        // The results are compared for equality, so the function under test must return exactly
        // -1, 0 or 1, not just the right sign.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    // Both (a, b) and (b, a) are tried, and each path against itself.
    for (const std::string& a : cases)
        for (const std::string& b : cases)
            EXPECT_EQ(zorvi::compare_padded_paths(a, b), reference(a, b)) << '"' << a << "\" vs \"" << b << '"';
}

TEST(Sort, ManyDirectoriesInAnyStartingOrderComeOutInKeyOrder) {
    std::vector<std::string> paths{"E:\\"};
    for (int i = 0; i < 5000; ++i) paths.push_back("E:\\D" + std::to_string(i) + "\\");
    std::vector<std::string> want = paths;
    std::sort(want.begin() + 1, want.end());   // no spaces inside: plain byte order
    // Stopping one short of rend() leaves out the root, which the next line puts back in front.
    std::vector<std::string> reversed(paths.rbegin(), paths.rend() - 1);
    reversed.insert(reversed.begin(), "E:\\");
    std::vector<std::string> shuffled = paths;
    std::shuffle(shuffled.begin() + 1, shuffled.end(), std::mt19937(7));
    for (const auto& input : {want, reversed, shuffled}) EXPECT_EQ(sorted_dirs(input), want);
}

// Directory numbers compare as numbers: 2 before 10 and 9999 before 10000, which text order would
// reverse.
TEST(Sort, EntriesSortByDirectoryNumberThenNameBytes) {
    Fixture f;
    struct In { uint32_t dir; const char* name; };
    // Names that differ only past their eighth byte, and bytes above 0x7F,
    // which order after every ASCII byte.
    const In in[] = {{10, "A.TXT"}, {2, "AB.TXT"}, {2, "A.TXT"}, {2, "A-B.TXT"}, {1, "Z"}, {10000, "B"}, {9999, "C"},
                     {3, "\x9a"}, {3, "NAME0001.DA\x9a"}, {3, "NAME0001.DAT"}, {3, "NAME0001.DA"}, {3, "NAME0001.D\x81T"}};
    constexpr int64_t count = sizeof in / sizeof in[0];
    for (const In& e : in) {
        zorvi::EntryRecord r{};
        r.directory_slot = e.dir;
        // Padding to 12 gives the memcpy below its full 12 bytes even for a name as short as "Z".
        std::string padded = zorvi::fit_to_width(e.name, 12);
        std::memcpy(r.padded_name, padded.data(), 12);
        f.entries.add(r);
    }
    zorvi::sort_entries(f.entries, f.progress);
    std::vector<std::string> got;
    for (int64_t i = 1; i <= count; ++i) {
        std::string name(f.entries[i].name());
        // For a name of spaces only, npos + 1 wraps to 0 and the whole name is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        got.push_back(std::to_string(f.entries[i].directory_slot) + " " + name);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1 Z", "2 A-B.TXT", "2 A.TXT", "2 AB.TXT", "3 NAME0001.DA", "3 NAME0001.DAT",
                                             "3 NAME0001.DA\x9a", "3 NAME0001.D\x81T", "3 \x9a", "10 A.TXT", "9999 C",
                                             "10000 B"}));
}

TEST(Sort, PhasesShowNothingAfterTheLabelWhenThereIsNothingToSort) {
    Harness h;
    h.drives.mount('C', std::make_unique<MemVolume>());
    auto r = h.run("C");
    ASSERT_EQ(r->code, 0);
    // Two 28-character labels and the gap of 11 take 67 columns, so the sort's counter field
    // begins at column 68.
    EXPECT_EQ(r->con.row_text(7), std::string("Extracting Subdirectories:  ") + std::string(11, ' ') +
                                      "Sorting Subdirectories   :  " + std::string(13, ' '));
    EXPECT_EQ(r->con.row_text(9), std::string("Extracting All The Files :  ") + std::string(11, ' ') +
                                      "Sorting All The Files    :  " + std::string(13, ' '));
    EXPECT_EQ(r->con.row_text(11), std::string("Generating Disk Map      :  ") + std::string(52, ' '));
}

namespace {
// Remembers every different picture of the counter field (row 7, from
// column 68) the screen goes through.
struct CounterFilm : plat::Display {
    std::vector<std::string> frames;
    void changed(const plat::Console& con) override {
        std::string f = con.row_text(7).substr(67);
        // Repeats are dropped, so the film does not depend on how often the console reports an
        // unchanged field.
        if (frames.empty() || frames.back() != f) frames.push_back(f);
    }
    void flush(const plat::Console& con) override { changed(con); }
};

// The recursive quicksort, written out plainly over padded keys: the ranges
// it enters, in order, and the order it leaves.
void reference_sort(std::vector<std::string>& k, int64_t L, int64_t R, std::vector<int64_t>& shown) {
    // Recorded before partitioning, so a range is listed ahead of the ranges inside it.
    shown.push_back(L);
    int64_t i = L, j = R;
    // A copy, because the swaps below may move the pivot's slot.
    const std::string pivot = k[static_cast<size_t>((L + R) / 2)];
    do {
        while (k[static_cast<size_t>(i)] < pivot) ++i;
        while (pivot < k[static_cast<size_t>(j)]) --j;
        // Equality counts too: when both indexes meet, the swap does nothing but the steps move
        // them past each other and end the loop.
        if (i <= j) {
            std::swap(k[static_cast<size_t>(i)], k[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (L < j) reference_sort(k, L, j, shown);
    // The test is L < R, not i < R, so a right part of one element is entered as well. With L=1,
    // R=2 the second call is (2, 2), and in general the last number shown is the count.
    if (L < R) reference_sort(k, i, R, shown);
}
}  // namespace

TEST(Sort, ShowsTheSameRangesInTheSameOrderAsTheRecursiveForm) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int n = 2 + static_cast<int>(rng() % 300);
        std::vector<std::string> paths{"Z:\\"};
        // The running number makes each path unique, so no two keys tie.
        for (int i = 1; i < n; ++i) paths.push_back("Z:\\" + std::to_string(rng() % 100000) + "_" + std::to_string(i) + "\\");
        if (round % 4 == 1) std::sort(paths.begin() + 1, paths.end());
        // Sorting through reverse iterators leaves the paths in descending order with the root
        // still first. Rounds 0 and 3 of each four keep the random order.
        if (round % 4 == 2) std::sort(paths.rbegin(), paths.rend() - 1);

        std::vector<std::string> keys{""};   // slot 0 unused
        for (const auto& p : paths) keys.push_back(zorvi::fit_to_width(p, 68));
        std::vector<int64_t> shown;
        reference_sort(keys, 1, n, shown);
        // The pictures of the field after each range's count, written whole.
        plat::Console ref_con;
        CounterFilm ref;
        // These left edges never decrease, so a shorter number never follows a longer one and
        // plain overwriting leaves no old digits.
        for (int64_t L : shown) {
            ref_con.go_to(68, 7);
            ref_con.write(std::to_string(L));
            ref.changed(ref_con);
        }

        Fixture f;
        CounterFilm real;
        f.con.attach(&real);
        for (const auto& p : paths) f.directories.add(p);
        zorvi::sort_directories(f.directories, f.progress);
        EXPECT_EQ(real.frames, ref.frames);
        for (int64_t i = 1; i <= n; ++i)
            EXPECT_EQ(zorvi::fit_to_width(f.directories[i], 68), keys[static_cast<size_t>(i)]);
    }
}
