// zorvi-pdf's command line.
#include <gtest/gtest.h>

#include "command_line.h"

using namespace zorvi_pdf;

TEST(PdfCommandLine, ReadsReportOutputAndPaper) {
    const struct {
        std::vector<std::string> words;
        std::string report, output;
        Paper paper;
    } cases[] = {
        {{"ZORVI.SPF"}, "ZORVI.SPF", "ZORVI.pdf", Paper::letter},
        {{"maps/work.txt", "out.pdf"}, "maps/work.txt", "out.pdf", Paper::letter},
        {{"report"}, "report", "report.pdf", Paper::letter},
        {{"-"}, "-", "-", Paper::letter},
        {{"-", "map.pdf", "--paper", "a4"}, "-", "map.pdf", Paper::a4},
        {{"--paper=A4", "r.spf", "-"}, "r.spf", "-", Paper::a4},
        {{"--paper", "a4", "--paper", "letter", "r"}, "r", "r.pdf", Paper::letter},
        {{"--", "--paper", "x.pdf"}, "--paper", "x.pdf", Paper::letter},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(parse_command_line(c.words, o, error)) << c.words[0] << ": " << error;
        EXPECT_EQ(o.report, c.report);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.paper, c.paper);
        EXPECT_FALSE(o.help || o.version);
    }
}

TEST(PdfCommandLine, HelpAndVersionWinOverEverythingAfterThem) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse_command_line({"--help", "--bogus"}, o, error));
    EXPECT_TRUE(o.help);
    Options v;
    ASSERT_TRUE(parse_command_line({"r.spf", "--version"}, v, error));
    EXPECT_TRUE(v.version);
}

TEST(PdfCommandLine, RefusesWhatMakesNoSense) {
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{}, "no report named"},
        {{"a", "b", "c"}, "too many words"},
        {{"--paper"}, "needs a paper name"},
        {{"--paper", "a3", "r"}, "unknown paper 'a3'"},
        {{"-x", "r"}, "unknown option '-x'"},
        {{"map.pdf"}, "already ends in .pdf"},
        {{""}, "report's name is empty"},
        {{"r", ""}, "output's name is empty"},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(parse_command_line(c.words, o, error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
