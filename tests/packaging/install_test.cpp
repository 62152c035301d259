// cmake --install into a scratch prefix.
#include <gtest/gtest.h>

#include "packaging/recorded_block.h"
#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
const std::string kBin = ZT_BINARY_DIR;
const std::string kSource = ZT_SOURCE_DIR;

// Each test gets a fresh scratch directory, so an install prefix never holds files from another
// run.
class Installation : public testing::Test {
protected:
    TempDir scratch_;
    // It must stay below scratch_: members are initialised in the order they are declared, and
    // this one reads scratch_'s path.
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
        // The unpacked text is compared, since the page is installed gzipped and the source page
        // is plain.
        CommandResult unzipped = run_command("gzip -dc " + shell_quoted(page));
        EXPECT_EQ(unzipped.code, 0) << page;
        EXPECT_TRUE(unzipped.out == read_file(kSource + "/man/" + program + ".1")) << page;
    }
    EXPECT_TRUE(read_file(prefix / "bin/tavrin") == read_file(kBin + "/tavrin")) << "tavrin changed on the way";
    // The helper compares the block's place in the installed file with the offset stored inside
    // it. It reports its own failure under the given name and returns npos, so a program that was
    // rewritten or shifted during installation shows up here.
    EXPECT_NE(block_at_recorded_offset(read_file(prefix / "bin/tavrin"), "installed tavrin"), std::string::npos);
    for (const char* doc : {"LICENSE", "README.md"})
        EXPECT_TRUE(read_file(prefix / "share/doc/zorvi-tavrin" / doc) == read_file(kSource + "/" + doc)) << doc;
    EXPECT_EQ(run_command(shell_quoted(prefix / "bin/zorvi-pdf") + " --version").code, 0);
}
