// zorvi-pdf's command line.
#include <gtest/gtest.h>

#include "command_line.h"

using namespace zorvi_pdf;

TEST(PdfCommandLine, ReadsReportOutputPaperAndPitch) {
    // An empty optional stands for a command line without --paper, which leaves the choice of
    // paper open for later.
    const std::optional<Paper> kSystemPaper;
    // With no second word the output name comes from the report's: ZORVI.SPF gives ZORVI.pdf,
    // report gives report.pdf, and "-" stays "-". Of two --paper options the last counts, and
    // after "--" even words that begin with dashes are names.
    const struct {
        std::vector<std::string> words;
        std::string report, output;
        std::optional<Paper> paper;
        Pitch pitch;
    } cases[] = {
        {{"ZORVI.SPF"}, "ZORVI.SPF", "ZORVI.pdf", kSystemPaper, Pitch::within_margins},
        {{"maps/work.txt", "out.pdf"}, "maps/work.txt", "out.pdf", kSystemPaper, Pitch::within_margins},
        {{"report"}, "report", "report.pdf", kSystemPaper, Pitch::within_margins},
        {{"-"}, "-", "-", kSystemPaper, Pitch::within_margins},
        {{"-", "map.pdf", "--paper", "a4"}, "-", "map.pdf", Paper::a4, Pitch::within_margins},
        {{"--paper=A4", "r.spf", "-", "--exact"}, "r.spf", "-", Paper::a4, Pitch::exact},
        {{"--paper", "a4", "--paper", "letter", "r"}, "r", "r.pdf", Paper::letter, Pitch::within_margins},
        {{"--exact", "r"}, "r", "r.pdf", kSystemPaper, Pitch::exact},
        {{"--", "--paper", "--exact"}, "--paper", "--exact", kSystemPaper, Pitch::within_margins},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        // Printing words[0] relies on each case here having at least one word.
        ASSERT_TRUE(parse_command_line(c.words, o, error)) << c.words[0] << ": " << error;
        EXPECT_EQ(o.report, c.report);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.paper, c.paper) << c.words[0];
        EXPECT_EQ(o.pitch, c.pitch) << c.words[0];
        EXPECT_FALSE(o.help || o.version);
    }
}

// Parsing succeeds although --bogus would be refused by itself, because --help ends the matter
// before that word counts. A report name ahead of --version does no harm either.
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
    // A lone map.pdf is refused because the output name made from it would be map.pdf again, the
    // report itself. An option that takes no value is unknown when one is attached, as in
    // --exact=yes.
    const struct {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{}, "no report named"},
        {{"a", "b", "c"}, "too many words"},
        {{"--paper"}, "needs a paper name"},
        {{"--paper", "a3", "r"}, "unknown paper 'a3'"},
        {{"-x", "r"}, "unknown option '-x'"},
        {{"--exact=yes", "r"}, "unknown option '--exact=yes'"},
        {{"map.pdf"}, "already ends in .pdf"},
        {{""}, "report's name is empty"},
        {{"r", ""}, "output's name is empty"},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(parse_command_line(c.words, o, error)) << c.error;
        // A part of the message is enough, so the wording around it may change. The first case has
        // no words at all, which is why failures are labelled with the expected error and not with
        // words[0].
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
