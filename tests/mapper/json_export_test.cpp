// The export written in-process from volumes that say exactly what the
// test wants: its structure and fields, its failures and exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>

#include "json_export.h"
#include "json_tree.h"
#include "harness.h"
#include "core/ctrl_break.h"

using namespace zt;

namespace {
// What a volume was asked; it outlives the volume, which the run's drive
// table owns.
struct Asked {
    // One pair per call of list, in call order, including calls that returned no listing.
    std::vector<std::pair<std::string, plat::Detail>> listings;
    size_t read_ahead_window = 0;
};

// A volume whose listings deliver every field of Detail::all as the test
// sets them, and that records what it was asked.
class DetailVolume : public plat::Volume {
public:
    std::map<std::string, std::vector<plat::DirEntry>> dirs{{"\\", {}}};
    // Two ways to fail: an unlistable directory gives no listing at all, while an incomplete one
    // delivers its entries and then says through read_in_full that some are missing.
    std::set<std::string> unlistable, incomplete;
    // A test copies this pointer before it moves the volume away; afterwards it is the way left to
    // see the calls.
    std::shared_ptr<Asked> asked = std::make_shared<Asked>();
    // Runs at the start of each listing, before the directory is looked up, so a test can act at a
    // chosen point of the walk.
    std::function<void(const std::string&)> on_list;

    // Returns the stored entry so that a test can set further fields. The reference points into a
    // vector: set them before the next add to the same directory, which may move the entries.
    plat::DirEntry& add(const std::string& dir, const std::string& name, uint8_t attr, int64_t size = 0,
                        uint32_t time = 0) {
        dirs[dir].push_back(plat::DirEntry{name, attr, time, size});
        // Gives the new directory an empty list of its own; without it, listing the directory
        // would fail instead of finding nothing.
        if (attr & plat::kDirectory) dirs[dir + name + "\\"];
        return dirs[dir].back();
    }

    int64_t total_bytes() override { return 1457664; }
    int64_t free_bytes() override { return 1024; }
    void read_ahead_depth_first(size_t window) override { asked->read_ahead_window = window; }
    std::unique_ptr<plat::Listing> list(std::string_view dir, plat::Detail detail) override {
        const std::string path(dir);
        asked->listings.emplace_back(path, detail);
        if (on_list) on_list(path);
        auto it = dirs.find(path);
        if (it == dirs.end() || unlistable.count(path)) return nullptr;
        struct L : plat::Listing {
            std::vector<plat::DirEntry> v;
            size_t i = 0;
            bool full = true;
            bool next(plat::DirEntry& e) override {
                if (i >= v.size()) return false;
                e = v[i++];
                return true;
            }
            bool read_in_full() const override { return full; }
        };
        auto l = std::make_unique<L>();
        // Directories below the root deliver the dot entries, as on a FAT disk; the expected
        // exports hold none, so the exporter has to drop them.
        if (path != "\\") {
            l->v.push_back({".", plat::kDirectory, 0, 0});
            l->v.push_back({"..", plat::kDirectory, 0, 0});
        }
        l->v.insert(l->v.end(), it->second.begin(), it->second.end());
        l->full = !incomplete.count(path);
        return l;
    }
};

struct Exported {
    int code = -1;
    std::string out, notes;
};

// One --json run with `vol` as drive A (none: no drive A) and `words` as
// its command line without --json.
Exported export_with(std::unique_ptr<plat::Volume> vol, const std::string& words, int out_fd = -1) {
    TempDir tmp;
    plat::DriveTable drives;
    std::ostringstream notes;
    // The drive table and the run write to the same stream, so notes holds the messages of both in
    // the order they came.
    drives.set_error_stream(&notes);
    if (vol) drives.mount('A', std::move(vol));
    const std::string out = (tmp / "out.json").string();
    plat::UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    zorvi::JsonRun run(drives, plat::Args(words));
    run.meta.progver = "9.9";
    run.meta.timestamp = 585756309;
    // With a descriptor from the caller the temporary file stays empty, and so does Exported::out;
    // such a test reads its output itself.
    run.out_fd = out_fd >= 0 ? out_fd : fd.get();
    run.errors = &notes;
    Exported e;
    e.code = zorvi::run_json_export(run);
    fd.reset();
    e.out = read_file(out);
    e.notes = notes.str();
    return e;
}
}  // namespace

