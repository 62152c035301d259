// The built program against real fixture directories: environment, drive
// table, clock and exit codes as a user meets them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <ctime>

#include "harness.h"
#include "support/run_command.h"
#include "support/unprivileged.h"
#include "sink.h"
#include "core/ctrl_break.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
// What one run leaves behind. The code of -1 stands until the run has been made, and err keeps the
// whole of standard error next to its two halves.
struct Result {
    int code = -1;
    std::string out, err;
    std::string notes;    // the lines of err that are messages
    std::string screen;   // the rest: the last screen, as there is no terminal
};

// Sorts standard error line by line by its opening words, so tests can compare messages without
// the screen dump around them. Only the newline is stripped and put back; a carriage return stays
// in the text, and a last line without a newline gains one.
void split_err(Result& r) {
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) {
        const bool note = line.rfind("zorvi: ", 0) == 0 || line.rfind("Runtime error ", 0) == 0;
        (note ? r.notes : r.screen) += line + "\n";
    }
}

// Runs build/zorvi in `cwd` with extra environment settings; no terminal.
// Standard output goes to a file unless `stdout_to` redirects it otherwise.
Result run_zorvi(const fs::path& cwd, const std::string& env, const std::string& args,
                 const std::string& stdout_to = "") {
    // The settings, arguments and redirection go into the shell command as they stand, so callers
    // must quote them. An inherited DOSDRIVE_C is removed and the zone is fixed at UTC, so the
    // machine's own setup does not change the report. A report file without a path of its own ends
    // up in cwd.
    const zt::CommandResult run = zt::run_command("cd " + zt::shell_quoted(cwd) + " && env -u DOSDRIVE_C TZ=UTC " +
                                                  env + " " + ZT_BINARY_DIR + "/zorvi " + args + " " + stdout_to);
    Result r;
    r.code = run.code;
    r.out = run.out;
    r.err = run.err;
    split_err(r);
    return r;
}

// Writes the file first and sets its time afterwards, as writing would move the time to now. The
// date is taken as noon UTC, which matches the zone run_zorvi gives the program.
void touch(const fs::path& p, const std::string& content, int y, int mo, int d) {
    fs::create_directories(p.parent_path());
    write_file(p, content);
    struct tm tm {};
    // The tm structure counts years from 1900 and months from 0: 21 July 1988 becomes 88, 6 and
    // 21.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(timegm(&tm))));
}

// The tree of the worked body example, as files on disk.
fs::path body_example_tree(const fs::path& base) {
    // The seven files add up to 128 + 512 + 64 + 316 + 154 + 290 + 912 = 2376 bytes, the number
    // the first test expects as used space. Changing a size here changes that line and the golden
    // body.
    fs::path root = base / "drive";
    touch(root / "AUTOEXEC.BAT", std::string(128, 'a'), 1988, 7, 21);
    touch(root / "COMMAND.COM", std::string(512, 'c'), 1987, 3, 17);
    touch(root / "CONFIG.SYS", std::string(64, 's'), 1988, 7, 21);
    touch(root / "DOS" / "FORMAT.COM", std::string(316, 'f'), 1987, 3, 17);
    touch(root / "DOS" / "MODE.COM", std::string(154, 'm'), 1987, 3, 17);
    touch(root / "DOS" / "PRINT.COM", std::string(290, 'p'), 1987, 3, 17);
    touch(root / "UTIL" / "LIST.COM", std::string(912, 'l'), 1987, 11, 2);
    // Directory times come last, because creating a file in a directory changes that directory's
    // own time. Both get 2 January 1988.
    for (const char* d : {"DOS", "UTIL"}) {
        struct tm tm {};
        tm.tm_year = 88;
        tm.tm_mon = 0;
        tm.tm_mday = 2;
        fs::last_write_time(root / d, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(timegm(&tm))));
    }
    return root;
}
}  // namespace

