// The built program and its report file: runs appending at once, a disk
// that fails, limits of the process. Each run is its own process here, as
// users start them.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "harness.h"
#include "support/run_command.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
const std::string kZorvi = std::string(ZT_BINARY_DIR) + "/zorvi";

// A tree whose report takes several of the program's write blocks.
fs::path many_files(const fs::path& base) {
    const fs::path root = base / "drive";
    fs::create_directories(root / "SUB");
    for (int i = 0; i < 3000; ++i) write_file(root / ("F" + std::to_string(i) + ".TXT"), std::to_string(i));
    write_file(root / "SUB" / "INNER.TXT", "inner");
    return root;
}

// `zorvi A` in `cwd` with drive A at `root` and a fixed date, through the
// shell: `before` runs first in the same shell (ulimit), `env` is added.
CommandResult run_zorvi(const fs::path& cwd, const fs::path& root, const std::string& before = "",
                        const std::string& env = "") {
    // The redirections come before the limit: the shell needs descriptors for them.
    return run_command("cd " + shell_quoted(cwd) + " && (" + before + " exec env TZ=UTC SOURCE_DATE_EPOCH=1700000000 DOSDRIVE_A=" +
                       shell_quoted(root) + " " + env + " " + shell_quoted(kZorvi) + " A) </dev/null >/dev/null");
}

// The messages among what a run without a terminal wrote on standard
// error; the rest is its last screen.
std::string messages_of(const std::string& err) {
    std::istringstream in(err);
    std::string said;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("zorvi: ", 0) == 0 || line.rfind("Runtime error ", 0) == 0) said += line + "\n";
    return said;
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Starts the program without waiting for it; its output goes nowhere.
pid_t start_zorvi(const fs::path& cwd, const fs::path& root) {
    std::vector<std::string> env = {"TZ=UTC", "SOURCE_DATE_EPOCH=1700000000", "DOSDRIVE_A=" + root.string(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = kZorvi, a1 = "A";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();   // no terminal to draw on
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

// Whether process `pid` holds `file` open.
bool holds_open(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec) == file) return true;
    }
    return false;
}
}  // namespace

