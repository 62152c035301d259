#include <iostream>
#include <map>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/cp437.h"
#include "harness.h"
#include "support/unprivileged.h"
#include "text.h"
#include "textfile.h"

namespace {

using namespace vt;

std::string lines_crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("line " + std::to_string(i));
    return v;
}

std::vector<std::string> document(const tavrin::Viewer& viewer) {
    std::vector<std::string> v;
    for (int i = 0; i <= viewer.document.last_line; ++i) v.push_back(viewer.document.lines[i].str());
    return v;
}

// A viewer set up as at start, with `keys` for the messages that wait.
struct Loaded {
    explicit Loaded(std::vector<Key> keys = {}) : rig(std::move(keys)) { tavrin::start_up(rig.viewer); }
    Rig rig;
};

TEST(Dump, WritesEveryLineWithCrLfAndKeepsOneBackup) {
    WorkDir dir;
    Loaded v;
    tavrin::Viewer& viewer = v.rig.viewer;
    ASSERT_EQ(viewer.text_file_path, "TAVRIN.TXT");
    std::vector<std::string> manual;
    for (int i = 0; i <= 69; ++i) manual.push_back(manual_line(i));

    tavrin::dump_text(viewer);
    EXPECT_EQ(read_file("TAVRIN.TXT"), lines_crlf(manual)) << "70 lines, the title first";
    EXPECT_FALSE(fs::exists("TAVRIN.BAK"));
    EXPECT_EQ(v.rig.shots.size(), 0u) << "a dump waits for no key";
    EXPECT_NE(v.rig.con.row_text(25).find(" \xAF\xAF\xCD\xCD\xAF Dumping Text To: TAVRIN.TXT"),
              std::string::npos);

    viewer.document.lines[0].assign("second");
    tavrin::dump_text(viewer);
    EXPECT_EQ(read_file("TAVRIN.BAK"), lines_crlf(manual));
    viewer.document.lines[0].assign("third");
    tavrin::dump_text(viewer);
    manual[0] = "second";
    EXPECT_EQ(read_file("TAVRIN.BAK"), lines_crlf(manual));
    manual[0] = "third";
    EXPECT_EQ(read_file("TAVRIN.TXT"), lines_crlf(manual));
    EXPECT_FALSE(viewer.document_changed);
    EXPECT_EQ(viewer.document.last_line, 69);
}

TEST(Dump, ReportsATextFileThatCannotBeMadeAndKeepsTheKey) {
    WorkDir dir;
    fs::create_directory("TAVRIN.TXT");
    Loaded v({ch('z')});
    tavrin::dump_text(v.rig.viewer);
    ASSERT_EQ(v.rig.shots.size(), 1u);
    EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79),
              tavrin::pad_right(" \xAF\xAF\xCD\xCD\xAF Error: Unable to open: TAVRIN.TXT", 79));
    EXPECT_EQ(v.rig.viewer.last_key, 'z');
}

// The program file may be named like the dump or its backup: neither may
// ever replace or remove it, whatever its name or link.
TEST(Dump, NeverReplacesTheProgramFile) {
    struct Case {
        const char* name;
        const char* program;   // the program file in the current directory
        const char* link;      // a second name for it, or null
        bool dump_exists;      // a dump is there before F6
        const char* refused;   // the name said on the status row
    };
    const Case cases[] = {
        {"the backup is the program", "tavrin.BAK", nullptr, true, "tavrin.BAK"},
        {"the dump is the program", "tavrin.TXT", nullptr, false, "tavrin.TXT"},
        {"the backup is a link of the program", "run", "tavrin.BAK", true, "tavrin.BAK"},
    };
    const std::string program_bytes = "\x7F" "ELF the program itself";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        write_file(c.program, program_bytes);
        if (c.link) fs::create_hard_link(c.program, c.link);
        if (c.dump_exists && !fs::exists("tavrin.TXT")) write_file("tavrin.TXT", "the user's edit\r\n");
        Rig rig({kEnterKey}, (dir.path() / c.program).string());
        tavrin::start_up(rig.viewer);
        rig.viewer.text_file_stem = "tavrin";
        rig.viewer.text_file_path = "tavrin.TXT";
        tavrin::dump_text(rig.viewer);
        EXPECT_EQ(read_file(c.program), program_bytes);
        if (c.link) {
            EXPECT_EQ(read_file(c.link), program_bytes);
        }
        if (c.dump_exists && std::string(c.program) != "tavrin.TXT") {
            EXPECT_EQ(read_file("tavrin.TXT"), "the user's edit\r\n");
        }
        ASSERT_EQ(rig.shots.size(), 1u) << "the refusal waits for a key";
        EXPECT_EQ(rig.shots[0].rows[25].substr(0, 79),
                  tavrin::pad_right(" \xAF\xAF\xCD\xCD\xAF Error: " + std::string(c.refused) +
                                    " is this program, not dumped", 79));
    }
}

