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

using namespace zt;
namespace fs = std::filesystem;

namespace {
const std::string kBin = ZT_BINARY_DIR;

struct Word {
    double x_min, y_min, x_max, y_max;
    std::string text;
};
using PageWords = std::vector<Word>;

std::string unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    return s;
}

size_t code_points(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// pdftotext -bbox: the words of every page with their boxes.
std::vector<PageWords> words_of(const fs::path& pdf) {
    CommandResult r = run_command("pdftotext -bbox " + shell_quoted(pdf) + " -");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "poppler complains about the PDF";
    std::vector<PageWords> pages;
    static const std::regex kWordPattern(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(.*)</word>)re");
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        std::smatch m;
        if (std::regex_search(line, m, kWordPattern) && !pages.empty())
            pages.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape(m[5])});
    }
    return pages;
}

int page_count(const fs::path& pdf) {
    CommandResult r = run_command("pdfinfo " + shell_quoted(pdf));
    std::smatch m;
    static const std::regex kPagesPattern(R"(Pages:\s+([0-9]+))");
    return std::regex_search(r.out, m, kPagesPattern) ? std::stoi(m[1]) : -1;
}

std::string page_text(const fs::path& pdf, int page) {
    return run_command("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                       shell_quoted(pdf) + " -").out;
}

bool near_multiple(double value, double unit) {
    const double n = std::round(value / unit);
    return std::fabs(value - n * unit) < 0.01;
}

// What zorvi's own output says about its pages.
int pages_in_report(const std::string& report, bool form_feeds, int page_length) {
    if (form_feeds) return static_cast<int>(std::count(report.begin(), report.end(), '\x0C'));
    size_t lines = 0;
    for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    const auto length = static_cast<size_t>(page_length);
    EXPECT_EQ(lines % length, 0u);
    return static_cast<int>(lines / length);
}

class PdfProgram : public testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TempDir>();
        dir_ = scratch_->path();
        for (int i = 1; i <= 200; ++i) scratch_->file("tree/F" + std::to_string(i) + ".TXT", std::to_string(i));
        for (int i = 1; i <= 30; ++i) scratch_->file("tree/SUB/G" + std::to_string(i) + ".DAT", std::to_string(i));
        scratch_->dir("cwd");
    }
    static void TearDownTestSuite() {
        scratch_.reset();
    }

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
    static CommandResult zorvi_pdf(const std::string& args) { return run_command(kBin + "/zorvi-pdf " + args); }

    static inline std::unique_ptr<TempDir> scratch_;
    static inline fs::path dir_;
};
}  // namespace

TEST_F(PdfProgram, DrawsEveryReportPageAtTwelveCharactersPerInchAndItsLineSpacing) {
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
        CommandResult r = zorvi_pdf(shell_quoted(report));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");

        const int expected_pages = pages_in_report(read_file(report), c.form_feeds, c.lpi == 6 ? 66 : 88);
        ASSERT_GE(expected_pages, 2);
        EXPECT_EQ(page_count(pdf), expected_pages);

        const double pitch = c.lpi == 6 ? 12 : 9;
        const std::vector<PageWords> pages = words_of(pdf);
        ASSERT_EQ(static_cast<int>(pages.size()), expected_pages);
        for (const PageWords& words : pages) {
            ASSERT_FALSE(words.empty());
            const Word& top = words.front();   // the page's top frame line, one word
            EXPECT_EQ(code_points(top.text), 97u) << top.text;
            EXPECT_NEAR(top.x_min, 15, 0.01);
            EXPECT_NEAR(top.y_min, 0, 0.01);
            for (const Word& w : words) {
                EXPECT_NEAR((w.x_max - w.x_min) / static_cast<double>(code_points(w.text)), 6.0, 0.001) << w.text;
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
            embedded = cols[cols.size() - 5] == "yes" && cols[cols.size() - 3] == "yes";   // emb, uni
        }
        EXPECT_TRUE(embedded) << fonts;

        const std::string once = read_file(pdf);
        ASSERT_EQ(zorvi_pdf(shell_quoted(report)).code, 0);
        EXPECT_TRUE(once == read_file(pdf)) << "two runs give different files";
    }
}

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
    EXPECT_EQ(text.out.substr(0, expected.size()), expected);
}

