/*
 * Checks that pad_right and center return exactly the asked width, cutting long text and filling
 * short text with blanks, within the limits 0 and 80.
 */
#include <gtest/gtest.h>

#include "text.h"

namespace {

using tavrin::center;
using tavrin::pad_right;

struct FitCase {
    std::string arg;
    int width;
    std::string padded;
    std::string centred;
};

TEST(Text, PadRightAndCenterFitToTheWidth) {
    // 34 characters in 79 leave an odd gap of 45: center puts 45 / 2 = 22 blanks in front and the
    // spare one behind. The 85 characters are longer than the work string itself.
    const std::string s34(34, 'x'), s85 = std::string(80, 'a') + "bcdef";
    const FitCase cases[] = {
        {"", 79, std::string(79, ' '), std::string(79, ' ')},
        {"abc", 0, "", ""},
        {"abc", 3, "abc", "abc"},
        {"abc", 2, "ab", "ab"},
        {"ab", 5, "ab   ", " ab  "},
        {"abc", 6, "abc   ", " abc  "},   // (6 - 3) / 2 = 1 in front
        {s34, 79, s34 + std::string(45, ' '), std::string(22, ' ') + s34 + std::string(23, ' ')},
        {s85, 79, s85.substr(0, 79), s85.substr(0, 79)},
        {"abc", -4, "", ""},
        // The work string holds 80 characters: nothing grows past it.
        {"abc", 90, "abc" + std::string(77, ' '), std::string(43, ' ') + "abc" + std::string(34, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.arg + "\" in " + std::to_string(c.width));
        EXPECT_EQ(pad_right(c.arg, c.width), c.padded);
        EXPECT_EQ(center(c.arg, c.width), c.centred);
    }
}

}  // namespace
