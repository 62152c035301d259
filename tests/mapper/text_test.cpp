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
        {std::string(120, 'L'), 110, std::string(110, 'L')},   // no narrower work string behind it
        {"ABC", -4, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_to_width(c.in, c.w), c.out) << c.in;
}

// A title longer than its line starts at the line's start and is cut there:
// the line keeps its width and the centring never runs off its start.
TEST(Text, CentringOverALine) {
    struct Case { std::string line, text, out; };
    const Case cases[] = {
        {"|----------|", " AB ", "|--- AB ---|"},
        {"|----------|", " ABC ", "|-- ABC ---|"},
        {"-----", "", "-----"},
        {"|--|", "EXACT", "EXAC"},
        {"|--|", "FOUR", "FOUR"},
        {std::string(97, '-'), std::string(120, 'T'), std::string(97, 'T')},
        {"", "ANY", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(centred_over(c.line, c.text), c.out) << c.text;
}

TEST(Text, TwoDigitKeepsTheLastTwoDigits) {
    const std::pair<int, const char*> cases[] = {{0, "00"}, {7, "07"}, {9, "09"}, {59, "59"}, {88, "88"},
                                                 {100, "00"}, {124, "24"}, {207, "07"}, {899, "99"}};
    for (auto [n, s] : cases) EXPECT_EQ(two_digits(n), s) << n;
}

TEST(Text, RightAlignedNumbersGrowRatherThanCut) {
    EXPECT_EQ(right_aligned(704, 10), "       704");
    EXPECT_EQ(right_aligned(-1, 12), "          -1");
    EXPECT_EQ(right_aligned(123456789, 8), "123456789");
    EXPECT_EQ(right_aligned(5000000000LL, 12), "  5000000000");
}

