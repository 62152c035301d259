// The command line: which words give help, which drive is mapped, with
// which options, and whether the report file is touched.
#include <gtest/gtest.h>

#include "harness.h"

using namespace zt;

namespace {
// Runs the mapper on many command lines and checks what the words do to the screen, standard error
// and the report file. Rows of this table drive the first test; each gets a fresh Harness with
// three volumes whose labels end in their drive letter, so the report itself tells which drive was
// mapped. The last test maps equal volumes to the file and to standard output and compares the
// bytes.
struct Case {
    const char* tail;
    bool help;
    char drive;             // volume expected in the report, when not help
    const char* summary;    // row 5 of the screen, trimmed
    bool file_written;
    const char* errors = "";   // what standard error says about the words
};

std::unique_ptr<MemVolume> labelled(const std::string& label) {
    auto v = std::make_unique<MemVolume>();
    v->label = label;
    v->total = 100;
    v->free = 50;
    return v;
}

// Cuts the blanks that pad a screen row on the right; leading ones stay, and a row of blanks
// becomes empty.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
}  // namespace

TEST(CommandLine, WordsGiveHelpOrARunWithTheseOptions) {
    const std::string plain = "Options:  ZORVI.SPF, 6 LPI, Blank Lines, No Extended Ascii Characters";
    // Of several drives the last counts: "A C" maps C. Of separate words /8 and /6 the last counts
    // too, but within one word 8 wins in either order, as /68 and /86 show. "C:/X" is read wholly
    // as switches, so it names no drive and gives help. A tab or a control byte parts words like a
    // space.
    const Case cases[] = {
        {"", true, 0, "", false},
        {"/S /8", true, 0, "", false},
        {"c /h", true, 0, "", false},
        {"C:/X", true, 0, "", false, "zorvi: C:/X: C : are no switches; the switches are /H /S /X /F /6 /8\n"},
        {"c", false, 'C', plain.c_str(), true},
        {"/x c: /f", false, 'C', "Options:  ZORVI.SPF, 6 LPI, Formfeed, Extended Ascii Characters", true},
        {"/f /x c:", false, 'C', "Options:  ZORVI.SPF, 6 LPI, Formfeed, Extended Ascii Characters", true},
        {"C /8 /6", false, 'C', plain.c_str(), true},
        {"C /6 /8", false, 'C', "Options:  ZORVI.SPF, 8 LPI, Blank Lines, No Extended Ascii Characters", true},
        {"C /68", false, 'C', "Options:  ZORVI.SPF, 8 LPI, Blank Lines, No Extended Ascii Characters", true},
        {"C /86", false, 'C', "Options:  ZORVI.SPF, 8 LPI, Blank Lines, No Extended Ascii Characters", true},
        {"A C", false, 'C', plain.c_str(), true},
        {"C A", false, 'A', plain.c_str(), true},
        {"C /Q", false, 'C', plain.c_str(), true, "zorvi: /Q: Q is no switch; the switches are /H /S /X /F /6 /8\n"},
        {"C /q/zq /w", false, 'C', plain.c_str(), true,
         "zorvi: /Q/ZQ: Q Z are no switches; the switches are /H /S /X /F /6 /8\nzorvi: /W: W is no switch; the switches are /H /S /X /F /6 /8\n"},
        {"d:\\work", false, 'D', plain.c_str(), true},
        {"C /SXF", false, 'C', "Options:  >StdOut, 6 LPI, Formfeed, Extended Ascii Characters", false},
        {"C /S/X", false, 'C', "Options:  >StdOut, 6 LPI, Blank Lines, Extended Ascii Characters", false},
        {"\tc\x01/s", false, 'C', "Options:  >StdOut, 6 LPI, Blank Lines, No Extended Ascii Characters", false},
        {"C /\x7F\xC3\xA9", false, 'C', plain.c_str(), true,
         "zorvi: /^?\xC3\xA9: ^? \xC3\xA9 are no switches; the switches are /H /S /X /F /6 /8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("words: ") + c.tail);
        Harness h;
        h.drives.mount('A', labelled("DRIVEA"));
        h.drives.mount('C', labelled("DRIVEC"));
        h.drives.mount('D', labelled("DRIVED"));
        auto r = h.run(c.tail);
        EXPECT_EQ(r->code, 0);
        // The whole stream is compared, so a row without expected errors also proves silence. An
        // unknown switch is reported, yet the run goes on and ends with 0.
        EXPECT_EQ(h.errors.str(), c.errors);
        EXPECT_EQ(std::filesystem::exists(h.dir / "ZORVI.SPF"), c.file_written);
        std::string row3 = r->con.row_text(3);
        if (c.help) {
            // In code page 437, 0xCC is a left border with a branch and 0xC8 a bottom left corner.
            // The cast matters where char is signed: 0xCC would compare as -52.
            EXPECT_EQ(static_cast<uint8_t>(row3[0]), 0xCC) << "help box opens under the title box";
            EXPECT_TRUE(r->report.empty());
            continue;
        }
        EXPECT_EQ(static_cast<uint8_t>(row3[0]), 0xC8);
        EXPECT_EQ(trimmed(r->con.row_text(5)), c.summary);
        std::string volume = std::string("DRIVE") + c.drive;
        EXPECT_NE(r->report.find("Volume Name:  " + volume), std::string::npos);
    }
}

TEST(CommandLine, ReportToStandardOutputMatchesTheFileByteForByte) {
    auto volume = [] {
        auto v = labelled("SAME");
        v->add("\\", "X.TXT", plat::kArchive, 5, stamp(2001, 2, 3));
        return v;
    };
    // Both harnesses start from the same fixed time, so the clock cannot make the two reports
    // differ.
    Harness to_file, to_stdout;
    to_file.drives.mount('C', volume());
    to_stdout.drives.mount('C', volume());
    auto f = to_file.run("C /X");
    auto s = to_stdout.run("C /S /X");
    ASSERT_EQ(f->code, 0);
    ASSERT_EQ(s->code, 0);
    // Without this, two empty outputs would pass as equal.
    EXPECT_FALSE(f->report.empty());
    EXPECT_EQ(s->stdout_bytes, f->report);
    EXPECT_EQ(trimmed(s->con.row_text(13)), "** Completed, File Name  :  Standard Output");
    EXPECT_EQ(trimmed(f->con.row_text(13)), "** Completed, File Name  :  ZORVI.SPF");
}
