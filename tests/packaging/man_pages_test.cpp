// The man pages format without a warning and name what a user needs: the
// options, keys, exit codes (every status the program gives), environment
// and examples of each program.
#include <gtest/gtest.h>

#include <sstream>

#include "support/files.h"
#include "support/run_command.h"

using namespace zt;

namespace {

// The statuses a page's EXIT STATUS section lists: the tags of its tagged
// paragraphs (".TP", then ".B tag"), an en dash for a range.
std::vector<std::string> listed_exit_statuses(const std::string& roff) {
    std::istringstream in(roff);
    std::string line;
    bool inside = false, tag_next = false;
    std::vector<std::string> tags;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH EXIT STATUS";
        if (!inside) continue;
        if (tag_next && line.rfind(".B ", 0) == 0) {
            std::string tag = line.substr(3);
            if (size_t dash = tag.find("\\(en"); dash != std::string::npos) tag.replace(dash, 4, "\u2013");
            tags.push_back(tag);
        }
        tag_next = line == ".TP";
    }
    return tags;
}

}  // namespace

TEST(ManPages, FormatWithoutWarningsAndCoverTheirSubject) {
    const struct {
        const char* page;
        std::vector<const char*> words;
        std::vector<std::string> exit_statuses;
    } cases[] = {
        {"zorvi.1",
         {"SYNOPSIS", "/H", "/S", "/X", "/F", "/6", "/8", "--help", "--version", "DOSDRIVE_letter=path", "VHDX",
          "qcow,", "qcow2", "DSK/EDSK", "ApriDisk", "C:\\DOS", "ZORVI.SPF", "REPORT", "EXIT STATUS",
          "SOURCE_DATE_EPOCH", "LC_ALL", "TERM", "PRINTING", "zorvi-pdf ZORVI.SPF", "EXAMPLES"},
         {"0", "1", "15", "255", "2", "3", "4", "5", "6", "101", "150\u2013162", "203"}},
        {"tavrin.1",
         {"SYNOPSIS", "PgUp", "PgDn", "Home", "End", "F1", "F6", "F9", "Esc", "Ctrl-C", "--help", "--version",
          "EXIT STATUS", "LC_ALL", "NO_COLOR", "ESCDELAY", "TERM", "tavrin.TXT", "EXAMPLES"},
         {"0", "1", "5", "7", "150"}},
        {"zorvi-pdf.1",
         {"SYNOPSIS", "--paper", "a4", "12 characters per inch", "6 or 8 lines per inch", "standard input",
          "EXIT STATUS", "SOURCE_DATE_EPOCH", "DejaVuSansMono.ttf", "fonts-dejavu-core", "lp ZORVI.pdf", "lpr",
          "EXAMPLES"},
         {"0", "1", "2"}},
    };
    for (const auto& c : cases) {
        const std::string page = std::string(ZT_SOURCE_DIR) + "/man/" + c.page;
        CommandResult r = run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + shell_quoted(page));
        EXPECT_EQ(r.code, 0) << c.page;
        EXPECT_EQ(r.err, "") << c.page;
        for (const char* word : c.words) EXPECT_NE(r.out.find(word), std::string::npos) << c.page << ": " << word;
        EXPECT_EQ(listed_exit_statuses(read_file(page)), c.exit_statuses) << c.page;
        // The footer names the package and its version, as --version does.
        EXPECT_NE(r.out.rfind(std::string("zorvi-tavrin ") + ZT_PROJECT_VERSION), std::string::npos) << c.page;
    }
}