// A dump that cannot be completed leaves the last dump and its backup as
// they were, says so on the status row, and the viewer goes on.
TEST(Dump, AFailedDumpKeepsTheFilesAndGoesOn) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> prepare;   // a reason to skip, or ""
        bool unprivileged;
        const char* message;   // the start of the status row
    };
    SmallDisk disk(64 * 1024);
    const Case cases[] = {
        {"a full disk",
         [&](const fs::path&) -> std::string {
             if (!disk.ok()) return disk.why();
             fs::current_path(disk.path());
             write_file("TAVRIN.TXT", "the user's edit\r\n");
             write_file("TAVRIN.BAK", "the dump before\r\n");
             disk.fill();
             return "";
         },
         false, " \xAF\xAF\xCD\xCD\xAF Error: Unable to write: TAVRIN.TXT, the disk is full"},
        {"the backup's name held by a directory",
         [](const fs::path&) -> std::string {
             write_file("TAVRIN.TXT", "the user's edit\r\n");
             fs::create_directories("TAVRIN.BAK/keep");
             return "";
         },
         false, " \xAF\xAF\xCD\xCD\xAF Error: Unable to keep the backup: TAVRIN.BAK"},
        {"a read-only directory",
         [](const fs::path& d) -> std::string {
             write_file("TAVRIN.TXT", "the user's edit\r\n");
             write_file("TAVRIN.BAK", "the dump before\r\n");
             fs::permissions(d, fs::perms(0555));
             return "";
         },
         true, " \xAF\xAF\xCD\xCD\xAF Error: Unable to open: TAVRIN.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        fs::permissions(dir.path(), fs::perms(0777));
        std::string skip = c.prepare(dir.path());
        if (!skip.empty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << skip << "\n";
            continue;
        }
        std::map<std::string, std::string> before;
        for (const auto& e : fs::directory_iterator("."))
            if (e.is_regular_file() && e.path().filename().string().rfind("filler", 0) != 0)
                before[e.path().filename().string()] = read_file(e.path());
        // In a child, which may drop root's rights: the status row when the
        // viewer went on with the key kept, else how it stopped.
        const auto dump = [] {
            Loaded v({ch('k')});
            try {
                tavrin::dump_text(v.rig.viewer);
            } catch (const plat::Halt& h) {
                return "the viewer stopped with exit code " + std::to_string(h.code);
            }
            if (v.rig.viewer.last_key != 'k') return std::string("the key was lost");
            return v.rig.shots.empty() ? std::string("no screen") : v.rig.shots[0].rows[25];
        };
        const std::string row = c.unprivileged ? zt::run_unprivileged(dump) : zt::run_in_child(dump);
        EXPECT_EQ(row.substr(0, 79), tavrin::pad_right(c.message, 79));
        std::map<std::string, std::string> after;
        for (const auto& e : fs::directory_iterator("."))
            if (e.is_regular_file() && e.path().filename().string().rfind("filler", 0) != 0)
                after[e.path().filename().string()] = read_file(e.path());
        EXPECT_EQ(after, before) << "nothing changed, nothing left behind";
        fs::current_path(dir.path());
    }
}

