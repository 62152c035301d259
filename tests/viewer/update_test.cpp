#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/unique_fd.h"
#include "harness.h"
#include "support/unprivileged.h"
#include "text.h"
#include "update.h"

namespace {

using namespace vt;
using tavrin::DocumentBlock;
using tavrin::kDocumentBlockSize;

constexpr size_t kOffsetFieldAt = offsetof(DocumentBlock, file_offset_minus_one);
// The title's characters: line 0, behind its length byte.
constexpr size_t kTitleAt = offsetof(DocumentBlock, lines) + 1;
const char* const kCorruptedMessage = "File corrupted: Re-load from distribution disk!";

std::string filler(size_t n, char base = 'a') {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(base + static_cast<int>(i % 26));
    return s;
}

std::string bytes_of(const DocumentBlock& t) {
    return std::string(reinterpret_cast<const char*>(&t), kDocumentBlockSize);
}

// The block as it lies in the program file: attribute slots edited there,
// and a line whose slot holds more than the line that replaces it.
DocumentBlock file_block() {
    DocumentBlock t = tavrin::shipped_data.document;
    t.colour_attributes[4] = 0x4E;
    t.monochrome_attributes[4] = 0x71;
    t.lines[1].assign("abcdefghij");
    return t;
}

// A program file: `before` bytes, the block, then what follows it in the
// executable (tag_copy, unused_attributes, search_probe) and a short tail.
std::string program(size_t before, const DocumentBlock& block) {
    const char* behind = reinterpret_cast<const char*>(&tavrin::shipped_data) + kDocumentBlockSize;
    return filler(before) + bytes_of(block) + std::string(behind, 47) + filler(600, 'A');
}

// The document in memory that the update writes.
void edit_document(tavrin::Viewer& viewer, int32_t recorded_offset) {
    viewer.document.file_offset_minus_one = recorded_offset;
    viewer.document.lines[0].assign("NEW TITLE");
    viewer.document.lines[1].assign("x");
    viewer.document.lines[276].assign("the last slot");
    viewer.document.last_line = 30;
}

// Whether a fresh open of `path` can take its lock at once: an update that
// ended, however, holds it no more.
bool lock_is_free(const fs::path& path) {
    const plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

size_t open_descriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

int run_update(Rig& rig) {
    try {
        tavrin::write_document_into_program(rig.viewer);
        return 0;
    } catch (const plat::Halt& h) {
        return h.code;
    }
}

struct SearchCase {
    const char* name;
    size_t block_at;
    int32_t recorded_offset;
    std::function<void(std::string&)> damage;   // applied to the file
    bool found;
};

// The block is looked for where the recorded offset says, or, with none
// recorded, by the forward search from 7441.
TEST(Update, FindsOnlyTheBlockThisRunCameFrom) {
    auto at = [](size_t pos, std::string bytes) {
        return [pos, bytes](std::string& f) { f.replace(pos, bytes.size(), bytes); };
    };
    const SearchCase cases[] = {
        {"at the recorded offset", 40000, 39999, nullptr, true},
        {"no offset: first probe at 7441", 7441, 0, nullptr, true},
        {"no offset, block at 7440", 7440, 0, nullptr, false},
        // A recorded offset names the only place: a whole block anywhere
        // else is none of this run's.
        {"further on than recorded", 50000, 39999, nullptr, false},
        {"before the recorded offset", 30000, 39999, nullptr, false},
        {"a damaged tag, a whole copy of the block appended", 40000, 39999,
         [](std::string& f) {
             const std::string copy = f.substr(40000, kDocumentBlockSize + 47);
             f[40000 + 12] = 'X';
             f += copy;
         },
         false},
        {"a sound block, a whole copy appended", 40000, 39999,
         [](std::string& f) { f += f.substr(40000, kDocumentBlockSize + 47); }, true},
        {"no offset: a probe match before the block", 45000, 0, at(42000, "\x1eTavrin"), true},
        {"no offset: a near copy of the tag before the block", 45000, 0,
         at(42000, tag_bytes().substr(0, 30) + "9"), true},
        {"a damaged tag", 40000, 39999, at(40000 + 12, "X"), false},
        {"a damaged length byte", 40000, 39999, at(40000, "\x1d"), false},
        {"the block cut short", 40000, 39999, [](std::string& f) { f.resize(40000 + 20000); }, false},
        {"an offset past the end", 40000, 1000000, nullptr, false},
        // A damaged tag and data appended: the tag's reference copy behind
        // the block has room for a block after it, but is none.
        {"a damaged tag, 40,000 bytes appended", 40000, 39999,
         [](std::string& f) {
             f[40000 + 12] = 'X';
             f += filler(40000, 'K');
         },
         false},
        {"a line length past its slot", 40000, 39999,
         at(40000 + offsetof(DocumentBlock, lines) + 80 * 5, "\x50"), false},
        {"no tag copy behind the block", 40000, 39999, at(40000 + kDocumentBlockSize + 3, "Z"), false},
        {"a stored offset of another place", 40000, 39999,
         at(40000 + kOffsetFieldAt, std::string("\x10\x27\0\0", 4)), false},
        {"a stored offset of its own", 40000, 0,
         at(40000 + kOffsetFieldAt, std::string("\x3F\x9C\0\0", 4)), true},
        {"a stored offset of this run's start", 40000, 39999,
         at(40000 + kOffsetFieldAt, std::string("\x3F\x9C\0\0", 4)), true},
        {"a negative offset", 40000, -5, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        std::string file = program(c.block_at, file_block());
        if (c.damage) c.damage(file);
        write_file("TAVRIN.EXE", file);
        fs::permissions("TAVRIN.EXE", fs::perms(0754));
        Rig rig({}, (dir.path() / "TAVRIN.EXE").string());
        tavrin::start_up(rig.viewer);
        edit_document(rig.viewer, c.recorded_offset);

        const size_t descriptors = open_descriptors();
        int code = run_update(rig);
        EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor outlived the update";
        std::string after = read_file("TAVRIN.EXE");
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1)
            << "no copy left behind";
        if (!c.found) {
            EXPECT_EQ(code, 7);
            EXPECT_TRUE(lock_is_free("TAVRIN.EXE"));
            EXPECT_EQ(after, file);
            EXPECT_EQ(rig.viewer.exit_note, kCorruptedMessage);
            // Written at the cursor, in column 80 of row 25: the screen scrolls.
            std::string screen;
            for (int y = 1; y <= 25; ++y) screen += rig.con.row_text(y);
            EXPECT_NE(screen.find(kCorruptedMessage), std::string::npos);
            continue;
        }
        EXPECT_EQ(rig.con.row_text(1).substr(0, 9), "NEW TITLE");
        ASSERT_EQ(code, 0);
        ASSERT_EQ(after.size(), file.size());
        EXPECT_EQ(after.substr(0, c.block_at), file.substr(0, c.block_at));
        EXPECT_EQ(after.substr(c.block_at + kDocumentBlockSize), file.substr(c.block_at + kDocumentBlockSize));
        EXPECT_EQ(fs::status("TAVRIN.EXE").permissions(), fs::perms(0754));
        EXPECT_EQ(rig.con.row_text(25).substr(0, 79),
                  tavrin::center("\xAF\xAF\xCD\xCD\xAF Updating Configuration \xAE\xCD\xCD\xAE\xAE", 79));

        DocumentBlock got;
        std::memcpy(&got, after.data() + c.block_at, kDocumentBlockSize);
        DocumentBlock want = file_block();
        for (int i = 0; i < 277; ++i) want.lines[i].assign(rig.viewer.document.lines[i].str());
        want.file_offset_minus_one = static_cast<int32_t>(c.block_at - 1);
        want.last_line = 30;
        EXPECT_EQ(bytes_of(got), bytes_of(want));
        EXPECT_EQ(got.lines[1].length, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.lines[1].chars), 10), "xbcdefghij")
            << "the slot keeps the bytes read after the new line";
        EXPECT_EQ(static_cast<int>(got.colour_attributes[4]), 0x4E);
        EXPECT_EQ(static_cast<int>(got.monochrome_attributes[4]), 0x71);
    }
}

