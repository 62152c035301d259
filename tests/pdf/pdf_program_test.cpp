// zorvi-pdf on reports made by the built zorvi, checked with poppler's
// tools as a reader of the PDF sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <vector>

#include "core/cp437.h"
#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
const std::string kBin = ZT_BINARY_DIR;
constexpr double kFiveMm = 72 * 5 / 25.4;

// A word's box in points, measured from the top left corner of the sheet with y growing downwards,
// so the first line of a page has the smallest y_min.
struct Word {
    double x_min, y_min, x_max, y_max;
    std::string text;
};
using PageWords = std::vector<Word>;

std::string unescape(std::string s) {
    // &amp; comes last: the text &lt; arrives as &amp;lt; and, with the ampersand undone first,
    // would go on to become a bare <.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    return s;
}

// UTF-8 continuation bytes have the form 10xxxxxx and are left out, so the three bytes of ╔ count
// as one character.
size_t code_points(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// pdftotext -bbox: the words of every page with their boxes.
std::vector<PageWords> words_of(const fs::path& pdf) {
    CommandResult r = run_command("pdftotext -bbox " + shell_quoted(pdf) + " -");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "poppler complains about the PDF";
    std::vector<PageWords> pages;
    // Coordinates may be negative, so a word that sticks out over the left or top edge is still
    // read and then fails the margin checks, instead of going missing.
    static const std::regex kWordPattern(
        R"re(<word xMin="(-?[0-9.]+)" yMin="(-?[0-9.]+)" xMax="(-?[0-9.]+)" yMax="(-?[0-9.]+)">(.*)</word>)re");
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // A page gets its entry from its own tag, before a word is seen, so a blank page still
        // counts and the index stays the page number less one.
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        std::smatch m;
        if (std::regex_search(line, m, kWordPattern) && !pages.empty())
            pages.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape(m[5])});
    }
    return pages;
}

// Gives -1 when pdfinfo prints no page count, for instance because it could not read the file;
// that equals no expected count.
int page_count(const fs::path& pdf) {
    CommandResult r = run_command("pdfinfo " + shell_quoted(pdf));
    std::smatch m;
    static const std::regex kPagesPattern(R"(Pages:\s+([0-9]+))");
    return std::regex_search(r.out, m, kPagesPattern) ? std::stoi(m[1]) : -1;
}

// One line of pdfinfo's, without its label: "Title", "Page size".
std::optional<std::string> info(const fs::path& pdf, const std::string& label) {
    // The newline put in front lets a label on the very first line match the same way as the
    // others, at the start of a line. A label in the middle of some value is not taken for it.
    const std::string out = "\n" + run_command("pdfinfo " + shell_quoted(pdf)).out;
    const size_t at = out.find("\n" + label + ":");
    if (at == std::string::npos) return std::nullopt;
    // Skips the newline, the label and the colon, then the padding blanks. If nothing follows, the
    // search stops at the line's end and the value is an empty string, which differs from a
    // missing line's nullopt.
    const size_t value = out.find_first_not_of(' ', at + label.size() + 2);
    return out.substr(value, out.find('\n', value) - value);
}

