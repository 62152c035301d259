#include "harness.h"
#include "viewer/text.h"
#include "viewer/textfile.h"

namespace {

using namespace vt;

std::string lines_crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("line " + std::to_string(i));
    return v;
}

std::vector<std::string> document(const tavrin::VIEWER& S) {
    std::vector<std::string> v;
    for (int i = 0; i <= S.MAXENT; ++i) v.push_back(S.TXTEQU[i].str());
    return v;
}

// A viewer set up as at start, with `keys` for the messages that wait.
struct Loaded {
    explicit Loaded(std::vector<Key> keys = {}) : rig(std::move(keys)) { tavrin::STARTUP(rig.S); }
    Rig rig;
};

TEST(Dump, WritesEveryLineWithCrLfAndKeepsOneBackup) {
    TempDir dir;
    Loaded v;
    tavrin::VIEWER& S = v.rig.S;
    ASSERT_EQ(S.TMPPATH, "TAVRIN.TXT");
    std::vector<std::string> manual;
    for (int i = 0; i <= 69; ++i) manual.push_back(manual_line(i));

    tavrin::DUMPTEXT(S);
    EXPECT_EQ(read_file("TAVRIN.TXT"), lines_crlf(manual)) << "70 lines, the title first";
    EXPECT_FALSE(fs::exists("TAVRIN.BAK"));
    EXPECT_EQ(v.rig.shots.size(), 0u) << "a dump waits for no key";
    EXPECT_NE(v.rig.con.row_text(25).find(" \xAF\xAF\xCD\xCD\xAF Dumping Text To: TAVRIN.TXT"),
              std::string::npos);

    S.TXTEQU[0].assign("second");
    tavrin::DUMPTEXT(S);
    EXPECT_EQ(read_file("TAVRIN.BAK"), lines_crlf(manual));
    S.TXTEQU[0].assign("third");
    tavrin::DUMPTEXT(S);
    manual[0] = "second";
    EXPECT_EQ(read_file("TAVRIN.BAK"), lines_crlf(manual));
    manual[0] = "third";
    EXPECT_EQ(read_file("TAVRIN.TXT"), lines_crlf(manual));
    EXPECT_FALSE(S.UPDATED);
    EXPECT_EQ(S.MAXENT, 69);
}

TEST(Dump, ReportsATextFileThatCannotBeMadeAndKeepsTheKey) {
    TempDir dir;
    fs::create_directory("TAVRIN.TXT");
    Loaded v({ch('z')});
    tavrin::DUMPTEXT(v.rig.S);
    ASSERT_EQ(v.rig.shots.size(), 1u);
    EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79),
              tavrin::PADRT(" \xAF\xAF\xCD\xCD\xAF Error: Unable to open: TAVRIN.TXT", 79));
    EXPECT_EQ(v.rig.S.KBKEY, 'z');
}

struct LoadCase {
    const char* name;
    std::string file;
    std::vector<std::string> lines;   // lines 0 to MAXENT
    bool warned;
};

