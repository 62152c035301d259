// The report's text helpers.
#include <gtest/gtest.h>

#include "text.h"

using namespace zorvi;

TEST(Text, PadAndCut) {
    struct Case { std::string in; int w; std::string out; };
    const Case cases[] = {
        {"C:\\", 68, "C:\\" + std::string(65, ' ')},
        {"ABCDEFGH.TXT", 12, "ABCDEFGH.TXT"},
        {"ABCDEFGHI.TXT", 12, "ABCDEFGHI.TX"},
        {"", 19, std::string(19, ' ')},
        {"X", 0, ""},
        {std::string(120, 'L'), 99, std::string(99, 'L')},
    };
    for (const Case& c : cases) EXPECT_EQ(PADRT(c.in, c.w), c.out) << c.in;
}

TEST(Text, CutpadStopsAtTheFirstPairOfSpaces) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"C:\\" + std::string(65, ' '), "C:\\"},
        {"A B C", "A B C"},
        {"A B  C  ", "A B"},
        {"TRAILING ", "TRAILING"},
        {"NOSPACE", "NOSPACE"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CUTPAD(c.in), c.out) << c.in;
}

TEST(Text, TwoDigitKeepsTheLastTwoDigits) {
    const std::pair<int, const char*> cases[] = {{0, "00"}, {7, "07"}, {9, "09"}, {59, "59"}, {88, "88"},
                                                 {100, "00"}, {124, "24"}, {207, "07"}, {899, "99"}};
    for (auto [n, s] : cases) EXPECT_EQ(TWODIGIT(n), s) << n;
}

TEST(Text, RightAlignedNumbersGrowRatherThanCut) {
    EXPECT_EQ(RIGHTNUM(704, 10), "       704");
    EXPECT_EQ(RIGHTNUM(-1, 12), "          -1");
    EXPECT_EQ(RIGHTNUM(123456789, 8), "123456789");
    EXPECT_EQ(RIGHTNUM(5000000000LL, 12), "  5000000000");
}

TEST(Text, UpcaseTouchesOnlyAsciiLetters) {
    EXPECT_EQ(UPCASESTR("d:\\work/x\x81z"), "D:\\WORK/X\x81Z");
}