TEST(JsonExport, WritesTheTreeDepthFirstWithEveryField) {
    auto vol = std::make_unique<DetailVolume>();
    DetailVolume& v = *vol;
    // An 11-character label arrives with a dot after the eighth, like a file name; the export
    // writes it without the dot, as WORKDISK01.
    v.add("\\", "WORKDISK.01", plat::kVolumeId);
    // No seconds are set here, so mtime comes from the packed stamp read as UTC: 14:05:08 on 24
    // July 1988 is 585756308.
    plat::DirEntry& readme = v.add("\\", "README.TXT", plat::kArchive, 1000, stamp(1988, 7, 24, 14, 5, 8));
    readme.allocated = 1024;
    plat::DirEntry& dos = v.add("\\", "DOS", plat::kDirectory, 0, stamp(1988, 1, 2));
    dos.long_name = "dos";
    dos.allocated = 512;
    // The stamp is zero but seconds is set, and mtime takes that value. The long name becomes
    // "name", the short one stays as "dosname".
    plat::DirEntry& lng = v.add("\\DOS\\", "LONGNA~1.TXT", plat::kArchive, 5);
    lng.long_name = "Long name.txt";
    lng.seconds = 600000000;
    lng.allocated = 512;
    // Without a time or an allocated size, the export leaves out mtime and dsize instead of
    // writing zeros.
    v.add("\\DOS\\", "SUB", plat::kDirectory);
    v.add("\\DOS\\SUB\\", "M\x9ALLER.DOC", plat::kArchive, 7).long_name = "caf\xE9";
    v.add("\\", "MNT", plat::kDirectory).other_mount = true;
    // This file could be listed, so its absence from the output proves that the walk stays out of
    // another mount.
    v.add("\\MNT\\", "NEVER.TXT", plat::kArchive, 1);
    v.add("\\", "LINK", plat::kSystem).special = true;
    v.add("\\", "BAD", plat::kDirectory);
    // A directory that cannot be read is marked read_error, and the run still ends with 0.
    v.unlistable.insert("\\BAD\\");
    v.add("\\", "PART", plat::kDirectory);
    v.add("\\PART\\", "A.TXT", plat::kArchive, 3);
    // The export keeps what a partial listing delivered and marks the directory read_error as
    // well.
    v.incomplete.insert("\\PART\\");
    // Copied before the move: the volume dies with the drive table inside export_with, and v then
    // refers to nothing.
    const std::shared_ptr<Asked> asked = v.asked;
    Exported e = export_with(std::move(vol), "A");
    EXPECT_EQ(e.code, 0) << e.notes;
    EXPECT_EQ(e.notes, "");
    // A directory is an array whose first element describes the directory itself. Entries follow
    // in delivery order, unsorted, unlike in the report.
    EXPECT_EQ(e.out,
              "[1,2,{\"progname\":\"zorvi\",\"progver\":\"9.9\",\"timestamp\":585756309,\"volume_label\":\"WORKDISK01\","
              "\"total_bytes\":1457664,\"free_bytes\":1024},\n"
              "[{\"name\":\"A:\\\\\"},\n"
              "{\"name\":\"README.TXT\",\"asize\":1000,\"dsize\":1024,\"mtime\":585756308,\"dosname\":\"README.TXT\"},\n"
              "[{\"name\":\"dos\",\"dsize\":512,\"mtime\":568080000,\"dosname\":\"DOS\"},\n"
              "{\"name\":\"Long name.txt\",\"asize\":5,\"dsize\":512,\"mtime\":600000000,\"dosname\":\"LONGNA~1.TXT\"},\n"
              "[{\"name\":\"SUB\",\"dosname\":\"SUB\"},\n"
              "{\"name\":\"caf\\u00e9\",\"asize\":7,\"dosname\":\"M\xC3\x9CLLER.DOC\"}]],\n"
              "[{\"name\":\"MNT\",\"excluded\":\"otherfs\",\"dosname\":\"MNT\"}],\n"
              "{\"name\":\"LINK\",\"notreg\":true,\"dosname\":\"LINK\"},\n"
              "[{\"name\":\"BAD\",\"read_error\":true,\"dosname\":\"BAD\"}],\n"
              "[{\"name\":\"PART\",\"read_error\":true,\"dosname\":\"PART\"},\n"
              "{\"name\":\"A.TXT\",\"asize\":3,\"dosname\":\"A.TXT\"}]]]\n");
    // Each directory listed once, on the way down, with every detail; the
    // mount point never.
    std::vector<std::string> order;
    for (const auto& [path, detail] : asked->listings) {
        EXPECT_EQ(detail, plat::Detail::all) << path;
        order.push_back(path);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"\\", "\\DOS\\", "\\DOS\\SUB\\", "\\BAD\\", "\\PART\\"}));
    EXPECT_EQ(asked->read_ahead_window, zorvi::kJsonReadAhead);
}

