// The title a report's PDF carries.
#include <gtest/gtest.h>

#include "report_title.h"

using namespace zorvi_pdf;

namespace {
// Puts the line second, between the top line and a rule, where a report page has its title line.
ReportPage page_with_title_line(const std::string& line) {
    ReportPage page;
    page.lines = {"*" + std::string(95, '=') + "*", line, "|" + std::string(95, '=') + "|"};
    return page;
}
}  // namespace

TEST(ReportTitle, IsTheVolumeNameAndDateOfTheFirstPage) {
    // An empty title means none was found. The label loses its padding but keeps inner blanks, the
    // two blanks between date and time become one, and byte 0x9A turns into the UTF-8 pair C3 9C.
    const struct {
        const char* name;
        std::string line, title;
    } cases[] = {
        {"no label",
         "| Volume Name:  [No Label]          Report Generated:  07/24/88  14:05:09            Page:    1 |",
         "Disk map of [No Label], 07/24/88 14:05:09"},
        {"a label with a blank and code page 437 letters, box frame",
         "\xBA Volume Name:  M\x9ALLER DISK        Report Generated:  12/31/99  23:59:59            Page:    1 \xBA",
         "Disk map of M\xC3\x9CLLER DISK, 12/31/99 23:59:59"},
        {"no title line", "| line 1", ""},
        {"labels out of order", "| Report Generated: 07/24/88 Volume Name: X Page: 1 |", ""},
        {"an empty volume name", "| Volume Name:   Report Generated:  07/24/88  14:05:09  Page:    1 |", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(report_title(page_with_title_line(c.line)), c.title) << c.name;
    EXPECT_EQ(report_title(ReportPage{}), "");
}

TEST(ReportTitle, OfAFileIsItsNameAsUtf8) {
    // Only the part after the last slash counts. Bytes that are not accepted as UTF-8 each become
    // U+FFFD (EF BF BD), including a sequence cut short. A four-byte character is not accepted
    // either and gives four of them.
    const struct {
        std::string path, title;
    } cases[] = {
        {"ZORVI.SPF", "ZORVI.SPF"},
        {"/home/me/maps/work map.txt", "work map.txt"},
        {"M\xC3\x9CLLER.SPF", "M\xC3\x9CLLER.SPF"},
        {"bad\xFF" "name", "bad\xEF\xBF\xBD" "name"},
        {"cut\xC3", "cut\xEF\xBF\xBD"},
        {"wide\xF0\x9F\x98\x80", "wide\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_title(c.path), c.title) << c.path;
}