// The words of each line of a report page made without /F, as UTF-8.
std::vector<std::string> report_words(const std::string& report, size_t page, size_t page_length) {
    std::vector<std::string> lines;
    // Lines end in CR LF; text after the last pair is not counted as a line.
    for (size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(report.substr(at, end - at));
    std::vector<std::string> words;
    for (size_t i = page * page_length; i < std::min(lines.size(), (page + 1) * page_length); ++i) {
        std::istringstream split(lines[i]);
        for (std::string word; split >> word;) {
            std::string utf8;
            // The report holds code page 437 bytes, while pdftotext prints UTF-8, so the words are
            // converted before the two are compared.
            for (char c : word) plat::append_cp437_utf8(utf8, static_cast<uint8_t>(c));
            words.push_back(utf8);
        }
    }
    return words;
}

// Every word box of a page inside the sheet with `margin` to spare.
void expect_inside(const PageWords& words, double width, double height, double margin) {
    // The 0.01 point of slack takes up the rounding of the printed coordinates.
    for (const Word& w : words) {
        EXPECT_GE(w.x_min, margin - 0.01) << w.text;
        EXPECT_LE(w.x_max, width - margin + 0.01) << w.text;
        EXPECT_GE(w.y_min, margin - 0.01) << w.text;
        EXPECT_LE(w.y_max, height - margin + 0.01) << w.text;
    }
}

// Pages count from 1 here, as poppler numbers them, unlike the indexes into words_of's result.
std::string page_text(const fs::path& pdf, int page) {
    return run_command("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                       shell_quoted(pdf) + " -").out;
}

// The distance to the nearest multiple has a fixed limit of 0.01, whatever the unit: 30.004 is
// close to 5 * 6, 30.02 is not. Values just below a multiple pass as well, because the quotient is
// rounded and not cut off.
bool near_multiple(double value, double unit) {
    const double n = std::round(value / unit);
    return std::fabs(value - n * unit) < 0.01;
}

// What zorvi's own output says about its pages.
int pages_in_report(const std::string& report, bool form_feeds, int page_length) {
    // Made with /F, a report has one form feed for each page. Without it pages are told apart by
    // their length alone, so the line count must divide evenly: 132 lines at 66 a page are 2
    // pages, and a remainder fails the test.
    if (form_feeds) return static_cast<int>(std::count(report.begin(), report.end(), '\x0C'));
    size_t lines = 0;
    for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    const auto length = static_cast<size_t>(page_length);
    EXPECT_EQ(lines % length, 0u);
    return static_cast<int>(lines / length);
}

// The directory and the file tree are made once and shared by the tests of the suite. Files stay
// behind from one test to the next, so each test uses report names of its own or removes what it
// must not find.
class PdfProgram : public testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TempDir>();
        dir_ = scratch_->path();
        // The 200 files in the root and 30 more in a subdirectory make the report run to a second
        // page, which several tests rely on.
        for (int i = 1; i <= 200; ++i) scratch_->file("tree/F" + std::to_string(i) + ".TXT", std::to_string(i));
        for (int i = 1; i <= 30; ++i) scratch_->file("tree/SUB/G" + std::to_string(i) + ".DAT", std::to_string(i));
        scratch_->dir("cwd");
    }
    static void TearDownTestSuite() {
        // Drops the directory when the suite ends, while the program is still running normally,
        // and not during the destruction of statics at exit.
        scratch_.reset();
    }

    // The text ends inside env's list of assignments, with a blank, so a caller can append another
    // variable or the command itself. Reports written without /S land in cwd. The fixed second and
    // TZ=UTC give the same header on each machine: 585756309 is 07/24/88 14:05:09.
    static std::string zorvi_env() {
        return "cd " + shell_quoted(dir_ / "cwd") + " && env -u DOSDRIVE_C TZ=UTC DOSDRIVE_T=" + shell_quoted(dir_ / "tree") +
               " SOURCE_DATE_EPOCH=585756309 ";
    }
    // The report of the fixture tree made with `switches`, saved from /S.
    static fs::path make_report(const std::string& switches, const std::string& name) {
        const fs::path report = dir_ / name;
        CommandResult r = run_command(zorvi_env() + kBin + "/zorvi T /S " + switches + " >" + shell_quoted(report));
        EXPECT_EQ(r.code, 0) << r.err;
        return report;
    }
    // With the paper fixed, whatever this machine's is.
    static CommandResult zorvi_pdf(const std::string& args, const std::string& env = "PAPERSIZE=letter") {
        // The env argument is pasted in unquoted, so it can hold several settings or begin with
        // "-u NAME" to take a variable away.
        return run_command("env " + env + " " + kBin + "/zorvi-pdf " + args);
    }

    // Static because the set-up for the whole suite runs before a fixture object exists.
    static inline std::unique_ptr<TempDir> scratch_;
    static inline fs::path dir_;
};
}  // namespace