struct LoadCase {
    const char* name;
    std::string file;
    std::vector<std::string> lines;   // lines 0 to the last line
    bool warned;
};

TEST(Load, ReadsLinesUpToTheEndOfTheText) {
    const std::string hundred = std::string(79, 'a') + std::string(21, 'b');
    std::vector<std::string> five = {"one", "two", "", "four \xAE\xAF\xDB", "five"};
    auto page = [](std::vector<std::string> v) {
        v.resize(24);   // a short text still fills lines 0 to 23
        return v;
    };
    std::vector<std::string> n277 = numbered(277), n278 = numbered(278);
    std::vector<std::string> n30 = numbered(30);
    const LoadCase cases[] = {
        {"empty file", "", page({}), false},
        {"5 lines, CR LF", lines_crlf(five), page(five), false},
        {"5 lines, LF", "one\ntwo\n\nfour \xAE\xAF\xDB\nfive\n", page(five), false},
        {"5 lines, CR", "one\rtwo\r\rfour \xAE\xAF\xDB\rfive", page(five), false},
        {"no line end at the end", "one\r\ntwo", page({"one", "two"}), false},
        {"CR CR LF", "a\r\r\nb\r\n", page({"a", "", "b"}), false},
        {"100 characters", hundred + "\r\nnext\r\n", page({hundred.substr(0, 79), "next"}), false},
        {"Ctrl-Z ends the text", "a\r\nb\r\n\x1A" "c\r\nd\r\n", page({"a", "b"}), false},
        {"Ctrl-Z inside a line", "a\r\nb\x1A" "c\r\n", page({"a", "b"}), false},
        {"30 lines", lines_crlf(n30), n30, false},
        {"277 lines", lines_crlf(n277), n277, false},
        {"278 lines", lines_crlf(n278), n277, true},
        {"278 lines, the last after Ctrl-Z", lines_crlf(n277) + "\x1A" "more\r\n", n277, false},
        {"a line past the read limit", "a\r\n" + std::string(3 << 20, 'x'),
         page({"a", std::string(79, 'x')}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        write_file("TAVRIN.TXT", c.file);
        Loaded v({ch('k')});
        tavrin::Viewer& viewer = v.rig.viewer;
        for (auto& line : viewer.document.lines) line.assign("old text");
        tavrin::load_text(viewer);
        EXPECT_EQ(document(viewer), c.lines);
        EXPECT_TRUE(viewer.document_changed);
        EXPECT_EQ(v.rig.keys_used(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79),
                      tavrin::pad_right(" \xAF\xAF\xCD\xCD\xAF Warning: Text may be lost!  Press \"ENTER\".", 79));
            EXPECT_EQ(viewer.last_key, 'k');
        }
        // Up to the next multiple of 23 the lines are emptied; beyond, untouched.
        int k = viewer.document.last_line;
        while (k % 23 != 0) {
            ++k;
            EXPECT_EQ(viewer.document.lines[k].length, 0) << k;
        }
        if (k < 276) {
            EXPECT_EQ(viewer.document.lines[k + 1].str(), "old text");
        }
    }
}

TEST(Load, AMissingFileChangesNothingAndActsAsEnter) {
    // No file at all, or a directory in its place (it opens on Linux, but
    // holds no text).
    for (bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a directory" : "no file");
        WorkDir dir;
        if (directory) fs::create_directory(dir.path() / "TAVRIN.TXT");
        Loaded v({kEscKey});
        tavrin::Viewer& viewer = v.rig.viewer;
        tavrin::load_text(viewer);
        EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79),
                  tavrin::pad_right(" \xAF\xAF\xCD\xCD\xAF File Not Found: TAVRIN.TXT, Press \"ENTER\".", 79));
        EXPECT_EQ(viewer.last_key, tavrin::kEnter);
        EXPECT_FALSE(viewer.document_changed);
        EXPECT_EQ(viewer.document.last_line, 69);
        EXPECT_EQ(viewer.document.lines[0].str(), manual_line(0));
    }
}

