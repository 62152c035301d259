// The export's strings, names and times.
#include <gtest/gtest.h>

#include "json_text.h"
#include "json_tree.h"
#include "harness.h"

using zorvi::append_json_string;

TEST(JsonText, StringsAreValidJsonWhateverTheBytes) {
    struct Case { const char* what; std::string bytes; std::string json; };
    // Bytes holding a NUL need the length given, since a string built from a bare literal ends at
    // the first NUL.
    const Case cases[] = {
        {"plain", "README.TXT", "\"README.TXT\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"controls", std::string("\x01\n\x1f\x7f", 4), "\"\\u0001\\u000a\\u001f\\u007f\""},
        {"a NUL byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"UTF-8 of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"a Latin-1 byte", "caf\xE9", "\"caf\\u00e9\""},
        {"a stray continuation byte", "\x80x", "\"\\u0080x\""},
        {"an overlong slash", "\xC0\xAF", "\"\\u00c0\\u00af\""},
        {"a surrogate", "\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"cut short at the end", "ab\xE2\x82", "\"ab\\u00e2\\u0082\""},
        {"cut short by ASCII", "\xE2\x82z", "\"\\u00e2\\u0082z\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exact text matters too: the parser would take a raw 0x7F, so only this comparison
        // shows that it is escaped.
        std::string out;
        append_json_string(out, c.bytes);
        EXPECT_EQ(out, c.json);
        // Valid JSON, read back as the bytes or, for stray bytes, as the
        // characters of their numbers.
        EXPECT_NO_THROW(zt::JsonParser::parse(out));
    }
}

TEST(JsonText, DosNamesAreReadAsCodePage437) {
    EXPECT_EQ(zorvi::dos_name_utf8("README.TXT"), "README.TXT");
    EXPECT_EQ(zorvi::dos_name_utf8("M\x9A" "LLER.DOC"), "M\xC3\x9C" "LLER.DOC");
    // The literal is split because a hex escape takes every hex digit after it, and the E of ETA
    // is one.
    EXPECT_EQ(zorvi::dos_name_utf8("\xE1" "ETA"), "\xC3\x9F" "ETA");
}

TEST(JsonText, StampsAreSecondsOfTheVolumesOwnTime) {
    struct Case { uint32_t stamp; int64_t seconds; };
    // The year counts from 1980 in the bits from 25 up, the month starts at bit 21 and the day at
    // bit 16. Seconds are even because DOS keeps them in steps of two. The stamp of 2107 is the
    // last year seven bits hold, and its seconds no longer fit in 32 bits.
    const Case cases[] = {
        {zt::stamp(1980, 1, 1), 315532800},
        {zt::stamp(1988, 7, 24, 14, 5, 8), 585756308},
        {zt::stamp(2000, 2, 29, 23, 59, 58), 951868798},
        {zt::stamp(2107, 12, 31, 23, 59, 58), 4354819198},
        {0, 315532800},                          // month 0, day 0: the first of the year
        {(5u << 25) | (13u << 21) | (1u << 16), 502243200},   // month 13 of 1985: its December
    };
    for (const Case& c : cases) EXPECT_EQ(zorvi::stamp_seconds(c.stamp), c.seconds) << std::hex << c.stamp;
}