TEST_F(PdfProgram, ExactDrawsEveryReportPageAtTwelveCharactersPerInchAndItsLineSpacing) {
    const struct {
        const char* switches;
        int lpi;
        bool form_feeds, box_frame;
    } cases[] = {
        {"", 6, false, false},   {"/8", 8, false, false},      {"/X", 6, false, true},
        {"/F", 6, true, false},  {"/8 /X /F", 8, true, true},  {"/8 /F", 8, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("zorvi T /S ") + c.switches);
        const fs::path report = make_report(c.switches, "report.spf");
        const fs::path pdf = dir_ / "report.pdf";
        CommandResult r = zorvi_pdf("--exact " + shell_quoted(report));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");

        // The number of pages comes from the report's own text, so the PDF is not measured against
        // itself. At least two are needed for the look at page 2 further down.
        const int expected_pages = pages_in_report(read_file(report), c.form_feeds, c.lpi == 6 ? 66 : 88);
        ASSERT_GE(expected_pages, 2);
        EXPECT_EQ(page_count(pdf), expected_pages);

        // An inch is 72 points: 6 lines to the inch are 12 points apart, 8 lines are 9.
        const double pitch = c.lpi == 6 ? 12 : 9;
        const std::vector<PageWords> pages = words_of(pdf);
        ASSERT_EQ(static_cast<int>(pages.size()), expected_pages);
        for (const PageWords& words : pages) {
            ASSERT_FALSE(words.empty());
            const Word& top = words.front();   // the page's top frame line, one word
            // The frame line has no blank in it, so poppler returns its 97 characters as one word.
            // At 6 points each they span 582 of Letter's 612, which puts the left edge at 15.
            EXPECT_EQ(code_points(top.text), 97u) << top.text;
            EXPECT_NEAR(top.x_min, 15, 0.01);
            // 66 lines of 12 points, or 88 of 9, fill the 792 points of the sheet, so nothing is
            // left above the first line.
            EXPECT_NEAR(top.y_min, 0, 0.01);
            for (const Word& w : words) {
                EXPECT_NEAR((w.x_max - w.x_min) / static_cast<double>(code_points(w.text)), 6.0, 0.001) << w.text;
                // Characters sit on a grid, column k at 15 + 6k and line n at n pitches from the
                // top. A word set with proportional spacing or drifting by rounding would fall off
                // it.
                EXPECT_TRUE(near_multiple(w.x_min - 15, 6)) << w.text << " at " << w.x_min;
                EXPECT_TRUE(near_multiple(w.y_min, pitch)) << w.text << " at " << w.y_min;
                EXPECT_NEAR(w.y_max - w.y_min, pitch, 0.01) << w.text;
            }
            // The title line stands one pitch under the top line.
            auto title = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "Volume"; });
            ASSERT_NE(title, words.end());
            EXPECT_NEAR(title->y_min - top.y_min, pitch, 0.01);
        }

        const std::string first = page_text(pdf, 1);
        for (const char* header : {"Volume Name:", "Report Generated:", "07/24/88", "Page:    1", "Space Statistics:",
                                   "Root Directory", "F100.TXT"})
            EXPECT_NE(first.find(header), std::string::npos) << header;
        // One corner, 95 fill characters and another corner make up the 97 columns.
        std::string frame_top = c.box_frame ? "╔" : "*";
        for (int i = 0; i < 95; ++i) frame_top += c.box_frame ? "═" : "=";
        frame_top += c.box_frame ? "╗" : "*";
        EXPECT_NE(first.find(frame_top), std::string::npos) << "the frame's characters come back as text";
        EXPECT_NE(page_text(pdf, 2).find("Page:    2"), std::string::npos);

        const std::string fonts = run_command("pdffonts " + shell_quoted(pdf)).out;
        std::istringstream font_lines(fonts);
        bool embedded = false;
        for (std::string line; std::getline(font_lines, line);) {
            if (line.find("DejaVuSansMono") == std::string::npos) continue;
            std::vector<std::string> cols;
            std::istringstream split(line);
            for (std::string col; split >> col;) cols.push_back(col);
            ASSERT_GE(cols.size(), 6u);
            // Counted from the end, because the font type can itself contain a blank ("CID
            // TrueType") and shift the columns after it. The last two are the object number and
            // generation, then backwards uni, sub and emb.
            embedded = cols[cols.size() - 5] == "yes" && cols[cols.size() - 3] == "yes";   // emb, uni
        }
        EXPECT_TRUE(embedded) << fonts;

        // The first result is read into memory before the second run, since that run writes to the
        // same file.
        const std::string once = read_file(pdf);
        ASSERT_EQ(zorvi_pdf("--exact " + shell_quoted(report)).code, 0);
        EXPECT_TRUE(once == read_file(pdf)) << "two runs give different files";
    }
}

// Runs from 0x21, above the control bytes and the blank, to 0xFF. A line closes at each multiple
// of 16, so the first holds 0x21 to 0x30 and an X, and the last 0xF1 to 0xFF and an X.
TEST_F(PdfProgram, EveryCodePage437CharacterComesBackAsItsUnicodeText) {
    std::string report, expected;
    for (int byte = 0x21; byte <= 0xFF; ++byte) {
        report.push_back(static_cast<char>(byte));
        if (byte == 0xFF)
            expected += ' ';   // pdftotext gives the no-break space as a space
        else
            plat::append_cp437_utf8(expected, static_cast<uint8_t>(byte));
        if (byte % 16 == 0 || byte == 0xFF) {   // lines end in a letter: readers trim trailing blanks
            report += "X\r\n";
            expected += "X\n";
        }
    }
    write_file(dir_ / "charset.txt", report);
    CommandResult r = zorvi_pdf(shell_quoted(dir_ / "charset.txt"));
    ASSERT_EQ(r.code, 0) << r.err;
    CommandResult text = run_command("pdftotext -layout " + shell_quoted(dir_ / "charset.pdf") + " -");
    EXPECT_EQ(text.err, "");
    // The comparison covers the length of the expected text, because pdftotext goes on after it,
    // with a form feed at the page's end.
    EXPECT_EQ(text.out.substr(0, expected.size()), expected);
}