// Only a regular file is read: a FIFO would block the open for ever, a
// device never end.
TEST(Load, AnythingButARegularFileIsNotFound) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("TAVRIN.TXT", 0644), 0); }},
        {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", "TAVRIN.TXT"); }},
        {"a link to a FIFO", [] {
             ASSERT_EQ(::mkfifo("pipe", 0644), 0);
             fs::create_symlink("pipe", "TAVRIN.TXT");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        c.make();
        Loaded v({ch('k')});
        tavrin::Viewer& viewer = v.rig.viewer;
        tavrin::load_text(viewer);
        ASSERT_EQ(v.rig.shots.size(), 1u);
        EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79),
                  tavrin::pad_right(" \xAF\xAF\xCD\xCD\xAF File Not Found: TAVRIN.TXT, Press \"ENTER\".", 79));
        EXPECT_EQ(viewer.last_key, tavrin::kEnter);
        EXPECT_FALSE(viewer.document_changed);
        EXPECT_EQ(viewer.document.lines[0].str(), manual_line(0));
    }
}

// In a UTF-8 locale text files are UTF-8: a load that is valid UTF-8 comes
// back as code page 437, cut by characters; any other file byte for byte.
TEST(Load, UnicodeTextInAUtf8Locale) {
    const std::string e_acute = "\xC3\xA9", cp_e_acute = "\x82";
    std::string eighty, seventy_nine;
    for (int i = 0; i < 80; ++i) eighty += e_acute;
    const std::string cut79(79, '\x82');
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> first;   // lines 0 and on
        const char* warning;              // the status row's message, or null
    };
    const Case cases[] = {
        {"caf\u00e9 and box drawing", "caf" + e_acute + "\r\n\xE2\x95\x90\xC2\xAB\xC2\xBB\n",
         {"caf" + cp_e_acute, "\xCD\xAE\xAF"}, nullptr},
        {"80 characters of two bytes cut at 79 characters", eighty + "\nnext\n", {cut79, "next"}, nullptr},
        {"characters outside the code page", "\xE6\x97\xA5\xE6\x9C\xAC x\n\xF0\x9F\x98\x80\n",
         {"?? x", "?"}, " \xAF\xAF\xCD\xCD\xAF Warning: 3 characters outside code page 437 are \"?\"  Press \"ENTER\"."},
        {"a byte order mark", "\xEF\xBB\xBFtitle\n", {"title"}, nullptr},
        {"not UTF-8: bytes as they are", "caf\x82 \xAE\xAF\r\n", {"caf\x82 \xAE\xAF"}, nullptr},
        {"glyphs of control bytes", "\xE2\x97\x98\xE2\x80\xA2\xE2\x97\x8B\n", {"\x08\x07\x09"}, nullptr},
        // The glyphs of the bytes code page 437 text takes for its marks are
        // characters like any other: the text's own marks alone end lines.
        {"\u2192 keeps the text after it", "a \xE2\x86\x92 b\r\nnext\r\n", {"a \x1A b", "next", ""}, nullptr},
        {"\u266A and \u25D9 stay in their lines", "\xE2\x99\xAA x \xE2\x97\x99\nnext\n", {"\x0D x \x0A", "next", ""},
         nullptr},
        {"\u263A \u2190 \u2194 \u25B2 \u25BC \u221F", "\xE2\x98\xBA\xE2\x86\x90\xE2\x86\x94\xE2\x96\xB2\xE2\x96\xBC\xE2\x88\x9F\n",
         {"\x01\x1B\x1D\x1E\x1F\x1C", ""}, nullptr},
        {"CR, LF and CR LF end lines", "\xC3\xA9\r\xC3\xA9\n\xC3\xA9\r\nz", {"\x82", "\x82", "\x82", "z", ""}, nullptr},
        {"a real U+001A ends the text", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b", ""}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        write_file("TAVRIN.TXT", c.file);
        Loaded v({ch('k')});
        tavrin::Viewer& viewer = v.rig.viewer;
        viewer.utf8_text = true;
        tavrin::load_text(viewer);
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(viewer.document.lines[i].str(), c.first[i]) << i;
        EXPECT_TRUE(viewer.document_changed);
        if (c.warning) {
            ASSERT_EQ(v.rig.shots.size(), 1u);
            EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79), tavrin::pad_right(c.warning, 79));
        } else {
            EXPECT_EQ(v.rig.shots.size(), 0u);
        }
    }
}

