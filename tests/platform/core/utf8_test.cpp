#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"

// The one reading of UTF-8 that messages, the export and the viewer share:
// a byte that could start a sequence but does not is never taken as one.
TEST(Utf8, SequencesAreTakenOnlyWhenValid) {
    struct Case { const char* what; std::string bytes; size_t length; char32_t code_point; };
    const Case cases[] = {
        {"ASCII", "a\xC3", 1, U'a'},
        {"two bytes", "\xC3\xA9z", 2, U'\u00E9'},
        {"three bytes", "\xE2\x86\x92", 3, U'\u2192'},
        {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"the highest code point", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"a lead byte past F4", "\xF5\x80\x80\x80", 0, 0},
        {"an overlong slash", "\xC0\xAF", 0, 0},
        {"an overlong three-byte form", "\xE0\x80\xAF", 0, 0},
        {"a surrogate", "\xED\xA0\x80", 0, 0},
        {"a stray continuation byte", "\x80z", 0, 0},
        {"cut short by the end", "\xE2\x86", 0, 0},
        {"cut short by another character", "\xE2z\x92", 0, 0},
        {"a Latin-1 byte", "\xE9t\xE9", 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char32_t code_point = 0;
        EXPECT_EQ(plat::utf8_sequence(c.bytes, code_point), c.length);
        if (c.length > 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
    }
}