TEST(Load, ReadsLinesUpToTheEndOfTheText) {
    const std::string hundred = std::string(79, 'a') + std::string(21, 'b');
    std::vector<std::string> five = {"one", "two", "", "four \xAE\xAF\xDB", "five"};
    auto page = [](std::vector<std::string> v) {
        v.resize(24);   // a short text still fills lines 0 to 23
        return v;
    };
    std::vector<std::string> n277 = numbered(277), n278 = numbered(278);
    std::vector<std::string> n30 = numbered(30);
    const LoadCase cases[] = {
        {"empty file", "", page({}), false},
        {"5 lines, CR LF", lines_crlf(five), page(five), false},
        {"5 lines, LF", "one\ntwo\n\nfour \xAE\xAF\xDB\nfive\n", page(five), false},
        {"5 lines, CR", "one\rtwo\r\rfour \xAE\xAF\xDB\rfive", page(five), false},
        {"no line end at the end", "one\r\ntwo", page({"one", "two"}), false},
        {"CR CR LF", "a\r\r\nb\r\n", page({"a", "", "b"}), false},
        {"100 characters", hundred + "\r\nnext\r\n", page({hundred.substr(0, 79), "next"}), false},
        {"Ctrl-Z ends the text", "a\r\nb\r\n\x1A" "c\r\nd\r\n", page({"a", "b"}), false},
        {"Ctrl-Z inside a line", "a\r\nb\x1A" "c\r\n", page({"a", "b"}), false},
        {"30 lines", lines_crlf(n30), n30, false},
        {"277 lines", lines_crlf(n277), n277, false},
        {"278 lines", lines_crlf(n278), n277, true},
        {"278 lines, the last after Ctrl-Z", lines_crlf(n277) + "\x1A" "more\r\n", n277, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file("TAVRIN.TXT", c.file);
        Loaded v({ch('k')});
        tavrin::VIEWER& S = v.rig.S;
        for (auto& line : S.TXTEQU) line.assign("old text");
        tavrin::LOADTEXT(S);
        EXPECT_EQ(document(S), c.lines);
        EXPECT_TRUE(S.UPDATED);
        EXPECT_EQ(v.rig.keys_used(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79),
                      tavrin::PADRT(" \xAF\xAF\xCD\xCD\xAF Warning: Text may be lost!  Press \"ENTER\".", 79));
            EXPECT_EQ(S.KBKEY, 'k');
        }
        // Up to the next multiple of 23 the lines are emptied; beyond, untouched.
        int k = S.MAXENT;
        while (k % 23 != 0) {
            ++k;
            EXPECT_EQ(S.TXTEQU[k].LEN, 0) << k;
        }
        if (k < 276) {
            EXPECT_EQ(S.TXTEQU[k + 1].str(), "old text");
        }
    }
}

TEST(Load, AMissingFileChangesNothingAndActsAsEnter) {
    // No file at all, or a directory in its place (it opens on Linux, but
    // holds no text).
    for (bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a directory" : "no file");
        TempDir dir;
        if (directory) fs::create_directory(dir.path() / "TAVRIN.TXT");
        Loaded v({ESC});
        tavrin::VIEWER& S = v.rig.S;
        tavrin::LOADTEXT(S);
        EXPECT_EQ(v.rig.shots[0].rows[25].substr(0, 79),
                  tavrin::PADRT(" \xAF\xAF\xCD\xCD\xAF File Not Found: TAVRIN.TXT, Press \"ENTER\".", 79));
        EXPECT_EQ(S.KBKEY, tavrin::ENTK);
        EXPECT_FALSE(S.UPDATED);
        EXPECT_EQ(S.MAXENT, 69);
        EXPECT_EQ(S.TXTEQU[0].str(), manual_line(0));
    }
}

TEST(Load, GivesBackWhatADumpWrote) {
    for (int maxent : {23, 69, 100, 276}) {
        SCOPED_TRACE(maxent);
        TempDir dir;
        Loaded v;
        tavrin::VIEWER& S = v.rig.S;
        for (int i = 0; i <= 276; ++i)
            S.TXTEQU[i].assign(i % 7 == 3 ? "" : "row " + std::to_string(i) + " \xCD\xB3");
        S.MAXENT = maxent;
        std::vector<std::string> before = document(S);
        tavrin::DUMPTEXT(S);
        for (auto& line : S.TXTEQU) line.assign("x");
        tavrin::LOADTEXT(S);
        EXPECT_EQ(document(S), before);
    }
}

// Through the prompt: F9 loads and starts the page again at line 1.
TEST(Load, AtThePromptRestartsThePage) {
    TempDir dir;
    write_file("TAVRIN.TXT", lines_crlf(numbered(40)));
    Rig rig({PGDNK, F1, F9, ESC}, "/opt/dos/TAVRIN.EXE");
    // No program file to write back into: the write-back at Esc stops with
    // run-time error 2.
    rig.before_key = [&](size_t i) {
        if (i == 3) rig.S.OWNPATH = "";
    };
    EXPECT_EQ(rig.run(), 2);
    const Shot& after = rig.shots[3];
    EXPECT_EQ(after.sex, 1);
    EXPECT_EQ(after.rows[1].substr(0, 79), tavrin::PADRT("line 0", 79));
    EXPECT_EQ(after.rows[2], row_of("line 1"));
    EXPECT_EQ(after.rows[25].substr(0, 79), tavrin::STATPGDN);
    EXPECT_TRUE(rig.S.UPDATED);
}

}  // namespace
