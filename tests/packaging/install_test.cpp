// cmake --install into a scratch prefix, and the Debian package.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "document_block.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
const std::string kBin = ZT_BINARY_DIR;
const std::string kSource = ZT_SOURCE_DIR;

// The self-update finds the document block at the offset the build
// recorded: the tag must stand exactly there in the installed file.
void expect_block_at_recorded_offset(const fs::path& program) {
    const std::string file = read_file(program);
    const auto& tag_copy = tavrin::shipped_data.tag_copy;
    const std::string tag(reinterpret_cast<const char*>(&tag_copy), sizeof tag_copy);
    const size_t at = file.find(tag);
    ASSERT_NE(at, std::string::npos) << program << ": no document block";
    const size_t field = at + offsetof(tavrin::DocumentBlock, file_offset_minus_one);
    ASSERT_LE(field + 4, file.size());
    tavrin::Le32 recorded{};
    std::memcpy(recorded.bytes, file.data() + field, 4);
    EXPECT_EQ(static_cast<int32_t>(recorded), static_cast<int32_t>(at - 1)) << program;
}

class Installation : public testing::Test {
protected:
    TempDir scratch_;
    const fs::path dir_ = scratch_.path();
};
}  // namespace

TEST_F(Installation, PutsProgramsManPagesAndDocumentsInPlace) {
    const fs::path prefix = dir_ / "prefix";
    CommandResult r = run_command(std::string(ZT_CMAKE) + " --install " + shell_quoted(kBin) + " --prefix " +
                                  shell_quoted(prefix));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* program : {"zorvi", "tavrin", "zorvi-pdf"}) {
        const fs::path p = prefix / "bin" / program;
        ASSERT_TRUE(fs::is_regular_file(p)) << p;
        EXPECT_NE(fs::status(p).permissions() & fs::perms::others_exec, fs::perms::none) << p;
        const fs::path page = prefix / "share/man/man1" / (std::string(program) + ".1.gz");
        CommandResult unzipped = run_command("gzip -dc " + shell_quoted(page));
        EXPECT_EQ(unzipped.code, 0) << page;
        EXPECT_TRUE(unzipped.out == read_file(kSource + "/man/" + program + ".1")) << page;
    }
    EXPECT_TRUE(read_file(prefix / "bin/tavrin") == read_file(kBin + "/tavrin")) << "tavrin changed on the way";
    expect_block_at_recorded_offset(prefix / "bin/tavrin");
    for (const char* doc : {"LICENSE", "README.md"})
        EXPECT_TRUE(read_file(prefix / "share/doc/zorvi-tavrin" / doc) == read_file(kSource + "/" + doc)) << doc;
    EXPECT_EQ(run_command(shell_quoted(prefix / "bin/zorvi-pdf") + " --version").code, 0);
}

TEST_F(Installation, TheDebianPackageHoldsEverythingWithItsDependencies) {
    CommandResult r = run_command(std::string(ZT_CPACK) + " -G DEB --config " +
                                  shell_quoted(kBin + "/CPackConfig.cmake") + " -B " + shell_quoted(dir_));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    fs::path deb;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << r.out;

    const std::string depends = run_command("dpkg-deb -f " + shell_quoted(deb) + " Depends").out;
    // The disk image libraries are loaded at run time: no scan of the
    // programs finds them, only the package's own list.
    for (const char* library : {"libc6", "libhpdf", "libncursesw6", "libfontconfig1", "fonts-dejavu-core", "libvhdi1",
                                "libqcow1", "libarchive13", "libdsk4"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing in: " << depends;
    EXPECT_EQ(run_command("dpkg-deb -f " + shell_quoted(deb) + " Package").out, "zorvi-tavrin\n");

    const std::string contents = run_command("dpkg-deb -c " + shell_quoted(deb)).out;
    for (const char* file : {"./usr/bin/zorvi", "./usr/bin/tavrin", "./usr/bin/zorvi-pdf",
                             "./usr/share/man/man1/zorvi.1.gz", "./usr/share/man/man1/tavrin.1.gz",
                             "./usr/share/man/man1/zorvi-pdf.1.gz", "./usr/share/doc/zorvi-tavrin/LICENSE",
                             "./usr/share/doc/zorvi-tavrin/README.md"})
        EXPECT_NE(contents.find(std::string(file) + "\n"), std::string::npos) << file;

    const fs::path unpacked = dir_ / "unpacked";
    ASSERT_EQ(run_command("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(unpacked)).code, 0);
    EXPECT_TRUE(read_file(unpacked / "usr/bin/tavrin") == read_file(kBin + "/tavrin")) << "tavrin changed in the package";
    expect_block_at_recorded_offset(unpacked / "usr/bin/tavrin");
}
