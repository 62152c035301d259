#include <gtest/gtest.h>

#include <map>
#include <set>

#include "volume/short_names.h"

using plat::assign_short_names;
using plat::is_short_name;

namespace {
std::map<std::string, std::string> aliases(const std::vector<std::string>& names) {
    std::vector<std::string_view> views(names.begin(), names.end());
    auto out = assign_short_names(views);
    std::map<std::string, std::string> m;
    for (size_t i = 0; i < names.size(); ++i) m[names[i]] = out[i];
    return m;
}
}  // namespace

TEST(ShortNames, WhatCountsAsAnEightThreeName) {
    struct Case { std::string name; bool ok; };
    const Case cases[] = {
        {"A", true},           {"readme.txt", true},   {"ABCDEFGH.ABC", true},
        {"~$&!'()-.@^_", true},  {"~$&!'()-@.^_", false},
        {"{`}", true},         {"ABCDEFGHI", false},   {"A.ABCD", false},
        {".A", false},         {"A.", false},          {"", false},
        {"A B", false},        {"A.B.C", false},       {"a[1]", false},
        {"A+B", false},        {"A\\B", false},        {"A\x7f", false},
        {"\x9a" "BER.TXT", true}, {"A\xff", false},  {"TAB\t", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_short_name(c.name), c.ok) << '"' << c.name << '"';
}

TEST(ShortNames, AliasesForNamesDosCannotHold) {
    struct Case { std::vector<std::string> names; std::map<std::string, std::string> want; };
    const Case cases[] = {
        {{"readme.txt", "Makefile", "x"}, {{"readme.txt", "README.TXT"}, {"Makefile", "MAKEFILE"}, {"x", "X"}}},
        {{"CMakeLists.txt"}, {{"CMakeLists.txt", "CMAKEL~1.TXT"}}},
        {{".gitignore"}, {{".gitignore", "GITIGN~1"}}},
        {{".a.b"}, {{".a.b", "A~1.B"}}},
        {{"a.b.c", "archive.tar.gz"}, {{"a.b.c", "AB~1.C"}, {"archive.tar.gz", "ARCHIV~1.GZ"}}},
        {{"page.html"}, {{"page.html", "PAGE~1.HTM"}}},
        {{"my file.txt"}, {{"my file.txt", "MYFILE~1.TXT"}}},
        {{"a+b=c.t;x"}, {{"a+b=c.t;x", "A_B_C~1.T_X"}}},
        {{"back\\sl"}, {{"back\\sl", "BACK_S~1"}}},
        {{"\xe9t\xe9.txt"}, {{"\xe9t\xe9.txt", "_T_~1.TXT"}}},                   // Latin-1 bytes
        {{"...", " ", "foo."}, {{" ", "_~1"}, {"...", "_~2"}, {"foo.", "FOO~1"}}},
        // Case twins: the byte-smallest keeps the plain name.
        {{"readme.txt", "README.TXT"}, {{"README.TXT", "README.TXT"}, {"readme.txt", "README~1.TXT"}}},
        {{"foo", "Foo", "FOO"}, {{"FOO", "FOO"}, {"Foo", "FOO~1"}, {"foo", "FOO~2"}}},
        // A real name that looks like an alias keeps it; the alias moves on.
        {{"longnames.txt", "LONGNA~1.TXT"}, {{"LONGNA~1.TXT", "LONGNA~1.TXT"}, {"longnames.txt", "LONGNA~2.TXT"}}},
        {{"longname2.txt", "longname1.txt"}, {{"longname1.txt", "LONGNA~1.TXT"}, {"longname2.txt", "LONGNA~2.TXT"}}},
        // Same stem, different extensions: each extension counts on its own.
        {{"longnames.c", "longnames.h"}, {{"longnames.c", "LONGNA~1.C"}, {"longnames.h", "LONGNA~1.H"}}},
    };
    for (const Case& c : cases) {
        auto got = aliases(c.names);
        EXPECT_EQ(got, c.want) << "first name: " << c.names.front();
        // The same content in another order gives the same aliases.
        std::vector<std::string> reversed(c.names.rbegin(), c.names.rend());
        EXPECT_EQ(aliases(reversed), got) << "first name: " << c.names.front();
    }
}

TEST(ShortNames, TailsPastNineShortenTheStemAndStayUnique) {
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back("verylongname" + std::to_string(1000 + i) + ".c");
    names.push_back("VERYL~10.C");   // taken before any alias is made
    auto got = aliases(names);
    EXPECT_EQ(got["verylongname1000.c"], "VERYLO~1.C");
    EXPECT_EQ(got["verylongname1008.c"], "VERYLO~9.C");
    EXPECT_EQ(got["verylongname1009.c"], "VERYL~11.C");
    EXPECT_EQ(got["verylongname1119.c"], "VERY~121.C");
    std::set<std::string> distinct;
    for (auto& [host, alias] : got) {
        EXPECT_TRUE(is_short_name(alias)) << alias;
        EXPECT_EQ(alias.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << alias;
        distinct.insert(alias);
    }
    EXPECT_EQ(distinct.size(), names.size());
}

// Names in UTF-8 are upper-cased as Unicode does and shown in code page 437;
// an alias is made only when the form is no 8.3 name or lacks a character.
TEST(ShortNames, UnicodeNamesInCodePage437) {
    struct Case { std::vector<std::string> names; std::map<std::string, std::string> want; };
    const Case cases[] = {
        {{"M\u00fcller.txt"}, {{"M\u00fcller.txt", "M\x9aLLER.TXT"}}},
        {{"\u00dcbung"}, {{"\u00dcbung", "\x9a" "BUNG"}}},
        {{"caf\u00e9", "r\u00e9sum\u00e9.doc"}, {{"caf\u00e9", "CAF\x90"}, {"r\u00e9sum\u00e9.doc", "R\x90SUM\x90.DOC"}}},
        {{"stra\u00dfe"}, {{"stra\u00dfe", "STRA\xe1" "E"}}},                 // sharp s has no upper case of its own
        {{"\u03c9mega"}, {{"\u03c9mega", "\xea" "MEGA"}}},                    // Greek omega, upper case in the code page
        {{"\u00fcber lange namen.txt"}, {{"\u00fcber lange namen.txt", "\x9a" "BERLA~1.TXT"}}},
        // Characters the code page lacks (after upper-casing) become "_".
        {{"na\u00efve.txt"}, {{"na\u00efve.txt", "NA_VE~1.TXT"}}},
        {{"\u00ff"}, {{"\u00ff", "_~1"}}},
        {{"\u65e5\u672c\u8a9e.txt"}, {{"\u65e5\u672c\u8a9e.txt", "___~1.TXT"}}},
        {{"\U0001F600.txt"}, {{"\U0001F600.txt", "_~1.TXT"}}},
        {{"Mu\u0308ller"}, {{"Mu\u0308ller", "MU_LLE~1"}}},                 // decomposed: the combining mark is lacking
        {{"a\u00a0b"}, {{"a\u00a0b", "A_B~1"}}},                            // no-break space is no name character
        // Case twins across Unicode: the byte-smallest keeps the plain name.
        {{"m\u00fcller.txt", "M\u00dcLLER.TXT"}, {{"M\u00dcLLER.TXT", "M\x9aLLER.TXT"}, {"m\u00fcller.txt", "M\x9aLLER~1.TXT"}}},
        // Not UTF-8: one "_" per byte sequence, as before.
        {{"\xe9t\xe9.txt", "\xc3(x"}, {{"\xe9t\xe9.txt", "_T_~1.TXT"}, {"\xc3(x", "_(X~1"}}},
    };
    for (const Case& c : cases) {
        auto got = aliases(c.names);
        EXPECT_EQ(got, c.want) << "first name: " << c.names.front();
        for (auto& [host, alias] : got) EXPECT_TRUE(is_short_name(alias)) << host;
    }
}