TEST_F(PdfProgram, AppendedReportsKeepTheirOwnLineSpacing) {
    const fs::path spf = dir_ / "cwd" / "ZORVI.SPF";
    fs::remove(spf);
    for (const char* switches : {"/8", "/6 /F"}) {
        CommandResult r = run_command(zorvi_env() + kBin + "/zorvi T " + switches);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    CommandResult r = zorvi_pdf(shell_quoted(spf));
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path pdf = dir_ / "cwd" / "ZORVI.pdf";
    const std::vector<PageWords> pages = words_of(pdf);
    ASSERT_EQ(pages.size(), 4u);
    const double pitches[] = {9, 9, 12, 12};
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_GE(pages[i].size(), 2u);
        EXPECT_NEAR(pages[i][1].y_min - pages[i][0].y_min, pitches[i], 0.01) << "page " << i + 1;
    }
    EXPECT_NE(page_text(pdf, 3).find("Page:    1"), std::string::npos);
}

TEST_F(PdfProgram, CentresThePageOnA4AtTheSamePitch) {
    const fs::path report = make_report("/X", "a4.spf");
    const fs::path pdf = dir_ / "a4.pdf";
    CommandResult r = zorvi_pdf("--paper a4 " + shell_quoted(report) + " " + shell_quoted(pdf));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(run_command("pdfinfo " + shell_quoted(pdf)).out.find("595.276 x 841.89 pts (A4)"), std::string::npos);
    const std::vector<PageWords> pages = words_of(pdf);
    ASSERT_FALSE(pages.empty());
    ASSERT_GE(pages[0].size(), 2u);
    const Word& top = pages[0][0];
    EXPECT_NEAR(top.x_min, (595.276 - 582) / 2, 0.01);
    EXPECT_NEAR(top.x_max - top.x_min, 582, 0.01);
    EXPECT_NEAR(top.y_min, (841.89 - 792) / 2, 0.01);
    EXPECT_NEAR(pages[0][1].y_min - top.y_min, 12, 0.01);
}

TEST_F(PdfProgram, ReadsStandardInputAndWritesStandardOutput) {
    const fs::path report = make_report("/F", "stdin.spf");
    ASSERT_EQ(zorvi_pdf(shell_quoted(report) + " " + shell_quoted(dir_ / "from-file.pdf")).code, 0);
    CommandResult to_stdout = zorvi_pdf("- <" + shell_quoted(report));
    ASSERT_EQ(to_stdout.code, 0) << to_stdout.err;
    CommandResult named = zorvi_pdf("- " + shell_quoted(dir_ / "from-stdin.pdf") + " <" + shell_quoted(report));
    ASSERT_EQ(named.code, 0) << named.err;
    const std::string expected = read_file(dir_ / "from-file.pdf");
    EXPECT_TRUE(to_stdout.out == expected);
    EXPECT_TRUE(read_file(dir_ / "from-stdin.pdf") == expected);
}

TEST_F(PdfProgram, DatesTheDocumentOnlyFromSourceDateEpoch) {
    const fs::path report = make_report("", "dated.spf");
    ASSERT_EQ(run_command("SOURCE_DATE_EPOCH=1700000000 " + kBin + "/zorvi-pdf " + shell_quoted(report)).code, 0);
    EXPECT_NE(run_command("TZ=UTC pdfinfo " + shell_quoted(dir_ / "dated.pdf")).out.find("Nov 14 22:13:20 2023"),
              std::string::npos);
    ASSERT_EQ(run_command("env -u SOURCE_DATE_EPOCH " + kBin + "/zorvi-pdf " + shell_quoted(report)).code, 0);
    EXPECT_EQ(run_command("pdfinfo " + shell_quoted(dir_ / "dated.pdf")).out.find("CreationDate"), std::string::npos);
    CommandResult bad = run_command("SOURCE_DATE_EPOCH=soon " + kBin + "/zorvi-pdf " + shell_quoted(report));
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad.err;
}

TEST_F(PdfProgram, RefusesHostileInputWithAClearMessageAndNoOutput) {
    const fs::path out = dir_ / "hostile.pdf";
    const fs::path empty = dir_ / "empty.spf";
    write_file(empty, "");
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
        {"a missing file", kBin + "/zorvi-pdf " + shell_quoted(dir_ / "none.spf") + " " + shell_quoted(out),
         "none.spf: No such file or directory"},
    };
    for (const auto& c : cases) {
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
    CommandResult r = run_command("unshare -m sh -c \"mount -t tmpfs none /usr/share/fonts/truetype/dejavu || exit 99; " +
                                  kBin + "/zorvi-pdf " + report.string() + " " + pdf.string() + "\"");
    if (r.code == 99 || r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "cannot mount here: " << r.err;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zorvi-pdf: the font DejaVu Sans Mono is not installed (Debian package fonts-dejavu-core)\n");
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(PdfProgram, ReportsAnOutputThatCannotBeWritten) {
    const fs::path report = make_report("", "out.spf");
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
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.err.find("Try 'zorvi-pdf --help'"), std::string::npos) << usage.err;
}
