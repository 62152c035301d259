// --help and --version of the three programs: standard output, exit 0, no
// terminal, nothing else done.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

using namespace zt;
namespace fs = std::filesystem;

TEST(ProgramOptions, HelpAndVersionNeedNoTerminalAndTouchNothing) {
    const std::string bin = ZT_BINARY_DIR;
    const struct {
        std::string words, output;
    } cases[] = {
        {"zorvi --help", "Usage: zorvi [drive-letter] [switches]\n"},
        {"zorvi C /S --help", "Usage: zorvi"},
        // One version, the package's: the title box keeps the program's own.
        {"zorvi --version", std::string("zorvi ") + ZT_PROJECT_VERSION + "\n"},
        {"zorvi /8 --version C", std::string("zorvi ") + ZT_PROJECT_VERSION + "\n"},
        {"tavrin --help", "Usage: tavrin\n"},
        {"tavrin --version", std::string("tavrin ") + ZT_PROJECT_VERSION + "\n"},
        {"zorvi-pdf --help", "Usage: zorvi-pdf [--paper letter|a4] [--exact] REPORT [OUTPUT.pdf]\n"},
        {"zorvi-pdf --version", std::string("zorvi-pdf ") + ZT_PROJECT_VERSION + "\n"},
    };
    const TempDir scratch;
    const fs::path cwd = scratch.path();
    for (const auto& c : cases) {
        CommandResult r = run_command("cd " + shell_quoted(cwd) + " && TERM=dumb " + bin + "/" + c.words);
        EXPECT_EQ(r.code, 0) << c.words;
        EXPECT_EQ(r.err, "") << c.words;
        EXPECT_EQ(r.out.find(c.output), 0u) << c.words << ": " << r.out;
        EXPECT_TRUE(fs::is_empty(cwd)) << c.words << " left a file";
        // An answer that cannot be written is a failure.
        EXPECT_EQ(run_command(bin + "/" + c.words + " >/dev/full").code, 1) << c.words;
    }
}