TEST(Program, MapsAFixtureDirectoryToStandardOutput) {
    Harness h;   // only for its scratch directory
    fs::path root = body_example_tree(h.dir);
    fs::path cwd = h.dir / "cwd";
    fs::create_directory(cwd);
    // The fixed clock of 585756309 seconds is 24 July 1988, 14:05:09 UTC, which the header line
    // below must show. Drive and switch are in small letters on purpose to cover that spelling
    // too.
    Result r = run_zorvi(cwd, "SOURCE_DATE_EPOCH=585756309 DOSDRIVE_A='" + root.string() + "'", "a: /s");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.notes, "");
    EXPECT_NE(r.screen.find("** Completed, File Name  :  Standard Output\n"), std::string::npos) << r.screen;
    EXPECT_FALSE(fs::exists(cwd / "ZORVI.SPF"));
    std::vector<std::string> lines = lines_of(r.out);
    // Makes sure the lines indexed below exist before they are touched.
    ASSERT_GT(lines.size(), 13u);
    EXPECT_EQ(lines[1], "| Volume Name:  [No Label]          Report Generated:  07/24/88  14:05:09            Page:    1 |");
    EXPECT_EQ(lines[3].substr(0, 33), "| Space Statistics:       Total: ");
    EXPECT_NE(lines[3].find("Used:         2376 |"), std::string::npos) << lines[3];
    EXPECT_EQ(lines_between(r.out, 5, 8), golden("body_dos_util.txt"));
    // The report ends on a full page: its length is a multiple of 66 lines.
    EXPECT_EQ(lines.size() % 66, 0u);
}

TEST(Program, TwoRunsAppendToOneFile) {
    Harness h;
    fs::path root = body_example_tree(h.dir);
    fs::path cwd = h.dir / "cwd";
    fs::create_directory(cwd);
    std::string env = "SOURCE_DATE_EPOCH=1700000000 DOSDRIVE_A='" + root.string() + "'";
    ASSERT_EQ(run_zorvi(cwd, env, "A").code, 0);
    std::string first = read_file(cwd / "ZORVI.SPF");
    ASSERT_EQ(run_zorvi(cwd, env, "A /X").code, 0);
    std::string both = read_file(cwd / "ZORVI.SPF");
    // Has to hold before the substr calls, which throw when they start beyond the end of the
    // string.
    ASSERT_GT(both.size(), first.size());
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(both.substr(first.size(), 3), "\xC9\xCD\xCD") << "the second report starts at once with its own page 1";
    // The search starts where the first report ends, since that one has a page 1 with the same
    // clock time and would match as well.
    EXPECT_NE(both.find("Report Generated:  11/14/23  22:13:20            Page:    1", first.size()), std::string::npos);
}