// Runs started together, all waiting for the file at once: each report
// lands whole, one after the other, byte for byte as one run's report.
TEST(ReportFileProgram, RunsAppendingAtOnceEachLandWhole) {
    TempDir base;
    // A disk image, so that every run sees the same free space.
    const fs::path root = base / "drive.img";
    const std::string make = "mkfs.fat -C " + shell_quoted(root) + " 16384 && mcopy -s -m -i " + shell_quoted(root) + " " +
                             shell_quoted(many_files(base.path())) + " ::/";
    if (run_command(make).code != 0) GTEST_SKIP() << "mkfs.fat and mcopy (dosfstools, mtools) are needed";
    const fs::path alone = base / "alone";
    fs::create_directory(alone);
    ASSERT_EQ(run_zorvi(alone, root).code, 0);
    const std::string one = read_file(alone / "ZORVI.SPF");
    ASSERT_GT(one.size(), zorvi::kReportBlockSize) << "a report of several blocks";

    for (int runs : {2, 4}) {
        SCOPED_TRACE(std::to_string(runs) + " runs");
        const fs::path cwd = base / ("together" + std::to_string(runs));
        fs::create_directory(cwd);
        const fs::path spf = cwd / "ZORVI.SPF";
        write_file(spf, "");
        // Held here until every run has opened the file and waits for it.
        plat::UniqueFd holder(::open(spf.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
        std::vector<pid_t> pids;
        for (int i = 0; i < runs; ++i) pids.push_back(start_zorvi(cwd, root));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (pid_t pid : pids)
            while (!holds_open(pid, fs::canonical(spf)) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(read_file(spf), "") << "nothing is written while the file is held";
        holder.reset();
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const std::string all = read_file(spf);
        EXPECT_EQ(all.size(), one.size() * static_cast<size_t>(runs));
        EXPECT_TRUE(all == repeated(one, runs)) << "the reports are interleaved or cut";
    }
}

// A report file that cannot be opened, examined or cut is a run-time error
// with its DOS code; the file is never replaced by a new one.
TEST(ReportFileProgram, AFailingReportFileIsAnErrorAndStaysAsItWas) {
    TempDir base;
    const fs::path root = base / "drive";
    fs::create_directory(root);
    write_file(root / "A.TXT", "a");
    struct Case { const char* what; const char* fail; std::string before; int code; const char* reason; };
    const Case cases[] = {
        {"open fails", "openat", "old report\r\n", 162, "Input/output error"},
        {"its size cannot be read", "fstat", "old report\r\n", 162, "Input/output error"},
        {"its end cannot be read", "pread", "old report\r\n", 162, "Input/output error"},
        {"the end-of-file byte cannot be cut", "ftruncate", "old report\x1A", 162, "Input/output error"},
        {"it is a directory", "", "", 5, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path cwd = base / (std::string("cwd-") + c.fail);
        fs::create_directory(cwd);
        const fs::path spf = cwd / "ZORVI.SPF";
        if (*c.fail) {
            write_file(spf, c.before);
        } else {
            fs::create_directory(spf);
            write_file(spf / "KEEP.TXT", "kept");
        }
        const std::string shim = *c.fail ? std::string("LD_PRELOAD=") + ZT_FAIL_IO_SHIM + " ZT_FAIL_NAME=ZORVI.SPF ZT_FAIL_CALL=" +
                                               c.fail + " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\""
                                         : "";
        const CommandResult r = run_zorvi(cwd, root, "", shim);
        EXPECT_EQ(r.code, c.code);
        char head[64];
        std::snprintf(head, sizeof head, "Runtime error %03d at 0000:0000.\r\n", c.code);
        EXPECT_EQ(messages_of(r.err), std::string(head) + "zorvi: ZORVI.SPF: " + c.reason + "\n") << r.err;
        if (*c.fail) {
            EXPECT_EQ(read_file(spf), c.before);
        } else {
            EXPECT_EQ(read_file(spf / "KEEP.TXT"), "kept");
        }
    }
}

// A low limit on open descriptors makes the walk hold fewer and read with
// fewer threads: the report comes out whole and the same as without it.
TEST(ReportFileProgram, ALowDescriptorLimitStillGivesTheWholeReport) {
    TempDir base;
    const fs::path root = base / "drive";
    // Wider and deeper than what the lowest limits leave the walk.
    for (int i = 0; i < 40; ++i) {
        const fs::path deep = root / ("DIR" + std::to_string(i)) / "A" / "B" / "C";
        fs::create_directories(deep);
        write_file(deep / ("F" + std::to_string(i) + ".TXT"), "x");
    }
    std::string want;
    for (const char* limit : {"", "ulimit -n 64 &&", "ulimit -n 16 &&", "ulimit -n 8 &&"}) {
        SCOPED_TRACE(limit);
        const fs::path cwd = base / "cwd";
        fs::remove_all(cwd);
        fs::create_directories(cwd);
        const CommandResult r = run_zorvi(cwd, root, limit);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string report = read_file(cwd / "ZORVI.SPF");
        if (want.empty()) {
            want = report;
            ASSERT_NE(want.find("F39"), std::string::npos);
        }
        EXPECT_EQ(without_free_space(report), without_free_space(want));
    }
}

// Limits of the process end a run with a message and an exit code, never a
// signal; a report file cut short by one is put back.
TEST(ReportFileProgram, ProcessLimitsEndWithAMessageAndAnExitCode) {
    TempDir base;
    const fs::path root = many_files(base.path());
    fs::create_directories(root / "D1/D2/D3");
    write_file(root / "D1/D2/D3/DEEP.TXT", "deep");
    struct Case { const char* limit; int code; const char* reason; bool sanitizers_too; };
    const Case cases[] = {
        // 64 blocks of 512 bytes: the report needs more.
        {"ulimit -f 64", 101, "ZORVI.SPF: File too large", true},
        // Standard input, output and error, the drive's root and two more.
        // The sanitizers' runtime checks memory through a pipe of its own,
        // so under them this limit fails in the runtime, not the program.
        {"ulimit -n 5", 4, ": Too many open files", false},
    };
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        if (kSanitized && !c.sanitizers_too) continue;
        const fs::path cwd = base / "cwd";
        fs::create_directories(cwd);
        write_file(cwd / "ZORVI.SPF", "earlier report\r\n");
        const CommandResult r = run_zorvi(cwd, root, std::string(c.limit) + " &&");
        EXPECT_EQ(r.code, c.code) << "-1 is a death by signal; " << r.err;
        char head[64];
        std::snprintf(head, sizeof head, "Runtime error %03d at 0000:0000.\r\nzorvi: ", c.code);
        const std::string said = messages_of(r.err);
        EXPECT_EQ(said.rfind(head, 0), 0u) << said;
        EXPECT_TRUE(said.ends_with(std::string(c.reason) + "\n")) << said;
        EXPECT_EQ(read_file(cwd / "ZORVI.SPF"), "earlier report\r\n");
    }
}
