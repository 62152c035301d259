/*
 * Checks that text bound for a terminal carries no byte the terminal would act on. The first test
 * covers the escaping of single strings, the second the MessageLines stream, which puts the
 * program's name before each line and shows control bytes in the same escaped form.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/escaped_text.h"
#include "core/message_lines.h"

TEST(EscapedText, NamesShowNothingATerminalWouldObey) {
    struct Case { const char* what; std::string in, out; };
    // Control bytes become a short form such as \n or three octal digits (0x1B is \033), and bytes
    // outside valid UTF-8 become \x with two hex digits. C1 controls are valid UTF-8 and are still
    // escaped, byte by byte.
    const Case cases[] = {
        {"plain ASCII and DOS paths", "C:\\DOS\\ (/srv/a b)", "C:\\DOS\\ (/srv/a b)"},
        {"colour codes and a line break", "bad\033[31mRED\nline", "bad\\033[31mRED\\nline"},
        {"other controls", std::string("\r\t\x01\x7F\0", 5), "\\r\\t\\001\\177\\000"},
        {"valid UTF-8", "M\xC3\xBCller \xE2\x86\x92 \xF0\x9F\x98\x80", "M\xC3\xBCller \xE2\x86\x92 \xF0\x9F\x98\x80"},
        {"a stray byte and code page 437", "\xFF M\x9ALLER", "\\xff M\\x9aLLER"},
        {"C1 controls", "\xC2\x9B" "2J\xC2\x85", "\\xc2\\x9b2J\\xc2\\x85"},
        {"an overlong form", "\xC0\xAF", "\\xc0\\xaf"},
        {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a sequence cut short", "a\xE2\x86", "a\\xe2\\x86"},
        {"a sequence broken by ASCII", "\xE2" "A", "\\xe2A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::escaped_for_message(c.in), c.out) << c.what;
        // This holds because a backslash passes through unescaped, as the DOS path above shows.
        EXPECT_EQ(plat::escaped_for_message(c.out), c.out) << c.what << ": escaping again changes nothing";
    }
}

TEST(MessageLines, EveryLineNamesTheProgramAndShowsNoControlByte) {
    std::ostringstream target;
    {
        plat::MessageLines messages(target, "zorvi: ");
        messages << "C:\\X\\ (/x) not read in full" << std::endl;
        // A line that already begins with the prefix does not get it twice.
        messages << "zorvi: drive Q: does not exist\n";
        // One write holding two lines gets a prefix on each.
        messages << "two\nlines\n";
        messages << "DOSDRIVE_B=/tmp/img\033]0;t\a: not a disk image" << std::endl;
        // Has no line end of its own; the stream's end at the closing brace supplies it, so the
        // target is read only after that.
        messages << "unfinished";
    }
    EXPECT_EQ(target.str(),
              "zorvi: C:\\X\\ (/x) not read in full\n"
              "zorvi: drive Q: does not exist\n"
              "zorvi: two\n"
              "zorvi: lines\n"
              "zorvi: DOSDRIVE_B=/tmp/img\\033]0;t\\007: not a disk image\n"
              "zorvi: unfinished\n");
}