TEST(JsonExport, ADriveThatDoesNotExistIsAnUnreadableRoot) {
    struct Case { const char* words; const char* root; const char* note; };
    const Case cases[] = {
        {"Q", "Q:\\\\", "zorvi: drive Q: does not exist; set DOSDRIVE_Q=<directory or image> to map it\n"},
        {"q:\\dos", "Q:\\\\", "zorvi: drive Q: does not exist; set DOSDRIVE_Q=<directory or image> to map it\n"},
        {"1", "1:\\\\", "zorvi: drive 1: does not exist; drives are the letters A to Z, each set as "
                        "DOSDRIVE_<letter>=<directory or image>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        Exported e = export_with(nullptr, c.words);
        // The failure shows in the exit code, while the output is still a complete document: a
        // header without label and space figures, and a root marked read_error.
        EXPECT_EQ(e.code, 15);
        EXPECT_EQ(e.out, std::string("[1,2,{\"progname\":\"zorvi\",\"progver\":\"9.9\",\"timestamp\":585756309},\n"
                                     "[{\"name\":\"") + c.root + "\",\"read_error\":true}]]\n");
        EXPECT_EQ(e.notes, c.note);
        EXPECT_NO_THROW(read_export(e.out));
    }
}

TEST(JsonExport, TheCommandLine) {
    struct Case { const char* words; int code; bool exported; const char* note; };
    const Case cases[] = {
        {"", 1, false, "zorvi: --json needs a drive letter, as in: zorvi A --json\n"},
        {"/S /X", 1, false, "zorvi: --json needs a drive letter, as in: zorvi A --json\n"},
        {"a: /8 /X /F /H", 0, true, ""},   // the report's switches shape nothing here
        {"/Q A", 0, true, "zorvi: /Q: Q is no switch; the switches are /H /S /X /F /6 /8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        auto vol = std::make_unique<DetailVolume>();
        vol->add("\\", "A.TXT", plat::kArchive, 1);
        Exported e = export_with(std::move(vol), c.words);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.notes, c.note);
        if (c.exported) {
            EXPECT_EQ(read_export(e.out).root.children.count("A.TXT"), 1u);
        } else {
            // Without a drive the run stops before it writes the header.
            EXPECT_EQ(e.out, "");
        }
    }
    const char* argv[] = {"zorvi", "c:", "--json", "/S", "--jsonx"};
    EXPECT_TRUE(zorvi::asks_for_json(5, argv));
    // With a count of 2 the search ends at "c:", before --json.
    EXPECT_FALSE(zorvi::asks_for_json(2, argv));
    plat::Args rest = zorvi::words_besides_json(5, argv);
    // Just the exact word --json is dropped; c:, /S and --jsonx remain, numbered from 1.
    ASSERT_EQ(rest.arg_count(), 3);
    EXPECT_EQ(rest.arg_word(1), "c:");
    EXPECT_EQ(rest.arg_word(3), "--jsonx");
}

// A chain of directories deeper than any call stack would take.
TEST(JsonExport, DeepTreesAreWalkedWithoutRecursion) {
    struct Chain : plat::Volume {
        size_t depth = 0;
        int64_t total_bytes() override { return 0; }
        int64_t free_bytes() override { return 0; }
        std::unique_ptr<plat::Listing> list(std::string_view dir, plat::Detail) override {
            const size_t level = dir.size() / 2;   // "\" then "D\" per level
            struct L : plat::Listing {
                bool more;
                bool next(plat::DirEntry& e) override {
                    if (!more) return false;
                    more = false;
                    e = plat::DirEntry{"D", plat::kDirectory, 0, 0};
                    return true;
                }
            };
            auto l = std::make_unique<L>();
            // Level n has a path of 2n + 1 characters, so halving gives n: "\D\D\" is 5 long and
            // level 2. Levels below depth hold one directory, and the level at depth is empty and
            // ends the chain.
            l->more = level < depth;
            return l;
        }
    };
    auto vol = std::make_unique<Chain>();
    vol->depth = 200000;
    Exported e = export_with(std::move(vol), "A");
    ASSERT_EQ(e.code, 0);
    size_t open = 0, deepest = 0;
    for (char c : e.out) {
        // Counting brackets in the raw text works because no name in this export contains one.
        if (c == '[') deepest = std::max(deepest, ++open);
        if (c == ']') --open;
    }
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(deepest, 200000u + 2);   // the top array, the root, every level
}

TEST(JsonExport, StreamsAsTheWalkGoes) {
    auto vol = std::make_unique<DetailVolume>();
    for (int d = 0; d < 200; ++d) {
        const std::string dir = "D" + std::to_string(d);
        vol->add("\\", dir, plat::kDirectory);
        for (int f = 0; f < 100; ++f) vol->add("\\" + dir + "\\", "FILE" + std::to_string(f) + ".DAT", plat::kArchive, f);
    }
    TempDir tmp;
    const std::string out = (tmp / "out.json").string();
    plat::UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Stays 0 if the last directory is not listed, which fails the comparison at the end.
    off_t written_at_last_listing = 0;
    // Measures the output file from inside the walk. D199 was added last and is listed last, so by
    // then the entries of 199 directories should have gone out, apart from what is still buffered.
    vol->on_list = [&](const std::string& path) {
        struct stat st {};
        if (path == "\\D199\\" && ::fstat(fd.get(), &st) == 0) written_at_last_listing = st.st_size;
    };
    Exported e = export_with(std::move(vol), "A", fd.get());
    ASSERT_EQ(e.code, 0);
    fd.reset();
    const std::string whole = read_file(out);
    // 200 directories with 100 files each make 200 x 101 = 20200 items; the root is not counted.
    EXPECT_EQ(count_items(read_export(whole).root), 200u * 101);
    EXPECT_GT(written_at_last_listing, static_cast<off_t>(whole.size() * 9 / 10))
        << "what was listed before the last directory is out already";
}

// Failures end the run as the report's do, and leave nothing a reader takes
// for a whole tree.
TEST(JsonExport, FailuresLeaveAnOutputReadersReject) {
    auto big_volume = [] {
        auto vol = std::make_unique<DetailVolume>();
        for (int d = 0; d < 100; ++d) {
            const std::string dir = "D" + std::to_string(d);
            vol->add("\\", dir, plat::kDirectory);
            for (int f = 0; f < 100; ++f) vol->add("\\" + dir + "\\", "F" + std::to_string(f), plat::kArchive, 1);
        }
        return vol;
    };
    {
        SCOPED_TRACE("Ctrl-C part way");
        auto vol = big_volume();
        vol->on_list = [](const std::string& path) {
            // D60 is the 61st of 100 subdirectories, so there is output before the break and much
            // left to walk after it.
            if (path == "\\D60\\") plat::raise_break_for_test();
        };
        Exported e = export_with(std::move(vol), "A");
        // The break is state of the process, not of the run; left set, it could end the runs that
        // follow.
        plat::clear_break();
        EXPECT_EQ(e.code, 255);
        EXPECT_GT(e.out.size(), 0u) << "what was written before stays";
        // The arrays still open at the break are not closed, so a reader cannot take the part for
        // a whole.
        EXPECT_THROW(read_export(e.out), std::runtime_error);
    }
    {
        SCOPED_TRACE("a full device");
        // Linux lets /dev/full be opened, but writes to it fail with "No space left on device".
        plat::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(full);
        // This message goes to the process's standard error, not to the stream given in
        // run.errors, so it has to be captured.
        testing::internal::CaptureStderr();
        Exported e = export_with(big_volume(), "A", full.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Runtime error 101 at 0000:0000.\r\n" + std::string(program_invocation_short_name) +
                      ": standard output: No space left on device\n");
        EXPECT_EQ(e.code, 101);
    }
    {
        SCOPED_TRACE("a reader that goes away");
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        ::close(pipe_fds[0]);
        plat::UniqueFd write_end(pipe_fds[1]);
        auto vol = big_volume();
        const std::shared_ptr<Asked> asked = vol->asked;
        // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process,
        // here the test program. Ignored, it lets the write fail with EPIPE, which the run can
        // handle.
        std::signal(SIGPIPE, SIG_IGN);
        Exported e = export_with(std::move(vol), "A", write_end.get());
        // A reader that has left counts as a normal end, unlike the full device.
        EXPECT_EQ(e.code, 0);
        // A full walk makes 101 listings, the root and 100 directories.
        EXPECT_LT(asked->listings.size(), 101u) << "the walk stops when nobody reads";
    }
    {
        SCOPED_TRACE("no memory");
        struct Exhausted : DetailVolume {
            // Throws at the first listing, the root's, so the run fails before any output has
            // reached the file.
            std::unique_ptr<plat::Listing> list(std::string_view, plat::Detail) override { throw std::bad_alloc(); }
        };
        testing::internal::CaptureStderr();
        Exported e = export_with(std::make_unique<Exhausted>(), "A");
        // Ends the capture; the text is dropped, as the exit code is what counts here.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(e.code, 203);
        EXPECT_EQ(e.out, "");
    }
}