TEST(Program, DrivesThatDoNotExist) {
    Harness h;
    fs::path cwd = h.dir / "cwd";
    fs::create_directory(cwd);
    const fs::path text = h.dir / "notes.txt";
    write_file(text, "no disk in here\n");
    struct Case { std::string env; const char* args; std::string stderr_has; };
    // The first two drives are mapped to something unusable, so the message names the setting and
    // the cause. The others have no mapping: a letter is told how to get one, anything else is
    // told which drives exist. The accented letter is two bytes and must come out whole, and -h
    // gets a hint about switches.
    const Case cases[] = {
        {"DOSDRIVE_B=/nonexistent/dir", "B /S", "zorvi: DOSDRIVE_B=/nonexistent/dir: "},
        {"DOSDRIVE_B=" + text.string(), "B /S", "zorvi: DOSDRIVE_B=" + text.string() + ": not a disk image"},
        {"", "Q /S", "zorvi: drive Q: does not exist; set DOSDRIVE_Q=<directory or image> to map it"},
        {"", "1 /S", "zorvi: drive 1: does not exist; drives are the letters A to Z"},
        {"", "\xC3\xA9 /S", "zorvi: drive \xC3\xA9: does not exist; drives are the letters A to Z"},
        {"", "-h /S", "zorvi: drive -: does not exist; drives are the letters A to Z, each set as "
                      "DOSDRIVE_<letter>=<directory or image>; switches begin with /, as in /H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = run_zorvi(cwd, "SOURCE_DATE_EPOCH=0 " + c.env, c.args);
        EXPECT_EQ(r.code, 15) << "DOS's invalid drive";
        // The message must open the notes, but only its beginning is fixed; the text after it may
        // vary. The count below then makes sure it is the only line.
        EXPECT_EQ(r.notes.find(c.stderr_has), 0u) << r.notes;
        EXPECT_EQ(std::count(r.notes.begin(), r.notes.end(), '\n'), 1) << r.notes;
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GT(lines.size(), 6u);
        EXPECT_EQ(lines[3], "| Space Statistics:       Total:           -1       Free:           -1       Used:            0 |");
        EXPECT_EQ(lines[6], "|                               |                               | Files:     0 Bytes:         0 |");
    }
}

// Images the fuzzers found crashing or exhausting a container library: the
// run names the damage on one line and maps the drive as absent.
TEST(Program, ContainersThatOnceCrashedTheirLibrariesAreNamedAsDamaged) {
    Harness h;
    fs::path cwd = h.dir / "cwd";
    fs::create_directory(cwd);
    const std::string kept = std::string(ZT_SOURCE_DIR) + "/tests/fuzz/regressions/";
    struct Case { const char* image; std::string make; const char* reason; };
    // Each command builds an image from a kept input, with {out} holding the place of the path,
    // which is known only at run time.
    const Case cases[] = {
        {"cut.qcow2", "cp '" + kept + "qcow3_data_cluster_cut_by_end_of_file_heap_overflow_in_libqcow.qcow' {out}",
         "qcow: the file is damaged: a data cluster at byte 5632 runs past the end of the file"},
        // The fuzzer's first byte chose the CopyQM reader; the file starts after it.
        {"damaged.cqm", "tail -c +2 '" + kept + "copyqm_open_null_dereference_in_libdsk.floppy' > {out}",
         "CopyQM image: the container is damaged (its reader crashed on it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = (h.dir / c.image).string();
        std::string make = c.make;
        // Replaces the five characters of {out} with the quoted path. It works on a copy, as the
        // cases are const.
        make.replace(make.find("{out}"), 5, "'" + image + "'");
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        Result r = run_zorvi(cwd, "SOURCE_DATE_EPOCH=0 DOSDRIVE_B='" + image + "'", "B /S");
        EXPECT_EQ(r.code, 15) << r.err;
        EXPECT_EQ(r.notes.find("zorvi: DOSDRIVE_B=" + image + ": " + c.reason), 0u) << r.notes;
        // One line in all: a reader that crashes must leave no output of its own among the
        // messages.
        EXPECT_EQ(std::count(r.notes.begin(), r.notes.end(), '\n'), 1) << r.notes;
    }
}

TEST(Program, AMalformedSourceDateEpochIsAnError) {
    Harness h;
    // Even a run that names no drive stops on the bad clock setting, with nothing written to
    // standard output.
    Result r = run_zorvi(h.dir, "SOURCE_DATE_EPOCH=yesterday", "/h");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("SOURCE_DATE_EPOCH"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

TEST(Program, CtrlBreakShowsCaretCAndEndsWith255) {
    Harness h;
    h.drives.mount('C', std::make_unique<MemVolume>());
    // The break is raised before the run begins, so the program meets it at its first check and
    // the test needs no timing.
    plat::raise_break_for_test();
    auto r = h.run("C /S");
    // Cleared so that a break still pending cannot end a later test in the same process.
    plat::clear_break();
    EXPECT_EQ(r->code, 255);
    bool shown = false;
    // The row depends on what was already on the screen, so all 25 rows, counted from 1, are
    // searched.
    for (int y = 1; y <= 25; ++y) shown |= r->con.row_text(y).rfind("^C", 0) == 0;
    EXPECT_TRUE(shown);
}

TEST(Program, CtrlBreakWhileTheReportGoesToStandardOutputKeepsWhatWasHandedOver) {
    Harness h;
    plat::Console con;
    zorvi::stop_on_break(con);
    std::string out = (h.dir / "out").string();
    zorvi::ReportPlace place;
    plat::UniqueFd out_fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // The report's standard output is an ordinary file here, so what was really written can be
    // read back; out_fd keeps ownership and must stay open while the sink is in use.
    place.stdout_fd = out_fd.get();
    // Stays at -1 if no Halt arrives, which makes the comparison with 255 fail.
    int code = -1;
    try {
        // The report lives inside the try block, so unwinding destroys it before the file is read
        // below. What the first put handed over must be in the file, and the second text must not.
        zorvi::OpenedReport report = zorvi::open_report(true, place, con);
        report.sink->put("handed over\r\n");
        plat::raise_break_for_test();
        report.sink->put("never written");
    } catch (const plat::Halt& halt) {
        code = halt.code;
    }
    EXPECT_EQ(code, 255);
    EXPECT_EQ(read_file(out), "handed over\r\n");
    EXPECT_EQ(con.row_text(1).substr(0, 3), "^C ");
    EXPECT_EQ(con.where_y(), 2);
}

TEST(Program, RunningOutOfMemoryEndsWithError203) {
    // Only the listing is replaced; the drive still mounts and answers like any MemVolume, so
    // memory runs out once the walk has begun.
    struct Exhausted : MemVolume {
        std::unique_ptr<plat::Listing> list(std::string_view, plat::Detail) override { throw std::bad_alloc(); }
    };
    Harness h;
    h.drives.mount('C', std::make_unique<Exhausted>());
    testing::internal::CaptureStderr();
    auto r = h.run("C");
    // The run takes place inside the test process, so the name in the message is that of the test
    // binary and is taken from the C library instead of being spelled out.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Runtime error 203 at 0000:0000.\r\n" + std::string(program_invocation_short_name) + ": Out of memory\n");
    EXPECT_EQ(r->code, 203);
}

TEST(Program, MapsAFatFloppyImage) {
    Harness h;
    fs::path img = h.dir / "work-floppy.img";
    // The image is kept compressed and unpacked into the scratch directory, so the run never
    // touches the fixture itself.
    std::string unzip = "gzip -dc '" + std::string(ZT_SOURCE_DIR) + "/tests/mapper/fixtures/work-floppy.img.gz' > '" +
                        img.string() + "'";
    ASSERT_EQ(std::system(unzip.c_str()), 0);
    fs::path cwd = h.dir / "cwd";
    fs::create_directory(cwd);
    Result r = run_zorvi(cwd, "SOURCE_DATE_EPOCH=585756309 DOSDRIVE_B='" + img.string() + "'", "B: /S");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.notes, "");
    expect_golden(r.out, "work_floppy.txt");
}

TEST(Program, AReaderThatGoesAwayDoesNotEndTheRun) {
    Harness h;
    fs::path root = h.dir / "drive";
    fs::create_directories(root);
    // At three files a line this makes about 1000 lines, more than the 64 KiB a Linux pipe usually
    // holds, so the program is still writing when head has left after 10 bytes.
    for (int i = 0; i < 3000; ++i) write_file(root / ("F" + std::to_string(i) + ".TXT"), "x");
    fs::path script = h.dir / "pipe.sh";
    // PIPESTATUS gives the exit code of the program instead of that of head. It exists in bash and
    // not in every sh, which is why the script is a file run by bash.
    write_file(script, "cd '" + h.dir.string() + "' && env DOSDRIVE_A='" + root.string() + "' " +
                           std::string(ZT_BINARY_DIR) + "/zorvi A /S </dev/null 2>/dev/null | head -c 10 >/dev/null\n" +
                           "exit ${PIPESTATUS[0]}\n");
    int status = std::system(("bash '" + script.string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Program, StandardOutputThatCannotTakeTheReportEndsWithAnError) {
    Harness h;
    fs::path root = body_example_tree(h.dir);
    fs::path cwd = h.dir / "cwd";
    fs::create_directory(cwd);
    // A file system with room for a few bytes only, when this machine lets us mount one.
    fs::path small = h.dir / "small";
    fs::create_directory(small);
    const bool mounted = std::system(("mount -t tmpfs -o size=4k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) == 0;
    // The filler takes the only 4096 bytes there are. A new file can still be created in the
    // directory, but its first data finds no room.
    if (mounted) write_file(small / "filler", std::string(4096, 'x'));

    struct Case { const char* what; std::string stdout_to; int code; const char* second_line; };
    // The device /dev/full refuses every write for lack of space, and >&- starts the program with
    // standard output closed, so the failure is a bad descriptor with another code.
    const Case cases[] = {
        {"full device", ">/dev/full", 101, "zorvi: standard output: No space left on device\n"},
        {"full file system", ">'" + (small / "map.txt").string() + "'", 101,
         "zorvi: standard output: No space left on device\n"},
        {"closed", ">&-", 6, "zorvi: standard output: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the case that writes into the small file system depends on the mount; it is
        // recognised by its path, and the others still run.
        if (c.stdout_to.find(small.string()) != std::string::npos && !mounted) {
            std::cerr << "skipped the full file system: mounting a tmpfs is refused here\n";
            continue;
        }
        Result r = run_zorvi(cwd, "DOSDRIVE_A='" + root.string() + "'", "A /S", c.stdout_to);
        EXPECT_EQ(r.code, c.code);
        char first[64];
        // The code is padded to three digits: 6 is printed as 006, while 101 stays as it is.
        std::snprintf(first, sizeof first, "Runtime error %03d at 0000:0000.\r\n", c.code);
        EXPECT_EQ(r.notes, first + std::string(c.second_line));
        EXPECT_TRUE(r.err.ends_with(r.notes)) << "the message follows the last screen";
        EXPECT_FALSE(fs::exists(cwd / "ZORVI.SPF"));
    }
    if (mounted) {
        EXPECT_EQ(std::system(("umount '" + small.string() + "'").c_str()), 0);
    }
}

// Names from the disk and from the environment reach the terminal escaped,
// on lines that all begin with the program's name: a directory named to
// colour the terminal and break the line does neither.
TEST(Program, HostileNamesInMessagesAreEscaped) {
    Harness h;   // only for its scratch directory
    // Holds an escape sequence that would turn the terminal red and a newline that would split the
    // message in two.
    const std::string hostile = "bad\033[31mRED\nline";
    const fs::path root = h.dir / "tree";
    fs::create_directories(root / hostile / "inner");
    write_file(root / "plain.txt", "x");
    // Permission bits do not stop root, so the refusal shows only because the program runs through
    // run_unprivileged below.
    fs::permissions(root / hostile, fs::perms::none);   // not readable for the unprivileged user
    const fs::path not_image = h.dir / "img\033]0;title\a\xff.bin";
    write_file(not_image, "plain text, no disk");
    const std::string dir = h.dir.string();
    struct Case { std::string env; const char* args; int code; std::string line; };
    // An unreadable directory is only noted and the run still ends with 0; a drive that cannot be
    // opened gives 15. Control bytes are expected as octal or as \n, and the byte 0xFF, which is
    // not valid UTF-8, as \xff.
    const Case cases[] = {
        {"DOSDRIVE_A=" + shell_quoted(root), "A /S", 0,
         " (" + root.string() + "/bad\\033[31mRED\\nline) not read in full: Permission denied\n"},
        {"DOSDRIVE_B=" + shell_quoted(not_image), "B /S", 15,
         "zorvi: DOSDRIVE_B=" + dir + "/img\\033]0;title\\007\\xff.bin: not a disk image"},
        {"DOSDRIVE_B=" + shell_quoted(h.dir / "gone\n\033[2J"), "B /S", 15,
         "zorvi: DOSDRIVE_B=" + dir + "/gone\\n\\033[2J: No such file or directory; drive B: does not exist\n"},
    };
    fs::path cwd = h.dir / "cwd";
    fs::create_directory(cwd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The lambda collects what went wrong in a string, empty when all is well, and the
        // expectation stands outside it. An unescaped newline would cut the note short, so the
        // search for the expected line would fail too.
        const std::string problem = run_unprivileged([&]() -> std::string {
            Result r = run_zorvi(cwd, "SOURCE_DATE_EPOCH=0 " + c.env, c.args);
            std::string found;
            if (r.code != c.code) found += "exit code " + std::to_string(r.code) + "; ";
            if (r.notes.find(c.line) == std::string::npos) found += "no line holding the name escaped; ";
            // The cast matters: where char is signed, 0xFF would be negative and count as a
            // control byte. Newline and carriage return are allowed since the messages end with
            // them.
            for (char ch : r.err)
                if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\r') || ch == '\x7F')
                    found += "a raw control byte; ";
            std::istringstream notes(r.notes);
            for (std::string line; std::getline(notes, line);)
                if (line.rfind("zorvi: ", 0) != 0) found += "a line without the program's name: " + line + "; ";
            return found.empty() ? "" : found + "standard error: " + r.err;
        });
        EXPECT_EQ(problem, "");
    }
}

namespace {
// The address space this process has mapped, in bytes.
[[maybe_unused]] rlim_t mapped_bytes() {
    std::istringstream status(read_file("/proc/self/status"));
    // The kernel gives the size in kB after a tab and spaces, which stoull skips: a value of 2048
    // becomes 2097152 bytes. Without such a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// A drive whose root lists subdirectories without end.
struct EndlessVolume : plat::Volume {
    int64_t total_bytes() override { return 1; }
    int64_t free_bytes() override { return 1; }
    // The root's listing never ends, so a walk that collects its entries grows until memory runs
    // out. Any other directory is refused.
    std::unique_ptr<plat::Listing> list(std::string_view dir, plat::Detail) override {
        struct Endless : plat::Listing {
            uint32_t n = 0;
            bool next(plat::DirEntry& e) override {
                // The counter makes every name different: D1, D2 and so on.
                e = plat::DirEntry{"D" + std::to_string(++n), plat::kDirectory, 0, 0};
                return true;
            }
        };
        if (dir != "\\") return nullptr;
        return std::make_unique<Endless>();
    }
};
}  // namespace

// A limit on the address space ends a run with a report or a message and
// an exit code, never an abort: reader threads that cannot start leave the
// walk to those that did (the same report), and tables that outgrow the
// limit end with run-time error 203.
TEST(Program, AMemoryLimitGivesTheReportOrError203) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    // Supplies only the scratch directory; the runs use harnesses of their own, so none appends to
    // another's report.
    Harness base;
    const fs::path root = base.dir / "tree";
    for (int d = 0; d < 20; ++d) {
        fs::create_directories(root / ("D" + std::to_string(d)));
        write_file(root / ("D" + std::to_string(d)) / "F.TXT", "f");
    }
    Harness unlimited;
    unlimited.drives.map('A', root.string());
    // The run without a limit gives the report the limited one is measured against; finding D19
    // shows that it covers the tree to its last directory.
    const std::string whole = unlimited.run("A /S")->report;
    ASSERT_NE(whole.find("D19"), std::string::npos);

    Harness threads;
    threads.drives.map('A', root.string());
    // The limit is set in a child process, because it holds for the whole process and would
    // otherwise stay on for the tests that follow.
    EXPECT_EQ(run_in_child([&] {
        // Less than one reader thread's stack more than the process has now.
        struct rlimit lim {mapped_bytes() + (4u << 20), mapped_bytes() + (4u << 20)};
        setrlimit(RLIMIT_AS, &lim);
        auto r = threads.run("A /S");
        // Free space on the host can change between the two runs, so it is taken out of both
        // reports before they are compared.
        return "exit code " + std::to_string(r->code) + (without_free_space(r->report) == without_free_space(whole) ? "" : ", another report");
    }), "exit code 0");

    Harness endless;
    endless.drives.mount('C', std::make_unique<EndlessVolume>());
    EXPECT_EQ(run_in_child([&] {
        // The 32 MiB on top of what is already mapped leave room to start the run, but not for
        // tables that grow without end.
        struct rlimit lim {mapped_bytes() + (32u << 20), mapped_bytes() + (32u << 20)};
        setrlimit(RLIMIT_AS, &lim);
        // Captured inside the child, where the message is written, and returned together with the
        // exit code.
        testing::internal::CaptureStderr();
        auto r = endless.run("C");
        return "exit code " + std::to_string(r->code) + "; " + testing::internal::GetCapturedStderr();
    }), "exit code 203; Runtime error 203 at 0000:0000.\r\n" + std::string(program_invocation_short_name) +
            ": Out of memory\n");
#endif
}
