/*
 * Checks the conversions between code page 437 bytes, Unicode characters and UTF-8 text, and the
 * mapping from PC colour numbers to terminal ones. Bytes are taken to Unicode and back again,
 * while the UTF-8 decoder is tried on whole strings, good and malformed.
 */
#include <gtest/gtest.h>

#include "core/cp437.h"

TEST(Cp437, FrameAndGuillemetBytesMapToTheirUnicodeGlyphs) {
    struct Case { uint8_t byte; char32_t uni; const char* utf8; };
    const Case cases[] = {
        {0xC9, 0x2554, "\u2554"}, {0xBB, 0x2557, "\u2557"}, {0xC8, 0x255A, "\u255A"},
        {0xBC, 0x255D, "\u255D"}, {0xCD, 0x2550, "\u2550"}, {0xBA, 0x2551, "\u2551"},
        {0xCB, 0x2566, "\u2566"}, {0xCA, 0x2569, "\u2569"}, {0xCC, 0x2560, "\u2560"},
        {0xB9, 0x2563, "\u2563"}, {0xAE, 0x00AB, "\u00AB"}, {0xAF, 0x00BB, "\u00BB"},
        {0xB3, 0x2502, "\u2502"}, {0xC4, 0x2500, "\u2500"}, {0xC5, 0x253C, "\u253C"},
        {0xC7, 0x255F, "\u255F"}, {0xB6, 0x2562, "\u2562"}, {0xC2, 0x252C, "\u252C"},
        {0xCF, 0x2567, "\u2567"}, {0xDB, 0x2588, "\u2588"}, {'A', 'A', "A"},
        {0x00, ' ', " "},
    };
    for (const Case& c : cases) {
        // The cast makes a failure print the byte as a number instead of a raw character.
        EXPECT_EQ(plat::cp437_to_unicode(c.byte), c.uni) << int(c.byte);
        std::string s;
        plat::append_cp437_utf8(s, c.byte);
        EXPECT_EQ(s, c.utf8) << int(c.byte);
    }
}

TEST(Cp437, PcColoursSwapRedWithBlueAndCyanWithBrown) {
    // The mapping swaps bit 0 with bit 2 and keeps the others: 1 (001) becomes 4 (100), 3 (011)
    // becomes 6 (110), and with the bright bit 8 added, 11 becomes 14.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(plat::pc_to_terminal_colour(pc), expected[pc]) << pc;
}

TEST(Cp437, EveryByteComesBackFromItsUnicodeGlyph) {
    // Starts at 1 because byte 0 shows as a space, and a space comes back as 0x20, so 0 cannot
    // survive the round trip.
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(plat::unicode_to_cp437(plat::cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
    // Control characters stand for themselves too, and a character the code
    // page lacks has no byte.
    EXPECT_EQ(plat::unicode_to_cp437(U'\t'), 0x09);
    // Two characters share this byte: the loop above already got 0x7F back from its glyph, and
    // here the control character gives it too.
    EXPECT_EQ(plat::unicode_to_cp437(U'\x7F'), 0x7F);
    EXPECT_EQ(plat::unicode_to_cp437(U'\u00DC'), 0x9A);
    EXPECT_EQ(plat::unicode_to_cp437(U'\u20AC'), -1);
    EXPECT_EQ(plat::unicode_to_cp437(U'\u00C0'), -1);
}

TEST(Cp437, Utf8DecodingAcceptsOnlyWellFormedText) {
    struct Case { std::string text; bool valid; std::u32string decoded; };
    const Case cases[] = {
        {"caf\xC3\xA9", true, U"caf\u00E9"},
        {"\xE2\x95\x94\xF0\x9F\x98\x80", true, U"\u2554\U0001F600"},
        {"", true, U""},
        {"caf\x82", false, {}},               // a code page 437 byte, not UTF-8
        {"\xC3", false, {}},                   // cut short
        {"\xC0\xAF", false, {}},              // overlong
        {"\xED\xA0\x80", false, {}},          // surrogate
        {"\xF4\x90\x80\x80", false, {}},      // past U+10FFFF
        {"\xE2\x95", false, {}},
    };
    for (const Case& c : cases) {
        std::u32string out;
        EXPECT_EQ(plat::decode_utf8(c.text, out), c.valid) << c.text;
        // The output is compared only for valid text; what a refused string leaves in it is not
        // laid down here.
        if (c.valid) {
            EXPECT_EQ(out, c.decoded) << c.text;
        }
    }
}
