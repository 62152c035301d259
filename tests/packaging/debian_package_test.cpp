// The Debian package, made as a packager makes it: dpkg-buildpackage on a
// copy of the source tree, then lintian and hardening-check on what it made,
// and the programs unpacked from it. Nothing is installed on this machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>

#include "packaging/recorded_block.h"
#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {

const char* const kPrograms[] = {"zorvi", "tavrin", "zorvi-pdf"};
constexpr auto kBuildPatience = std::chrono::minutes(50);

CommandResult run_shell(const std::string& command, std::chrono::milliseconds timeout = std::chrono::minutes(5)) {
    CommandResult r;
    r.code = run_process({"/bin/sh", "-c", command}, &r.out, &r.err, timeout);
    return r;
}

bool on_path(const std::string& program) {
    return run_shell("command -v " + shell_quoted(program) + " >/dev/null").code == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The tree as a fresh clone has it: the files git knows and those it does
// not ignore, so no build folder comes along. Empty, or what went wrong.
std::string copy_source_tree(const fs::path& from, const fs::path& to) {
    CommandResult listed = run_shell("git -C " + shell_quoted(from) + " ls-files -z --cached --others --exclude-standard");
    if (listed.code != 0) return "git ls-files failed: " + listed.err;
    std::istringstream names(listed.out);
    for (std::string name; std::getline(names, name, '\0');) {
        const fs::path source = from / name;
        if (!fs::exists(fs::symlink_status(source))) continue;   // deleted, not yet committed
        fs::create_directories((to / name).parent_path());
        fs::copy(source, to / name, fs::copy_options::copy_symlinks);
    }
    return {};
}

// One package build for all the checks: it takes minutes.
class DebianPackage : public testing::Test {
protected:
    struct Built {
        TempDir dir;
        fs::path source, deb, dbgsym_deb, changes, unpacked, unpacked_dbgsym;
        std::string version, failure;
    };
    static inline std::unique_ptr<Built> built_;

    static void SetUpTestSuite() {
        if (!on_path("dpkg-buildpackage")) return;
        built_ = std::make_unique<Built>();
        Built& b = *built_;
        b.source = b.dir / "zorvi-tavrin";
        b.failure = copy_source_tree(ZT_SOURCE_DIR, b.source);
        if (!b.failure.empty()) return;
        CommandResult r = run_shell("cd " + shell_quoted(b.source) + " && dpkg-buildpackage -us -uc -b -jauto 2>&1",
                                    kBuildPatience);
        if (r.code != 0) {
            const std::string& log = r.out;
            b.failure = "dpkg-buildpackage failed:\n" + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
            return;
        }
        b.version = run_shell("cd " + shell_quoted(b.source) + " && dpkg-parsechangelog -S Version").out;
        if (!b.version.empty() && b.version.back() == '\n') b.version.pop_back();
        for (const auto& e : fs::directory_iterator(b.dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("zorvi-tavrin-dbgsym_", 0) == 0 && e.path().extension() == ".deb") b.dbgsym_deb = e.path();
            else if (name.rfind("zorvi-tavrin_", 0) == 0 && e.path().extension() == ".deb") b.deb = e.path();
            else if (e.path().extension() == ".changes") b.changes = e.path();
        }
        b.unpacked = b.dir / "unpacked";
        b.unpacked_dbgsym = b.dir / "unpacked-dbgsym";
        if (b.deb.empty() || b.changes.empty()) {
            b.failure = "no .deb or .changes beside the tree:\n" + r.out;
            return;
        }
        if (run_shell("dpkg-deb -x " + shell_quoted(b.deb) + " " + shell_quoted(b.unpacked)).code != 0)
            b.failure = "dpkg-deb -x failed on " + b.deb.string();
        if (!b.dbgsym_deb.empty())
            run_shell("dpkg-deb -x " + shell_quoted(b.dbgsym_deb) + " " + shell_quoted(b.unpacked_dbgsym));
    }
    static void TearDownTestSuite() { built_.reset(); }

    void SetUp() override {
        if (!built_) GTEST_SKIP() << "dpkg-buildpackage is not installed (Debian package dpkg-dev): no package built";
        ASSERT_EQ(built_->failure, "");
    }

    const Built& b() const { return *built_; }
    fs::path program(const char* name) const { return b().unpacked / "usr/bin" / name; }
};

TEST_F(DebianPackage, PassesLintianWithoutErrorsOrWarnings) {
    if (!on_path("lintian")) GTEST_SKIP() << "lintian is not installed";
    CommandResult r = run_shell("lintian --pedantic " + shell_quoted(b().changes) + " 2>&1");
    std::string faults;
    for (const std::string& line : lines_of(r.out))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults += line + "\n";
    EXPECT_EQ(faults, "") << r.out;
}

// What hardening-check calls PIE, stack protector, fortify source, read-only
// relocations and immediate binding, in all three programs.
TEST_F(DebianPackage, ProgramsAreHardened) {
    if (!on_path("hardening-check")) GTEST_SKIP() << "hardening-check is not installed (Debian package devscripts)";
    for (const char* name : kPrograms) {
        const std::string report = run_shell("hardening-check " + shell_quoted(program(name))).out;
        for (const char* feature : {" Position Independent Executable: yes", " Stack protected: yes",
                                    " Fortify Source functions: yes", " Read-only relocations: yes",
                                    " Immediate binding: yes"})
            EXPECT_NE(report.find(feature), std::string::npos) << feature << " missing in:\n" << report;
    }
}

// Stripped, their symbols in the -dbgsym package under their build IDs.
TEST_F(DebianPackage, ProgramsAreStrippedWithSymbolsInDbgsym) {
    ASSERT_FALSE(b().dbgsym_deb.empty()) << "no -dbgsym package";
    for (const char* name : kPrograms) {
        SCOPED_TRACE(name);
        const fs::path p = program(name);
        ASSERT_TRUE(fs::is_regular_file(p));
        const std::string sections = run_shell("readelf -S --wide " + shell_quoted(p)).out;
        ASSERT_NE(sections.find(".text"), std::string::npos) << sections;
        EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "not stripped";
        EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << "not stripped";
        // "Build ID: 0123abcd...": the debug file is .build-id/01/23abcd....debug.
        const std::string notes = run_shell("readelf -n " + shell_quoted(p)).out;
        const size_t at = notes.find("Build ID: ");
        ASSERT_NE(at, std::string::npos) << notes;
        const std::string id = notes.substr(at + 10, notes.find('\n', at) - at - 10);
        ASSERT_GT(id.size(), 2u);
        const fs::path debug_file =
            b().unpacked_dbgsym / "usr/lib/debug/.build-id" / id.substr(0, 2) / (id.substr(2) + ".debug");
        ASSERT_TRUE(fs::is_regular_file(debug_file)) << debug_file;
        EXPECT_NE(run_shell("readelf -S --wide " + shell_quoted(debug_file)).out.find(".debug_info"),
                  std::string::npos)
            << debug_file << " holds no debug information";
    }
}

// Builds in another folder give the same bytes only when no file names the
// folder it was built in: the package was built in a scratch directory.
TEST_F(DebianPackage, NoFileNamesTheBuildFolder) {
    const std::string folder = b().dir.path().string();
    for (const fs::path& root : {b().unpacked, b().unpacked_dbgsym}) {
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_regular_file() && !e.is_symlink()) {
                EXPECT_EQ(read_file(e.path()).find(folder), std::string::npos) << e.path();
            }
        }
    }
}

