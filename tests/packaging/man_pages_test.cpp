// The man pages format without a warning and name what a user needs: the
// options, keys, exit codes, environment and examples of each program.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/run_command.h"

using namespace zt;

TEST(ManPages, FormatWithoutWarningsAndCoverTheirSubject) {
    const struct {
        const char* page;
        std::vector<const char*> words;
    } cases[] = {
        {"zorvi.1",
         {"SYNOPSIS", "/H", "/S", "/X", "/F", "/6", "/8", "--help", "--version", "DOSDRIVE_letter=path", "VHDX",
          "ZORVI.SPF", "REPORT", "EXIT STATUS", "255", "101", "SOURCE_DATE_EPOCH", "TERM", "PRINTING",
          "zorvi-pdf ZORVI.SPF", "EXAMPLES"}},
        {"tavrin.1",
         {"SYNOPSIS", "PgUp", "PgDn", "Home", "End", "F1", "F6", "F9", "Esc", "Ctrl-C", "--help", "--version",
          "EXIT STATUS", "NO_COLOR", "ESCDELAY", "TERM", "tavrin.TXT", "EXAMPLES"}},
        {"zorvi-pdf.1",
         {"SYNOPSIS", "--paper", "a4", "12 characters per inch", "6 or 8 lines per inch", "standard input",
          "EXIT STATUS", "SOURCE_DATE_EPOCH", "DejaVuSansMono.ttf", "fonts-dejavu-core", "lp ZORVI.pdf", "lpr",
          "EXAMPLES"}},
    };
    for (const auto& c : cases) {
        const std::string page = std::string(ZT_SOURCE_DIR) + "/man/" + c.page;
        CommandResult r = run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + shell_quoted(page));
        EXPECT_EQ(r.code, 0) << c.page;
        EXPECT_EQ(r.err, "") << c.page;
        for (const char* word : c.words) EXPECT_NE(r.out.find(word), std::string::npos) << c.page << ": " << word;
    }
}