// A dump that replaces an earlier one keeps its mode, and its owner and
// group as far as the user may: a private text stays private.
TEST(Dump, KeepsTheModeOwnerAndGroupOfTheFileItReplaces) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t uid;   // the earlier dump's owner and group
        gid_t gid;
        bool unprivileged;   // dumped by the user 65534
        uid_t want_uid;      // the new dump's owner and group
        gid_t want_gid;
    };
    const uid_t me = ::geteuid();
    const gid_t my_group = ::getegid();
    const Case cases[] = {
        {"private", 0600, me, my_group, false, me, my_group},
        {"shared with a group", 0664, me, my_group, false, me, my_group},
        {"another user's, dumped by root", 0640, 65534, 65534, false, 65534, 65534},
        {"the user's own in a group not his", 0604, 65534, 0, true, 65534, 65534},
    };
    const mode_t umask_before = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.unprivileged || c.uid != me) && me != 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root\n";
            continue;
        }
        WorkDir dir;
        fs::permissions(dir.path(), fs::perms(0777));
        write_file("TAVRIN.TXT", "the dump before\r\n");
        ASSERT_EQ(::chown("TAVRIN.TXT", c.uid, c.gid), 0);
        ASSERT_EQ(::chmod("TAVRIN.TXT", c.mode), 0);
        const auto dump = [] {
            Loaded v;
            tavrin::dump_text(v.rig.viewer);
            return v.rig.shots.empty() ? std::string() : "a message: " + v.rig.shots[0].rows[25];
        };
        EXPECT_EQ(c.unprivileged ? zt::run_unprivileged(dump) : dump(), "");
        struct stat st {};
        ASSERT_EQ(::stat("TAVRIN.TXT", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.want_uid);
        EXPECT_EQ(st.st_gid, c.want_gid);
        EXPECT_EQ(read_file("TAVRIN.TXT").substr(0, 10), manual_line(0).substr(0, 10));
        EXPECT_EQ(read_file("TAVRIN.BAK"), "the dump before\r\n");
    }
    ::umask(umask_before);
}

TEST(Dump, WritesUtf8InAUtf8Locale) {
    WorkDir dir;
    Loaded v;
    tavrin::Viewer& viewer = v.rig.viewer;
    viewer.utf8_text = true;
    viewer.document.lines[0].assign("caf\x82 \xAE\xCD\xAF \x07");
    tavrin::dump_text(viewer);
    std::string dump = read_file("TAVRIN.TXT");
    EXPECT_EQ(dump.substr(0, dump.find("\r\n")),
              "caf\xC3\xA9 \xC2\xAB\xE2\x95\x90\xC2\xBB \xE2\x80\xA2");
}

TEST(Load, GivesBackWhatADumpWrote) {
    // Every byte, in both kinds of text file.
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    for (int last_line : {23, 69, 100, 276})
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(std::to_string(last_line) + (utf8 ? " UTF-8" : " code page 437"));
        WorkDir dir;
        Loaded v;
        tavrin::Viewer& viewer = v.rig.viewer;
        viewer.utf8_text = utf8;
        for (int i = 0; i <= 276; ++i)
            viewer.document.lines[i].assign(i % 7 == 3 ? "" : "row " + std::to_string(i) + " \xCD\xB3");
        for (int i = 0; i < 4; ++i) viewer.document.lines[10 + i].assign(all_bytes.substr(size_t(i) * 79, 79));
        viewer.document.last_line = last_line;
        std::vector<std::string> before = document(viewer);
        tavrin::dump_text(viewer);
        for (auto& line : viewer.document.lines) line.assign("x");
        tavrin::load_text(viewer);
        EXPECT_EQ(document(viewer), before);
    }
}

