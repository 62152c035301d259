// Appending to ZORVI.SPF, and the ways writing the report can fail.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "harness.h"
#include "support/unprivileged.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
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
    for (int i = 0; i < 6000; ++i) v->add("\\", "F" + std::to_string(i) + ".TXT", plat::kArchive, i, stamp(1995, 5, 5));
    return v;
}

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
        if (!c.before.empty()) write_file(h.dir / "ZORVI.SPF", c.before);
        h.drives.mount('C', tiny());
        auto r = h.run("C");
        ASSERT_EQ(r->code, 0);
        EXPECT_EQ(r->report, c.after_cut + one);
    }
}

TEST(ReportFile, AFullDiskStopsWithError101) {
    Harness h;
    fs::create_symlink("/dev/full", h.dir / "ZORVI.SPF");
    h.drives.mount('C', tiny());
    testing::internal::CaptureStderr();
    auto r = h.run("C");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r->code, 101);
    EXPECT_EQ(err, "Runtime error 101 at 0000:0000.\r\n" + std::string(program_invocation_short_name) +
                       ": ZORVI.SPF: No space left on device\n");
    EXPECT_EQ(r->con.row_text(11).substr(0, 28), "Generating Disk Map      :  ");
    EXPECT_EQ(r->con.row_text(13).find("Completed"), std::string::npos);
}

TEST(ReportFile, TheFileKeepsWhatTheDiskTookBeforeItFilledUp) {
    const std::string full = report_of(big());
    ASSERT_GT(full.size(), 150000u);
    Harness h;
    h.drives.mount('C', big());
    EXPECT_EQ(run_in_child([&] {
        struct rlimit lim {100000, 100000};
        std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
        return exit_code_of(h.run("C"));
    }), "exit code 101");
    std::string kept = read_file(h.dir / "ZORVI.SPF");
    EXPECT_EQ(kept.size(), 100000u);
    EXPECT_EQ(kept, full.substr(0, kept.size()));
}

TEST(ReportFile, AReadOnlyReportStopsWithError5AndStaysUnchanged) {
    Harness h;
    write_file(h.dir / "ZORVI.SPF", "old report\r\n");
    fs::permissions(h.dir / "ZORVI.SPF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(h.dir, fs::perms::all);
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
    fs::permissions(h.dir / "ZORVI.SPF", fs::perms::owner_write);
    fs::permissions(h.dir, fs::perms::all);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((h.dir / "ZORVI.SPF").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    h.drives.mount('C', tiny());
    EXPECT_EQ(run_unprivileged([&] { return exit_code_of(h.run("C")); }), "exit code 0");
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
    h.dir = gone.parent_path();
}

TEST(ReportFile, StandardOutputLeavesZorviSpfAlone) {
    Harness h;
    write_file(h.dir / "ZORVI.SPF", "untouched");
    h.drives.mount('C', tiny());
    auto r = h.run("C /S");
    EXPECT_EQ(r->code, 0);
    EXPECT_EQ(read_file(h.dir / "ZORVI.SPF"), "untouched");
    EXPECT_EQ(r->stdout_bytes, report_of(tiny()));
}
