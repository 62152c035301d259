// Appending to ZORVI.SPF, and the ways writing the report can fail.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "harness.h"
#include "sink.h"
#include "core/ctrl_break.h"
#include "support/unprivileged.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
// Builds a new volume on each call, because mounting takes ownership of it; a test that needs the
// same disk twice calls this twice.
std::unique_ptr<MemVolume> tiny() {
    auto v = std::make_unique<MemVolume>();
    v->label = "TINY";
    v->total = 10;
    v->free = 5;
    v->add("\\", "ONE.TXT", plat::kArchive, 1, stamp(1995, 5, 5));
    return v;
}

// A volume big enough for a report of several blocks.
std::unique_ptr<MemVolume> big() {
    auto v = std::make_unique<MemVolume>();
    v->total = 10;
    v->free = 5;
    // 6000 files make the report pass 150000 bytes, which the file size test asserts before it
    // sets its limit of 100000.
    for (int i = 0; i < 6000; ++i) v->add("\\", "F" + std::to_string(i) + ".TXT", plat::kArchive, i, stamp(1995, 5, 5));
    return v;
}

// Runs in a Harness of its own, so the text it returns holds one report and nothing from the
// calling test's ZORVI.SPF. The tests use it as the expected bytes.
std::string report_of(std::unique_ptr<MemVolume> v, const std::string& tail = "C") {
    Harness h;
    h.drives.mount('C', std::move(v));
    return h.run(tail)->report;
}

// A run's exit code as a child process reports it.
std::string exit_code_of(const std::unique_ptr<Run>& r) { return "exit code " + std::to_string(r->code); }
}  // namespace

TEST(ReportFile, RunsAppendAndCutATrailingEndOfFileMark) {
    const std::string one = report_of(tiny());
    ASSERT_FALSE(one.empty());
    // `after_cut` is what must remain of `before` ahead of the new report. The mark is looked for
    // in the last 128 bytes, and the cut falls at the first one there. With 200 bytes after
    // "X\x1A" the file has 202 bytes, the search starts at offset 74 and the mark at offset 1
    // stays. With 300 + 1 + 100 bytes it starts at offset 273, finds the mark at 300 and keeps 300
    // bytes.
    struct Case { const char* what; std::string before, after_cut; };
    const Case cases[] = {
        {"no file yet", "", ""},
        {"an earlier report", one, one},
        {"a trailing end-of-file byte", "abc\x1A", "abc"},
        {"text after the end-of-file byte", "abc\x1A" "def\x1A", "abc"},
        {"an end-of-file byte before the last 128 bytes", "X\x1A" + std::string(200, 'y'), "X\x1A" + std::string(200, 'y')},
        {"an end-of-file byte inside the last 128", std::string(300, 'p') + "\x1A" + std::string(100, 'q'), std::string(300, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        // An empty `before` leaves the file out altogether, so that case also covers creating it.
        if (!c.before.empty()) write_file(h.dir / "ZORVI.SPF", c.before);
        h.drives.mount('C', tiny());
        auto r = h.run("C");
        ASSERT_EQ(r->code, 0);
        EXPECT_EQ(r->report, c.after_cut + one);
    }
}

TEST(ReportFile, AFullDiskStopsWithError101) {
    Harness h;
    // Opening /dev/full succeeds and each write to it fails with "no space left", so the error
    // comes from writing the report, not from opening it.
    fs::create_symlink("/dev/full", h.dir / "ZORVI.SPF");
    h.drives.mount('C', tiny());
    testing::internal::CaptureStderr();
    auto r = h.run("C");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r->code, 101);
    // The run happens inside the test's own process, so the message starts with the test program's
    // name.
    EXPECT_EQ(err, "Runtime error 101 at 0000:0000.\r\n" + std::string(program_invocation_short_name) +
                       ": ZORVI.SPF: No space left on device\n");
    // The progress label is still on row 11 and the completion line is missing from row 13: the
    // run stopped in the middle of its work.
    EXPECT_EQ(r->con.row_text(11).substr(0, 28), "Generating Disk Map      :  ");
    EXPECT_EQ(r->con.row_text(13).find("Completed"), std::string::npos);
}

// A run that cannot finish its report leaves the file exactly as it found
// it: the next run must not glue its report onto half of this one.
TEST(ReportFile, AFileSizeLimitEndsWith101AndPutsTheFileBack) {
    const std::string full = report_of(big());
    ASSERT_GT(full.size(), 150000u);
    // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
    // and d, e and f are hex digits.
    const std::string earlier[] = {"", "earlier report\r\n", "abc\x1A" "def"};
    for (const std::string& before : earlier) {
        SCOPED_TRACE(testing::PrintToString(before));
        Harness h;
        if (!before.empty()) write_file(h.dir / "ZORVI.SPF", before);
        h.drives.mount('C', big());
        // The limit is set in a child because it holds for the whole process: the hard limit is
        // lowered too, and an ordinary user could not raise it again for later tests.
        const std::string said = run_in_child([&] {
            zorvi::prepare_signals();   // the program's own: no death by SIGXFSZ
            struct rlimit lim {100000, 100000};
            setrlimit(RLIMIT_FSIZE, &lim);
            testing::internal::CaptureStderr();
            const std::string code = exit_code_of(h.run("C"));
            return code + "; " + testing::internal::GetCapturedStderr();
        });
        EXPECT_EQ(said, "exit code 101; Runtime error 101 at 0000:0000.\r\n" + std::string(program_invocation_short_name) +
                            ": ZORVI.SPF: File too large\n");
        // For "abc\x1A" "def" this means the mark and the text behind it are back, although a run
        // that succeeds cuts them off.
        EXPECT_EQ(read_file(h.dir / "ZORVI.SPF"), before);
    }
}

namespace {
std::string status_text(int status) {
    // waitpid is called without WUNTRACED, so a child that was not ended by a signal has exited
    // and WEXITSTATUS is valid.
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

// Runs the mapper in a child that pauses once the first block of its report
// is in the file, and sends `signal` from outside then. Returns how the
// child ended; `grown` gets the file as it was during the pause.
std::string run_stopped_by_signal(Harness& h, int signal, std::string& grown) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    plat::UniqueFd paused(fds[0]), pausing(fds[1]);
    // Text still buffered in stdio would be copied into the child by the fork and could come out
    // twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        paused.reset();
        zorvi::prepare_signals();
        ::alarm(60);   // a run that never pauses ends by SIGALRM, not by hanging the test
        // Called after a block is written. The byte tells the parent that the pause has begun; the
        // loop then holds the report at that block until a signal ends the process or the break
        // flag is raised.
        h.after_block = [&](uint64_t) {
            if (::write(pausing.get(), "p", 1) != 1) ::_exit(2);
            // Ctrl-Break only raises a flag: the run notices it at its next screen write.
            while (!plat::break_pending()) ::usleep(1000);
        };
        ::_exit(h.run("C")->code);
    }
    // The parent must drop its own writing end, or the read below would wait forever if the child
    // ended without pausing.
    pausing.reset();
    char c = 0;
    // If the child ended before its pause, read returns 0 and `grown` stays empty, which fails the
    // caller's size check.
    if (::read(paused.get(), &c, 1) == 1) grown = read_file(h.dir / "ZORVI.SPF");
    ::kill(pid, signal);
    int status = 0;
    // Until the child is waited for here its pid cannot be reused, so the signal above cannot
    // reach another process.
    if (::waitpid(pid, &status, 0) != pid) return "no child";
    return status_text(status);
}
}  // namespace