TEST_F(PdfProgram, AppendedReportsKeepTheirOwnLineSpacing) {
    const fs::path spf = dir_ / "cwd" / "ZORVI.SPF";
    // Without /S the report is appended to ZORVI.SPF, so an older file would add its pages in
    // front. The two runs then make one file: 88-line pages without form feeds, followed by
    // 66-line pages with them.
    fs::remove(spf);
    for (const char* switches : {"/8", "/6 /F"}) {
        CommandResult r = run_command(zorvi_env() + kBin + "/zorvi T " + switches);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    CommandResult r = zorvi_pdf("--exact " + shell_quoted(spf));
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path pdf = dir_ / "cwd" / "ZORVI.pdf";
    const std::vector<PageWords> pages = words_of(pdf);
    // Two runs of two pages each. Were the spacing worked out once for the whole file, the split
    // into pages would go wrong as well as the pitch.
    ASSERT_EQ(pages.size(), 4u);
    const double pitches[] = {9, 9, 12, 12};
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_GE(pages[i].size(), 2u);
        EXPECT_NEAR(pages[i][1].y_min - pages[i][0].y_min, pitches[i], 0.01) << "page " << i + 1;
    }
    // The third page is where the second report starts its own numbering.
    EXPECT_NE(page_text(pdf, 3).find("Page:    1"), std::string::npos);
}

TEST_F(PdfProgram, ExactCentresThePageOnA4AtTheSamePitch) {
    const fs::path report = make_report("/X", "a4.spf");
    const fs::path pdf = dir_ / "a4.pdf";
    CommandResult r = zorvi_pdf("--exact --paper a4 " + shell_quoted(report) + " " + shell_quoted(pdf));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(run_command("pdfinfo " + shell_quoted(pdf)).out.find("595.276 x 841.89 pts (A4)"), std::string::npos);
    const std::vector<PageWords> pages = words_of(pdf);
    ASSERT_FALSE(pages.empty());
    ASSERT_GE(pages[0].size(), 2u);
    const Word& top = pages[0][0];
    // The 582 by 792 block keeps its size on A4 and is just moved: 6.638 points from the left and
    // 24.945 from the top.
    EXPECT_NEAR(top.x_min, (595.276 - 582) / 2, 0.01);
    EXPECT_NEAR(top.x_max - top.x_min, 582, 0.01);
    EXPECT_NEAR(top.y_min, (841.89 - 792) / 2, 0.01);
    EXPECT_NEAR(pages[0][1].y_min - top.y_min, 12, 0.01);
}

TEST_F(PdfProgram, ReadsStandardInputAndWritesStandardOutput) {
    // The result must not depend on how the report arrives. That holds for a report with a header,
    // from which the title is made; plain text would take its title from the file name, which
    // standard input does not have.
    const fs::path report = make_report("/F", "stdin.spf");
    ASSERT_EQ(zorvi_pdf(shell_quoted(report) + " " + shell_quoted(dir_ / "from-file.pdf")).code, 0);
    CommandResult to_stdout = zorvi_pdf("- <" + shell_quoted(report));
    ASSERT_EQ(to_stdout.code, 0) << to_stdout.err;
    // Here standard input is a regular file, which can be read again from the start; the pipe
    // below cannot, so the two take different ways to the same bytes.
    CommandResult named = zorvi_pdf("- " + shell_quoted(dir_ / "from-stdin.pdf") + " <" + shell_quoted(report));
    ASSERT_EQ(named.code, 0) << named.err;
    // A pipe cannot be read twice: it is kept aside while it is read.
    CommandResult piped = run_command("cat " + shell_quoted(report) + " | env PAPERSIZE=letter " + kBin +
                                      "/zorvi-pdf - " + shell_quoted(dir_ / "from-pipe.pdf"));
    ASSERT_EQ(piped.code, 0) << piped.err;
    const std::string expected = read_file(dir_ / "from-file.pdf");
    EXPECT_TRUE(to_stdout.out == expected);
    EXPECT_TRUE(read_file(dir_ / "from-stdin.pdf") == expected);
    EXPECT_TRUE(read_file(dir_ / "from-pipe.pdf") == expected);
}

TEST_F(PdfProgram, DatesTheDocumentOnlyFromSourceDateEpoch) {
    const fs::path report = make_report("", "dated.spf");
    // 1700000000 is 22:13:20 UTC on 14 November 2023. pdfinfo converts dates to local time, so it
    // runs under TZ=UTC too.
    ASSERT_EQ(run_command("SOURCE_DATE_EPOCH=1700000000 " + kBin + "/zorvi-pdf " + shell_quoted(report)).code, 0);
    EXPECT_NE(run_command("TZ=UTC pdfinfo " + shell_quoted(dir_ / "dated.pdf")).out.find("Nov 14 22:13:20 2023"),
              std::string::npos);
    // Without the variable the document carries no creation date at all, not the current time, so
    // equal input still gives equal files.
    ASSERT_EQ(run_command("env -u SOURCE_DATE_EPOCH " + kBin + "/zorvi-pdf " + shell_quoted(report)).code, 0);
    EXPECT_EQ(run_command("pdfinfo " + shell_quoted(dir_ / "dated.pdf")).out.find("CreationDate"), std::string::npos);
    // A value that is not a number stops the program and is not quietly ignored.
    CommandResult bad = run_command("SOURCE_DATE_EPOCH=soon " + kBin + "/zorvi-pdf " + shell_quoted(report));
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad.err;
}

