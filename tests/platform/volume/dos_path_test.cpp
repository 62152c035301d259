/*
 * Checks the splitting of directory paths into steps and the upper-casing of names on literals
 * alone, with no volume opened.
 */
#include <gtest/gtest.h>

#include "core/ascii.h"
#include "volume/dos_path.h"

using namespace plat;

TEST(DosPathSteps, WellFormedPathsSplitAndAnythingElseHasNoSteps) {
    using Steps = std::vector<std::string_view>;
    // An empty list and nullopt differ: the root is a valid path with no steps, while a malformed
    // path yields no list.
    struct Case { std::string_view dir; std::optional<Steps> want; };
    const Case cases[] = {
        {"\\", Steps{}},
        {"\\DOS\\", Steps{"DOS"}},
        {"\\DOS\\UTIL\\", Steps{"DOS", "UTIL"}},
        {"\\.\\..\\A\\", Steps{".", "..", "A"}},        // dot steps are the volume's to judge
        {"\\LONG NAME.TXT\\", Steps{"LONG NAME.TXT"}},
        {"", std::nullopt},
        {"DOS\\", std::nullopt},                        // no leading "\"
        {"\\DOS", std::nullopt},                        // no closing "\"
        {"\\\\", std::nullopt},                         // an empty step
        {"\\DOS\\\\UTIL\\", std::nullopt},
        {"/DOS/", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_path_steps(c.dir), c.want) << c.dir;
}

TEST(AsciiUpper, OnlyLettersAToZChange) {
    EXPECT_EQ(ascii_upper("readme.txt"), "README.TXT");
    EXPECT_EQ(ascii_upper("az@[`{~"), "AZ@[`{~");
    EXPECT_EQ(ascii_upper("\x81\x84\xe1"), "\x81\x84\xe1");   // code page 437 letters stay
    // The explicit length 3 keeps the embedded zero byte on both sides; a plain literal would end
    // at "a".
    EXPECT_EQ(ascii_upper(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}