TEST(ReportFile, ASignalOrCtrlBreakMidReportPutsTheFileBack) {
    struct Case { const char* what; int signal; std::string before; std::string ends; };
    const Case cases[] = {
        {"SIGTERM, no file before", SIGTERM, "", "ended by signal 15"},
        {"SIGHUP", SIGHUP, "earlier report\r\n", "ended by signal 1"},
        {"SIGUSR1 after an end-of-file byte was cut", SIGUSR1, "abc\x1A" "def", "ended by signal 10"},
        {"Ctrl-Break", SIGINT, "abc\x1A", "exit code 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        if (!c.before.empty()) write_file(h.dir / "ZORVI.SPF", c.before);
        h.drives.mount('C', big());
        std::string grown;
        // The first three signals must still show as the cause of death after the file is put
        // back; Ctrl-Break comes out as an ordinary exit with code 255.
        EXPECT_EQ(run_stopped_by_signal(h, c.signal, grown), c.ends);
        EXPECT_GE(grown.size(), zorvi::kReportBlockSize) << "the signal came once the report had begun";
        EXPECT_EQ(read_file(h.dir / "ZORVI.SPF"), c.before);
    }
}

// A run that finds the report file held by another waits, says so on its
// screen, and then appends after what the other wrote; Ctrl-Break ends the
// wait with the file untouched.
TEST(ReportFile, ARunWaitsWhileAnotherHoldsTheFile) {
    const std::string one = report_of(tiny());
    const std::string note = "(waiting: another run writes ZORVI.SPF)";
    struct Case { const char* what; bool break_while_waiting; int code; std::string after; };
    const Case cases[] = {
        {"the other lets go", false, 0, "first\r\nsecond\r\n" + one},
        {"Ctrl-Break while waiting", true, 255, "first\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        write_file(h.dir / "ZORVI.SPF", "first\r\n");
        plat::UniqueFd other(::open((h.dir / "ZORVI.SPF").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        // flock belongs to the open file description, so this lock holds off the run's own open of
        // the file even within one process.
        ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
        // The other writer, watching the run's screen.
        struct Other : plat::Display {
            int fd;
            bool stop;
            const std::string& note;
            bool seen = false;
            Other(int f, bool s, const std::string& n) : fd(f), stop(s), note(n) {}
            void changed(const plat::Console& con) override {
                // The note must start at offset 39 of row 11. `seen` makes the reaction happen
                // once, however often the screen changes afterwards.
                if (seen || con.row_text(11).find(note) != 39) return;
                seen = true;
                // The lock stays held in this case, so the break is what has to end the wait.
                if (stop) {
                    plat::raise_break_for_test();
                    return;
                }
                // Written before the lock is released, so the run must find the end of the file
                // after its wait: "first\r\n" ends at 7, and the report has to start at 15.
                EXPECT_EQ(::write(fd, "second\r\n", 8), 8);
                ::flock(fd, LOCK_UN);
            }
            void flush(const plat::Console&) override {}
        } watching(other.get(), c.break_while_waiting, note);
        h.display = &watching;
        h.drives.mount('C', tiny());
        auto r = h.run("C");
        // The break flag lives outside the Harness and would otherwise carry over into the next
        // run in this process.
        plat::clear_break();
        EXPECT_TRUE(watching.seen);
        EXPECT_EQ(r->code, c.code);
        EXPECT_EQ(read_file(h.dir / "ZORVI.SPF"), c.after);
        if (c.code == 0) {
            EXPECT_EQ(r->con.row_text(11).find(note), std::string::npos) << "the note goes with the wait";
        }
    }
}

TEST(ReportFile, AReadOnlyReportStopsWithError5AndStaysUnchanged) {
    Harness h;
    write_file(h.dir / "ZORVI.SPF", "old report\r\n");
    fs::permissions(h.dir / "ZORVI.SPF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The directory is open to everyone, so error 5 comes from the file's own mode, and a run that
    // replaced the file instead would be noticed.
    fs::permissions(h.dir, fs::perms::all);
    // Root is not held back by permission bits, so under root the file is given to the
    // unprivileged id that the run is meant to use.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((h.dir / "ZORVI.SPF").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    h.drives.mount('C', tiny());
    EXPECT_EQ(run_unprivileged([&] { return exit_code_of(h.run("C")); }), "exit code 5");
    EXPECT_EQ(read_file(h.dir / "ZORVI.SPF"), "old report\r\n");
}

TEST(ReportFile, AWriteOnlyReportIsAppendedToNotReplaced) {
    Harness h;
    write_file(h.dir / "ZORVI.SPF", "old report\r\n");
    // With no read permission the run cannot look for an end-of-file mark, yet it must still
    // append.
    fs::permissions(h.dir / "ZORVI.SPF", fs::perms::owner_write);
    fs::permissions(h.dir, fs::perms::all);
    // Only the owner may write this file, so the unprivileged id has to own it for the append to
    // succeed.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((h.dir / "ZORVI.SPF").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    h.drives.mount('C', tiny());
    EXPECT_EQ(run_unprivileged([&] { return exit_code_of(h.run("C")); }), "exit code 0");
    // Gives the owner read permission again so that the test can read the result.
    fs::permissions(h.dir / "ZORVI.SPF", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(h.dir / "ZORVI.SPF"), "old report\r\n" + report_of(tiny()));
}

TEST(ReportFile, AMissingCurrentDirectoryStopsWithError3) {
    Harness h;
    fs::path gone = h.dir / "gone";
    fs::create_directory(gone);
    h.dir = gone;   // the run's current directory
    h.drives.mount('C', tiny());
    // Remove the directory once the run has it open: Harness opens it first.
    struct Remover : plat::Volume {
        std::unique_ptr<plat::Volume> inner;
        fs::path victim;
        // Removes the directory when the run asks for the disk's size, before the report file is
        // created. fs::remove takes only an empty directory, and a second call on a missing one
        // does no harm.
        int64_t total_bytes() override { fs::remove(victim); return inner->total_bytes(); }
        int64_t free_bytes() override { return inner->free_bytes(); }
        std::unique_ptr<plat::Listing> list(std::string_view d, plat::Detail de) override { return inner->list(d, de); }
    };
    auto rem = std::make_unique<Remover>();
    rem->inner = tiny();
    rem->victim = gone;
    h.drives.mount('C', std::move(rem));
    testing::internal::CaptureStderr();
    auto r = h.run("C");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r->code, 3);
    EXPECT_EQ(err, "Runtime error 003 at 0000:0000.\r\n" + std::string(program_invocation_short_name) +
                       ": ZORVI.SPF: No such file or directory\n");
    // Points the Harness back to the directory it had before, since `gone` no longer exists.
    h.dir = gone.parent_path();
}

TEST(ReportFile, StandardOutputLeavesZorviSpfAlone) {
    Harness h;
    write_file(h.dir / "ZORVI.SPF", "untouched");
    h.drives.mount('C', tiny());
    auto r = h.run("C /S");
    EXPECT_EQ(r->code, 0);
    EXPECT_EQ(read_file(h.dir / "ZORVI.SPF"), "untouched");
    // With /S the same bytes go to standard output as a plain run puts in the file.
    EXPECT_EQ(r->stdout_bytes, report_of(tiny()));
}