TEST_F(DebianPackage, ProgramsTellThePackagesVersion) {
    ASSERT_FALSE(b().version.empty());
    EXPECT_EQ(b().version, ZT_PROJECT_VERSION) << "debian/changelog and the build disagree";
    EXPECT_EQ(run_shell("dpkg-deb -f " + shell_quoted(b().deb) + " Version").out, b().version + "\n");
    for (const char* name : kPrograms) {
        CommandResult r = run_shell(shell_quoted(program(name)) + " --version");
        EXPECT_EQ(r.code, 0) << name;
        EXPECT_EQ(r.out, std::string(name) + " " + b().version + "\n");
    }
}

TEST_F(DebianPackage, HoldsProgramsManPagesAndDependencies) {
    const std::string depends = run_shell("dpkg-deb -f " + shell_quoted(b().deb) + " Depends").out;
    // The disk image libraries are loaded at run time and the font is read by
    // zorvi-pdf: no scan of the programs finds them, only the package's list.
    for (const char* package : {"libc6", "libhpdf", "libncursesw6", "libfontconfig1", "fonts-dejavu-core", "libvhdi1",
                                "libqcow1", "libarchive13", "libdsk4"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " missing in: " << depends;
    for (const char* name : kPrograms) {
        const fs::path page = b().unpacked / "usr/share/man/man1" / (std::string(name) + ".1.gz");
        CommandResult r = run_shell("gzip -dc " + shell_quoted(page));
        EXPECT_EQ(r.code, 0) << page;
        EXPECT_TRUE(r.out == read_file(b().source / "man" / (std::string(name) + ".1"))) << page;
    }
    EXPECT_TRUE(fs::is_regular_file(b().unpacked / "usr/share/doc/zorvi-tavrin/copyright"));
}

// The packaged tavrin, run in a terminal: a text loaded with F1 F9 and kept
// with Esc lands in the block at the offset recorded in the file, and no
// other byte of the file changes.
TEST_F(DebianPackage, PackagedTavrinRewritesItsBlockInPlace) {
    const std::string original = read_file(program("tavrin"));
    const size_t block_at = block_at_recorded_offset(original, "packaged tavrin");
    ASSERT_NE(block_at, std::string::npos);
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";

    TempDir work;
    fs::copy_file(program("tavrin"), work / "tavrin");
    write_file(work / "tavrin.TXT", "Packaged title\nits first line\n");
    Tmux t(80, 25);
    ASSERT_TRUE(t.start({"sh"}, {"LANG=C.UTF-8"}, work.path())) << t.last_error();
    t.type_line("clear; ./tavrin; echo rc=$?");
    ASSERT_TRUE(t.wait_for_row(24, " Top Of File:")) << t.last_screen_text();
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_row(24, " tavrin.TXT:")) << t.last_screen_text();
    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for_row(0, "Packaged title")) << t.last_screen_text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("rc=0")) << t.last_screen_text();

    const std::string updated = read_file(work / "tavrin");
    ASSERT_EQ(updated.size(), original.size());
    size_t first = updated.size(), last = 0;
    for (size_t i = 0; i < updated.size(); ++i)
        if (updated[i] != original[i]) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, updated.size()) << "nothing was written";
    EXPECT_GE(first, block_at);
    EXPECT_LT(last, block_at + tavrin::kDocumentBlockSize);
    EXPECT_EQ(block_at_recorded_offset(updated, "rewritten tavrin"), block_at);
    const std::string title = "Packaged title";
    EXPECT_EQ(updated.compare(block_at + offsetof(tavrin::DocumentBlock, lines) + 1, title.size(), title), 0);
}

}  // namespace