TEST_F(PdfProgram, RefusesHostileInputWithAClearMessageAndNoOutput) {
    const fs::path out = dir_ / "hostile.pdf";
    const fs::path empty = dir_ / "empty.spf";
    write_file(empty, "");
    // In a pipeline the exit status is that of the last command, here zorvi-pdf. The long line is
    // produced while it is read, so no file of a gigabyte is needed, and the binary input is the
    // start of zorvi itself. TMPDIR names a directory that does not exist, to make the copy of a
    // pipe fail.
    const struct {
        const char* name;
        std::string command;
        std::string message;
    } cases[] = {
        {"a binary file", "head -c 65536 " + kBin + "/zorvi | " + kBin + "/zorvi-pdf - " + shell_quoted(out),
         "standard input: not a disk map report: control byte"},
        {"a 1 GB single line", "head -c 1000000000 /dev/zero | tr '\\0' A | " + kBin + "/zorvi-pdf - " + shell_quoted(out),
         "line 1 is longer than 256 characters"},
        {"an empty file", kBin + "/zorvi-pdf " + shell_quoted(empty) + " " + shell_quoted(out), "holds no report text"},
        {"a directory", kBin + "/zorvi-pdf " + shell_quoted(dir_) + " " + shell_quoted(out), "Is a directory"},
        {"a pipe with nowhere to keep it while it is read", "echo text | TMPDIR=/no-such-dir " + kBin +
         "/zorvi-pdf - " + shell_quoted(out), "cannot keep standard input in a temporary file in /no-such-dir"},
        {"a missing file", kBin + "/zorvi-pdf " + shell_quoted(dir_ / "none.spf") + " " + shell_quoted(out),
         "none.spf: No such file or directory"},
    };
    for (const auto& c : cases) {
        // Removed before each case, so that a file found afterwards must come from this case and
        // not from an earlier one.
        fs::remove(out);
        CommandResult r = run_command(c.command);
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.err.find("zorvi-pdf: "), std::string::npos) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

TEST_F(PdfProgram, NamesThePackageWhenTheFontIsMissing) {
    const fs::path report = make_report("", "nofont.spf");
    const fs::path pdf = dir_ / "nofont.pdf";
    // The font's directory hidden under an empty file system, in a mount
    // namespace of this command only.
    CommandResult r = run_command("unshare -m sh -c \"mount -t tmpfs none /usr/share/fonts/truetype/dejavu || exit 99; PAPERSIZE=letter " +
                                  kBin + "/zorvi-pdf " + report.string() + " " + pdf.string() + "\"");
    // Status 99 means the mount was refused, and a message from unshare that the namespace was.
    // Both concern the machine and not zorvi-pdf, whose own failure gives 1, so the test is
    // skipped.
    if (r.code == 99 || r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "cannot mount here: " << r.err;
    EXPECT_EQ(r.code, 1);
    // The whole of standard error is compared, so a further message would fail the test too.
    EXPECT_EQ(r.err, "zorvi-pdf: the font DejaVu Sans Mono is not installed (Debian package fonts-dejavu-core)\n");
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(PdfProgram, ReportsAnOutputThatCannotBeWritten) {
    const fs::path report = make_report("", "out.spf");
    // /dev/full accepts being opened and then fails each write for lack of space, while the second
    // path already fails at opening. The two reach the error at different stages.
    const struct {
        std::string output, message;
    } cases[] = {
        {"/dev/full", "/dev/full: No space left on device"},
        {(dir_ / "no-such-dir" / "x.pdf").string(), "x.pdf: No such file or directory"},
    };
    for (const auto& c : cases) {
        CommandResult r = zorvi_pdf(shell_quoted(report) + " " + shell_quoted(c.output));
        EXPECT_EQ(r.code, 1) << c.output;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "a failed write must not remove a device";
    CommandResult usage = zorvi_pdf("--paper a3 " + shell_quoted(report));
    // Status 2 marks a mistake on the command line, as against 1 for a run that failed, and just
    // the former points to --help.
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.err.find("Try 'zorvi-pdf --help'"), std::string::npos) << usage.err;
}

TEST_F(PdfProgram, KeepsEveryCharacterFiveMillimetresInsideTheSheetScaledAlikeAndCentred) {
    const struct {
        const char* paper;
        double width, height;
        const char* switches;
        int lines;
    } cases[] = {
        {"letter", 612, 792, "", 66},
        {"letter", 612, 792, "/8 /X", 88},
        {"a4", 595.276, 841.89, "/X", 66},
        {"a4", 595.276, 841.89, "/8", 88},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + ", zorvi T /S " + c.switches);
        const fs::path report = make_report(c.switches, "margins.spf");
        const fs::path pdf = dir_ / "margins.pdf";
        // The paper comes from PAPERSIZE and no --exact is given, so the default layout within the
        // margins is what gets measured.
        CommandResult r = zorvi_pdf(shell_quoted(report) + " " + shell_quoted(pdf), std::string("PAPERSIZE=") + c.paper);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<PageWords> pages = words_of(pdf);
        ASSERT_GE(pages.size(), 2u);
        for (const PageWords& words : pages) {
            ASSERT_FALSE(words.empty());
            expect_inside(words, c.width, c.height, kFiveMm);
            const Word& top = words.front();   // the top frame line
            const double character = (top.x_max - top.x_min) / 97;
            const double pitch = top.y_max - top.y_min;
            EXPECT_LT(character, 6);
            // The ratio of width to height stays that of the unscaled page, 6 / 12 or 6 / 9, so
            // the text is not squeezed in one direction.
            EXPECT_NEAR(character / pitch, c.lines == 66 ? 6.0 / 12 : 6.0 / 9, 1e-3) << "scaled alike";
            for (const Word& w : words)
                EXPECT_NEAR((w.x_max - w.x_min) / static_cast<double>(code_points(w.text)), character, 1e-3) << w.text;
            EXPECT_NEAR(top.x_min, c.width - top.x_max, 0.01) << "centred across";
            // Twice the top margin plus the lines must make up the sheet: on Letter 2 * 14.173 +
            // 66 * 11.570 = 792.
            EXPECT_NEAR(2 * top.y_min + c.lines * pitch, c.height, 0.05) << "centred from top to bottom";
            // One direction sets the scale and ends up at exactly 5 mm: the height on Letter, the
            // width on A4, where the top margin is larger, about 35 points.
            EXPECT_NEAR(std::min(top.x_min, top.y_min), kFiveMm, 0.01) << "made no smaller than it must be";
        }
    }
}

TEST_F(PdfProgram, SetsAPageWithALineWiderThan97ColumnsWholeOnTheSheet) {
    // Sizes of 9 digits and more widen their line (and the totals line):
    // in a subdirectory whose block begins on page 2, after the root's.
    for (const auto& [name, size] : {std::pair{"BIG.DAT", uintmax_t{11128436743}}, std::pair{"MID.DAT", uintmax_t{123456789}}}) {
        scratch_->file(std::string("wide/SUB/") + name);
        // Sets the size without writing content, so a file of 11 GB takes up next to no disk
        // space.
        fs::resize_file(dir_ / "wide/SUB" / name, size);   // sparse
    }
    // Enough files in the root to fill the first page, which pushes the subdirectory with its wide
    // lines to the second.
    for (int i = 1; i <= 200; ++i) scratch_->file("wide/F" + std::to_string(i) + ".TXT", "x");
    const fs::path report = dir_ / "wide.spf";
    // zorvi_env ends among env's assignments, so the drive W added here still belongs to them.
    CommandResult made = run_command(zorvi_env() + "DOSDRIVE_W=" + shell_quoted(dir_ / "wide") + " " + kBin +
                                     "/zorvi W /S >" + shell_quoted(report));
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string text = read_file(report);
    ASSERT_NE(text.find("11128436743"), std::string::npos);
    // Measured in bytes, which equals columns, as code page 437 has one byte to a character.
    std::vector<size_t> widest;   // of each page
    size_t line = 0;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2, ++line) {
        // Neither /8 nor /F is given, so a new page starts after each 66 lines.
        if (line % 66 == 0) widest.push_back(0);
        widest.back() = std::max(widest.back(), end - at);
    }
    // The checks below need both kinds of page, one of 97 columns and one wider. If zorvi's output
    // changed so that one was missing, part of the test would silently check nothing.
    ASSERT_EQ(widest.size(), 2u);
    ASSERT_EQ(widest[0], 97u);
    ASSERT_GT(widest[1], 97u);

    const struct {
        const char* paper;
        double width, height;
        const char* mode;
        // Zero with --exact, because the 66 lines of 12 points take the whole height of a Letter
        // sheet.
        double margin;
    } cases[] = {
        {"letter", 612, 792, "", kFiveMm},
        {"a4", 595.276, 841.89, "", kFiveMm},
        {"letter", 612, 792, "--exact", 0},
        {"a4", 595.276, 841.89, "--exact", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " " + c.mode);
        const fs::path pdf = dir_ / "wide.pdf";
        CommandResult r = zorvi_pdf(std::string(c.mode) + " --paper " + c.paper + " " + shell_quoted(report) + " " +
                                    shell_quoted(pdf));
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<PageWords> pages = words_of(pdf);
        ASSERT_EQ(pages.size(), widest.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            const PageWords& words = pages[p];
            std::vector<std::string> got;
            for (const Word& w : words) got.push_back(w.text);
            // The words are compared in order with those of the report, so text that was cut off,
            // dropped or swapped is found, which boxes alone would not show.
            EXPECT_EQ(got, report_words(text, p, 66)) << "every character on the page";
            expect_inside(words, c.width, c.height, c.margin);
            // The frame line keeps its 97 characters on a wide page too, so its width gives the
            // character width of that page.
            const double character = (words[0].x_max - words[0].x_min) / 97;
            for (const Word& w : words)
                EXPECT_NEAR((w.x_max - w.x_min) / static_cast<double>(code_points(w.text)), character, 1e-3)
                    << "all lines of a page alike: " << w.text;
            // The widest line sets the width of its page: the frame's left edge must be as far
            // from the left of the sheet as the widest line's end is from the right. With --exact
            // that line is fitted into 582 points, so 101 columns would get 5.762 points each.
            if (widest[p] > 97) {
                const double width = static_cast<double>(widest[p]) * character;
                double right = 0;
                for (const Word& w : words) right = std::max(right, w.x_max);
                EXPECT_NEAR(words[0].x_min, c.width - right, 0.01) << "the widest line centred";
                EXPECT_NEAR(right - words[0].x_min, width, 0.01);
                if (c.margin == 0) {
                    EXPECT_NEAR(width, 582, 0.01) << "the room of 97 columns";
                }
            } else if (c.margin == 0) {
                // The scale belongs to a page and not to the document: the wide second page must
                // not shrink the first.
                EXPECT_NEAR(character, 6, 1e-3) << "a page without a wide line keeps the exact pitch";
                EXPECT_NEAR(words[1].y_min - words[0].y_min, 12, 0.01);
            }
        }
    }
}

TEST_F(PdfProgram, TakesThePaperFromTheSystemUnlessToldOtherwise) {
    // The comment line in the file has to be passed over to reach the paper's name.
    write_file(dir_ / "papersize-a4", "# this office\na4\n");
    write_file(dir_ / "papersize-letter", "letter\n");
    const std::string a4_file = "PAPERCONF=" + shell_quoted(dir_ / "papersize-a4");
    // The cases fix the order of precedence: --paper, then PAPERSIZE, then the file named by
    // PAPERCONF, then letter. An unsupported name does not fall through to the next source:
    // PAPERSIZE=legal gives letter with a warning, although the file says a4.
    const struct {
        std::string env, args, size, warning;
    } cases[] = {
        {"PAPERSIZE=a4", "", "(A4)", ""},
        {"PAPERSIZE=Letter " + a4_file, "", "(letter)", ""},
        {"-u PAPERSIZE " + a4_file, "", "(A4)", ""},
        {"-u PAPERSIZE PAPERCONF=" + shell_quoted(dir_ / "papersize-letter"), "", "(letter)", ""},
        {"-u PAPERSIZE PAPERCONF=" + shell_quoted(dir_ / "no-such-file"), "", "(letter)", ""},
        {"PAPERSIZE=a4", "--paper letter", "(letter)", ""},
        {"-u PAPERSIZE " + a4_file, "--paper=letter", "(letter)", ""},
        {"PAPERSIZE=letter", "--paper a4", "(A4)", ""},
        {"PAPERSIZE=legal " + a4_file, "", "(letter)",
         "zorvi-pdf: PAPERSIZE names the paper 'legal'; zorvi-pdf sets letter or a4: using letter\n"},
    };
    const fs::path report = make_report("", "paper.spf");
    const fs::path pdf = dir_ / "paper.pdf";
    for (const auto& c : cases) {
        // A PDF left by the case before could otherwise pass for this one's if the program wrote
        // nothing.
        fs::remove(pdf);
        CommandResult r = zorvi_pdf(c.args + " " + shell_quoted(report) + " " + shell_quoted(pdf), c.env);
        EXPECT_EQ(r.code, 0) << c.env << " " << c.args;
        // Compared as a whole, so the cases without a warning also prove that nothing was printed.
        EXPECT_EQ(r.err, c.warning) << c.env << " " << c.args;
        EXPECT_NE(info(pdf, "Page size").value_or("").find(c.size), std::string::npos) << c.env << " " << c.args;
    }
}

TEST_F(PdfProgram, TitlesTheDocumentWithTheVolumeAndDateOrTheFileName) {
    const fs::path report = make_report("/X", "titled.spf");
    write_file(dir_ / "notes.txt", "no report header\r\n");
    // The title is built from the report's header wherever the report comes from. Text without a
    // header falls back to the file name, and from standard input there is not even that, so the
    // document has no title and info finds no such line.
    const struct {
        const char* name;
        std::string command;
        fs::path pdf;
        std::optional<std::string> title;
    } cases[] = {
        {"a report", shell_quoted(report), dir_ / "titled.pdf", "Disk map of [No Label], 07/24/88 14:05:09"},
        {"a report from standard input", "- " + shell_quoted(dir_ / "stdin.pdf") + " <" + shell_quoted(report),
         dir_ / "stdin.pdf", "Disk map of [No Label], 07/24/88 14:05:09"},
        {"text without a header", shell_quoted(dir_ / "notes.txt"), dir_ / "notes.pdf", "notes.txt"},
        {"the same from standard input",
         "- " + shell_quoted(dir_ / "notes-stdin.pdf") + " <" + shell_quoted(dir_ / "notes.txt"),
         dir_ / "notes-stdin.pdf", std::nullopt},
    };
    for (const auto& c : cases) {
        CommandResult r = zorvi_pdf(c.command);
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(info(c.pdf, "Title"), c.title) << c.name;
    }
}

TEST_F(PdfProgram, RefusesToWriteOverTheReportByAnyName) {
    const fs::path report = make_report("", "self.spf");
    const std::string original = read_file(report);
    fs::create_symlink(report, dir_ / "self-link.pdf");
    // A hard link is the same file under a second name with nothing to resolve, so comparing
    // paths, even resolved ones, would not recognise it.
    fs::create_hard_link(report, dir_ / "self-hard.pdf");
    // The input named.spf and the output named.pdf made from it are two links to one report, so
    // the clash must be found for a derived output name as well as for a given one.
    fs::create_symlink(report, dir_ / "named.pdf");   // what `zorvi-pdf named.spf` would write
    fs::create_symlink(report, dir_ / "named.spf");
    const std::string q = shell_quoted(report);
    // The last case appends with >> because the shell would empty the report with > before
    // zorvi-pdf even started, and there would be nothing left to protect.
    const struct {
        const char* name;
        std::string args, output;
    } cases[] = {
        {"the same name", q + " " + q, q},
        {"another path to it", q + " " + shell_quoted(dir_ / "cwd" / ".." / "self.spf"), q},
        {"a symbolic link to it", q + " " + shell_quoted(dir_ / "self-link.pdf"), shell_quoted(dir_ / "self-link.pdf")},
        {"a hard link to it", q + " " + shell_quoted(dir_ / "self-hard.pdf"), shell_quoted(dir_ / "self-hard.pdf")},
        {"the output name made from a link's", shell_quoted(dir_ / "named.spf"), shell_quoted(dir_ / "named.pdf")},
        {"standard input", "- " + q + " <" + q, q},
        {"standard output", q + " - >>" + q, "standard output"},
    };
    for (const auto& c : cases) {
        CommandResult r = zorvi_pdf(c.args);
        // Refused with the status of a command line mistake, 2, and not with the 1 of a failed
        // run.
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_NE(r.err.find("zorvi-pdf: "), std::string::npos) << c.name;
        EXPECT_NE(r.err.find(" is the report itself: give another output file"), std::string::npos)
            << c.name << ": " << r.err;
        // The message alone is not enough: the report could have been emptied before the clash was
        // noticed.
        EXPECT_TRUE(read_file(report) == original) << c.name << ": the report was changed";
    }
}

// tmux supplies a real terminal as standard output, which a command with captured output does not
// have.
TEST_F(PdfProgram, WritesNoPdfToATerminal) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const fs::path report = make_report("", "tty.spf");
    const std::string message = "zorvi-pdf: refusing to write a PDF to a terminal; give an output file";
    // The second command goes through sh so that standard input can come from the file while
    // standard output stays the terminal.
    const std::vector<std::vector<std::string>> commands = {
        {kBin + "/zorvi-pdf", report.string(), "-"},
        {"sh", "-c", kBin + "/zorvi-pdf - <" + shell_quoted(report)},
    };
    for (const auto& argv : commands) {
        SCOPED_TRACE(argv.back());
        // At 100 columns the message fits on one row. On a narrower screen it would wrap, and the
        // newline added after each row would break the search.
        Tmux tmux(100, 30);
        ASSERT_TRUE(tmux.start(argv, {"PAPERSIZE=letter"}, dir_)) << tmux.last_error();
        EXPECT_EQ(tmux.wait_exit(), 2);
        std::string screen;
        for (const std::string& row : tmux.text()) screen += row + "\n";
        EXPECT_NE(screen.find(message), std::string::npos) << screen;
        // A PDF file begins with %PDF, so finding it would mean that output had started before the
        // refusal.
        EXPECT_EQ(screen.find("%PDF"), std::string::npos) << screen;
    }
}