// A program file the user may not change stays as it is: the run-time
// error stop with "access denied", which lets go of the program file's lock
// like every other end. Run as an unprivileged user, since root may write
// anything.
TEST(Update, AProgramFileThatMayNotBeChangedStopsWithError5) {
    struct Case {
        const char* name;
        fs::perms file, dir;
    };
    const Case cases[] = {
        {"read-only program file", fs::perms(0555), fs::perms(0777)},
        {"read-only directory", fs::perms(0777), fs::perms(0555)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        std::string file = program(40000, file_block());
        write_file("TAVRIN.EXE", file);
        fs::permissions("TAVRIN.EXE", c.file);
        fs::permissions(dir.path(), c.dir);
        Rig rig({}, (dir.path() / "TAVRIN.EXE").string());
        tavrin::start_up(rig.viewer);
        edit_document(rig.viewer, 39999);
        const fs::path exe = dir.path() / "TAVRIN.EXE";
        EXPECT_EQ(zt::run_unprivileged([&] {
                      std::string said = "exit code " + std::to_string(run_update(rig));
                      if (!lock_is_free(exe)) said += ", the program file still locked";
                      return said;
                  }),
                  "exit code 5");
        EXPECT_EQ(read_file(dir.path() / "TAVRIN.EXE"), file);
        fs::permissions(dir.path(), fs::perms(0700));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// A program file this user may not replace: F9 still loads the text and
// says at once that it will not be kept; the text can still be dumped, and
// Esc ends as the failed update always did (access denied, or 150 on a
// read-only file system), the program file unchanged.
TEST(Update, AProgramFileThatCannotBeKeptIsSaidAtTheLoad) {
    struct Case {
        const char* name;
        bool unprivileged;
        fs::perms dir, file;     // the program's directory and file, root's but the last
        bool read_only_disk;
        const char* outcome;
    };
    const char* const kWarning =
        " \xAF\xAF\xCD\xCD\xAF Warning: program file read-only, text not kept!  Press \"ENTER\".";
    const Case cases[] = {
        {"a root-owned directory", true, fs::perms(0755), fs::perms(0755), false, "warned, dumped, exit code 5"},
        {"a read-only program file", true, fs::perms(0777), fs::perms(0555), false, "warned, dumped, exit code 5"},
        {"a read-only directory, the file writable", true, fs::perms(0755), fs::perms(0666), false,
         "warned, dumped, exit code 5"},
        {"a read-only file system", false, fs::perms(0755), fs::perms(0755), true, "warned, dumped, exit code 150"},
        {"the user's own program file", true, fs::perms(0777), fs::perms(0755), false, "dumped, exit code 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unprivileged && geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root to drop to another user\n";
            continue;
        }
        WorkDir dir;
        fs::permissions(dir.path(), fs::perms(0777));
        SmallDisk disk(256 * 1024);
        if (c.read_only_disk && !disk.ok()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << disk.why() << "\n";
            continue;
        }
        const fs::path bin = c.read_only_disk ? disk.path() : dir.path() / "bin";
        fs::create_directories(bin);
        const fs::path exe = bin / "TAVRIN.EXE";
        const std::string file = program(40000, file_block());
        write_file(exe, file);
        fs::permissions(exe, c.file);
        fs::permissions(bin, c.dir);
        const bool keeps = std::string(c.outcome).find("exit code 0") != std::string::npos;
        if (keeps) {
            ASSERT_EQ(::chown(exe.c_str(), zt::kUnprivilegedId, zt::kUnprivilegedId), 0);
        }
        if (c.read_only_disk) {
            ASSERT_EQ(::mount("tmpfs", bin.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
        }
        write_file("TAVRIN.TXT", "kept title\r\nline\r\n");
        ASSERT_EQ(::chown("TAVRIN.TXT", zt::kUnprivilegedId, zt::kUnprivilegedId), 0);

        const auto step = [&] {
            Rig rig({kF1Key, kF9Key, kEnterKey, kF1Key, kF6Key, kEscKey}, exe.string());
            std::string said;
            rig.before_key = [&](size_t i) {
                // The key after F9 answers the warning, if one is shown.
                if (i == 2 && rig.shots.back().rows[25].substr(0, 79) == tavrin::pad_right(kWarning, 79))
                    said += "warned, ";
            };
            int code = rig.run();
            const std::string dump = read_file("TAVRIN.TXT");
            if (dump.rfind("kept title\r\nline\r\n\r\n", 0) == 0) said += "dumped, ";
            return said + "exit code " + std::to_string(code);
        };
        EXPECT_EQ(c.unprivileged ? zt::run_unprivileged(step) : zt::run_in_child(step), c.outcome);
        if (!keeps) {
            EXPECT_EQ(read_file(exe), file) << "the program file unchanged";
        } else {
            EXPECT_EQ(read_file(exe).substr(40000 + kTitleAt, 10), "kept title");
        }
    }
}

// The whole cycle on a copy of the built program: load a text at the F1
// prompt, Esc writes it into the copy, and the block the next run of the
// copy starts with holds it.
TEST(Update, RewritesACopyOfTheBuiltProgram) {
    WorkDir dir;
    fs::copy_file(built_tavrin(), "tavrin");
    std::string before = read_file("tavrin");
    std::vector<size_t> tags = find_all(before, tag_bytes());
    ASSERT_EQ(tags.size(), 2u);
    const size_t block_at = tags[0];
    write_file("tavrin.TXT", "A new title\r\nfirst body line\r\n\r\nthird \xAE\xAF\r\n");

    Rig rig({kF1Key, kF9Key, kEscKey}, (dir.path() / "tavrin").string());
    ASSERT_EQ(rig.run(), 0);

    std::string after = read_file("tavrin");
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) {
            ASSERT_GE(i, block_at);
            ASSERT_LT(i, block_at + kDocumentBlockSize);
        }
    EXPECT_TRUE((fs::status("tavrin").permissions() & fs::perms::owner_exec) != fs::perms::none);

    DocumentBlock next;
    int32_t recorded;
    std::memcpy(&recorded, after.data() + block_at + kOffsetFieldAt, 4);
    ASSERT_EQ(static_cast<size_t>(recorded) + 1, block_at);
    std::memcpy(&next, after.data() + recorded + 1, kDocumentBlockSize);
    EXPECT_EQ(static_cast<int>(next.last_line), 23);

    Rig next_run({kEscKey}, (dir.path() / "tavrin").string(), next);
    ASSERT_EQ(next_run.run(), 0);
    const Shot& screen = next_run.shots[0];
    EXPECT_EQ(screen.rows[1].substr(0, 11), "A new title");
    EXPECT_EQ(screen.rows[2], row_of("first body line"));
    EXPECT_EQ(screen.rows[3], row_of(""));
    EXPECT_EQ(screen.rows[4], row_of("third \xAE\xAF"));
    EXPECT_EQ(screen.rows[25].substr(0, 79), tavrin::kStatusAtTop);
}

}  // namespace

namespace {

using namespace vt;

const char* const kWriteErrorMessage = "\xAF\xAF\xCD\xCD\xAF Write Error: Re-load from distribution disk! \xAE";

// No room for the new copy: the write error waits for a key, and whichever
// key ends it, Ctrl-C included, the update ends as a failure with the file
// as it was and no copy beside it.
TEST(Update, AFullDiskIsAFailureWhateverKeyEndsTheMessage) {
    const std::vector<std::pair<const char*, Key>> keys = {
        {"Enter", kEnterKey}, {"Ctrl-C", kCtrlCKey}, {"Esc", kEscKey}};
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        SmallDisk disk(128 * 1024);
        if (!disk.ok()) GTEST_SKIP() << disk.why();
        const fs::path exe = disk.path() / "TAVRIN.EXE";
        const std::string file = program(40000, file_block());
        write_file(exe, file);
        disk.fill();
        Rig rig({key}, exe.string());
        tavrin::start_up(rig.viewer);
        edit_document(rig.viewer, 39999);
        EXPECT_EQ(run_update(rig), 7);
        EXPECT_TRUE(lock_is_free(exe));
        ASSERT_EQ(rig.shots.size(), 1u);
        EXPECT_EQ(rig.shots[0].rows[25].substr(0, 79), tavrin::pad_right(kWriteErrorMessage, 79));
        EXPECT_EQ(rig.viewer.exit_note, kWriteErrorMessage);
        EXPECT_EQ(read_file(exe), file);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(disk.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"TAVRIN.EXE", "filler", "filler2"}));
    }
}

// Root updating another user's program keeps its owner, group and mode.
TEST(Update, KeepsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const std::pair<uid_t, gid_t> owners[] = {{65534, 65534}, {0, 65534}};
    for (const auto& [uid, gid] : owners) {
        SCOPED_TRACE(std::to_string(uid) + ":" + std::to_string(gid));
        WorkDir dir;
        write_file("TAVRIN.EXE", program(40000, file_block()));
        ASSERT_EQ(::chown("TAVRIN.EXE", uid, gid), 0);
        ASSERT_EQ(::chmod("TAVRIN.EXE", 02751), 0);
        Rig rig({}, (dir.path() / "TAVRIN.EXE").string());
        tavrin::start_up(rig.viewer);
        edit_document(rig.viewer, 39999);
        ASSERT_EQ(run_update(rig), 0);
        struct stat st {};
        ASSERT_EQ(::stat("TAVRIN.EXE", &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_gid, gid);
        EXPECT_EQ(st.st_mode & 07777, 02751u);
        EXPECT_EQ(read_file("TAVRIN.EXE").substr(40000 + kTitleAt, 9), "NEW TITLE");
    }
}

// Whether process `pid` waits for a flock on the file numbered `inode`: a
// "->" line of /proc/locks naming both ("1: -> FLOCK ADVISORY WRITE <pid>
// <major>:<minor>:<inode> 0 EOF"). Other processes' locks do not count.
bool waits_for_lock(pid_t pid, ino_t inode) {
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string ordinal, arrow, kind, mode, access, file;
        long waiter = 0;
        if (!(fields >> ordinal >> arrow >> kind >> mode >> access >> waiter >> file)) continue;
        if (arrow != "->" || kind != "FLOCK" || waiter != pid) continue;
        if (file.substr(file.rfind(':') + 1) == std::to_string(inode)) return true;
    }
    return false;
}

// Two updates of one program at once: the second waits for the first, then
// reads the file the first made, not the one it opened before.
TEST(Update, ASecondUpdaterWaitsAndReadsTheNewFile) {
    WorkDir dir;
    const fs::path exe = dir.path() / "TAVRIN.EXE";
    write_file(exe, program(40000, file_block()));
    plat::UniqueFd held(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    struct stat opened {};
    ASSERT_EQ(::fstat(held.get(), &opened), 0);

    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        held.reset();
        Rig rig({}, exe.string());
        tavrin::start_up(rig.viewer);
        edit_document(rig.viewer, 39999);
        _exit(run_update(rig));
    }
    bool waiting = false;
    for (int i = 0; i < 500 && !(waiting = waits_for_lock(pid, opened.st_ino)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first updater's result: the same block, a different tail.
    const std::string first = program(40000, file_block()) + "FIRST UPDATER'S TAIL";
    write_file(dir.path() / "new", first);
    fs::rename(dir.path() / "new", exe);
    held.reset();

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(waiting) << "the second updater never waited for the lock";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string after = read_file(exe);
    ASSERT_EQ(after.size(), first.size());
    EXPECT_EQ(after.substr(40000 + kDocumentBlockSize), first.substr(40000 + kDocumentBlockSize));
    EXPECT_EQ(after.substr(40000 + kTitleAt, 9), "NEW TITLE");
}

}  // namespace