// Each byte in the middle of a line comes back in its line, in both kinds
// of text file. A code page 437 dump keeps its bytes as they are, but for
// the three it takes as line ends and its end: a document holding one of
// those is dumped in UTF-8 behind a byte order mark, which every load takes
// as UTF-8.
TEST(Load, EveryByteComesBackInItsLine) {
    const std::string kMarked = "\xEF\xBB\xBF";
    const auto is_mark = [](int b) { return b == '\r' || b == '\n' || b == 0x1A; };
    for (bool utf8 : {false, true})
    for (bool with_marks : {false, true}) {
        SCOPED_TRACE(std::string(utf8 ? "UTF-8" : "code page 437") + (with_marks ? ", marks too" : ""));
        WorkDir dir;
        Loaded v;
        tavrin::Viewer& viewer = v.rig.viewer;
        viewer.utf8_text = utf8;
        // Line b holds byte b between two letters.
        std::vector<int> bytes;
        for (int b = 1; b < 256; ++b)
            if (with_marks || !is_mark(b)) bytes.push_back(b);
        for (int b : bytes) viewer.document.lines[b].assign(std::string("a") + static_cast<char>(b) + "z");
        viewer.document.last_line = 255;
        tavrin::dump_text(viewer);
        const std::string dump = read_file("TAVRIN.TXT");
        const bool as_utf8 = utf8 || with_marks;
        EXPECT_EQ(dump.substr(0, 3) == kMarked, !utf8 && with_marks);
        for (int b : bytes) {
            SCOPED_TRACE("byte " + std::to_string(b));
            std::string shown = "a";
            if (as_utf8) plat::append_cp437_utf8(shown, static_cast<uint8_t>(b));
            else shown += static_cast<char>(b);
            EXPECT_NE(dump.find("\r\n" + shown + "z\r\n"), std::string::npos);
        }
        std::vector<std::string> before = document(viewer);
        for (auto& l : viewer.document.lines) l.assign("x");
        tavrin::load_text(viewer);
        ASSERT_EQ(viewer.document.last_line, 255);
        for (int b = 1; b < 256; ++b) EXPECT_EQ(viewer.document.lines[b].str(), before[size_t(b)]) << "byte " << b;
        EXPECT_EQ(v.rig.shots.size(), 0u) << "no warning";
    }
}

// A text behind a byte order mark is UTF-8 in any locale.
TEST(Load, ATextMarkedAsUtf8LoadsAsUtf8InAnyLocale) {
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "C");
        WorkDir dir;
        write_file("TAVRIN.TXT", "\xEF\xBB\xBFtitle \xE2\x86\x92\r\ncaf\xC3\xA9\r\n");
        Loaded v;
        v.rig.viewer.utf8_text = utf8;
        tavrin::load_text(v.rig.viewer);
        EXPECT_EQ(v.rig.viewer.document.lines[0].str(), "title \x1A");
        EXPECT_EQ(v.rig.viewer.document.lines[1].str(), "caf\x82");
    }
}

// Through the prompt: F9 loads and starts the page again at line 1.
TEST(Load, AtThePromptRestartsThePage) {
    WorkDir dir;
    write_file("TAVRIN.TXT", lines_crlf(numbered(40)));
    Rig rig({kPageDownKey, kF1Key, kF9Key, kEscKey}, "/opt/dos/TAVRIN.EXE");
    // No program file to write back into: the write-back at Esc stops with
    // run-time error 2.
    rig.before_key = [&](size_t i) {
        if (i == 3) rig.viewer.program_path = "";
    };
    EXPECT_EQ(rig.run(), 2);
    const Shot& after = rig.shots[3];
    EXPECT_EQ(after.top_line, 1);
    EXPECT_EQ(after.rows[1].substr(0, 79), tavrin::pad_right("line 0", 79));
    EXPECT_EQ(after.rows[2], row_of("line 1"));
    EXPECT_EQ(after.rows[25].substr(0, 79), tavrin::kStatusAtTop);
    EXPECT_TRUE(rig.viewer.document_changed);
}

}  // namespace
