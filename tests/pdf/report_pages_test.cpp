// Cutting report text into printed pages, and what is refused as input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_pages.h"

using namespace zorvi_pdf;

namespace {
const std::string kCrLf = "\r\n";
// The frame is 97 characters wide, one corner, 95 fill characters and one corner, and
// is_page_top_line is tested against exactly this width.
const std::string kPlainTop = "*" + std::string(95, '=') + "*";
// The same 97-byte line in the double-line box characters of code page 437, one byte to a
// character.
const std::string kBoxTop = "\xC9" + std::string(95, '\xCD') + "\xBB";

// Pads the number on the left to five columns, so page 1 gets four blanks and page 12 gets three.
// A number of more than five digits would wrap the unsigned subtraction around and make
// std::string throw.
std::string title_line(int page) {
    std::string number = std::to_string(page);
    return "| Volume Name:  WORK    Page:" + std::string(5 - number.size(), ' ') + number + " |";
}

// One page as zorvi writes it: top line, title line, body lines up to
// `text_lines`, then the page end.
enum class PageEnd { blank_lines, form_feed };
// `text_lines` counts the top and title lines too, which is why the body starts at 2: 58 gives 56
// body lines. With blank_lines the page is filled up to `page_length`, so 58 of 66 adds 8 empty
// lines; with form_feed `page_length` has no effect.
std::string page(int number, size_t text_lines, size_t page_length, PageEnd end, const std::string& top = kPlainTop) {
    std::string out = top + kCrLf + title_line(number) + kCrLf;
    for (size_t i = 2; i < text_lines; ++i) out += "| line " + std::to_string(i) + kCrLf;
    // The line end after the form feed falls at the start of the next page's text. The expected
    // line counts hold only if the parser does not count it as a line there.
    if (end == PageEnd::form_feed)
        out += "\x0C" + kCrLf;
    else
        for (size_t i = text_lines; i < page_length; ++i) out += kCrLf;
    return out;
}

// The two properties of a page that the tables compare. Equality lets whole vectors be compared,
// and the stream operator makes gtest print a mismatch readably.
struct Shape {
    size_t lines;
    int lines_per_inch;
    bool operator==(const Shape&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Shape& s) {
    return os << "{" << s.lines << " lines, " << s.lines_per_inch << " lpi}";
}

// Uses EXPECT because ASSERT needs a function that returns void. After a failed parse the caller
// therefore still gets the shapes of whatever pages were filled in.
std::vector<Shape> shapes(const std::string& text) {
    std::vector<ReportPage> pages;
    std::string error;
    EXPECT_TRUE(parse_report(text, pages, error)) << error;
    std::vector<Shape> out;
    for (const ReportPage& p : pages) out.push_back({p.lines.size(), p.lines_per_inch});
    return out;
}

struct PageCase {
    const char* name;
    std::string text;
    std::vector<Shape> expected;
};
}  // namespace

TEST(ReportPages, CutsReportsIntoPagesWithTheirLineSpacing) {
    // Page lengths of 66 and 88 lines are the same 11 inches at 6 and 8 lines per inch. Trailing
    // blank lines do not count, so a 58-line page filled up to 66 is still expected as 58.
    // Literals such as "abc\x0C" "def" are split because a hex escape would otherwise swallow the
    // letters d, e and f.
    const PageCase cases[] = {
        {"blank lines, 6 lpi: a broken page and the last page",
         page(1, 58, 66, PageEnd::blank_lines) + page(2, 57, 66, PageEnd::blank_lines),
         {{58, 6}, {57, 6}}},
        {"blank lines, 8 lpi", page(1, 78, 88, PageEnd::blank_lines) + page(2, 77, 88, PageEnd::blank_lines),
         {{78, 8}, {77, 8}}},
        {"form feeds, 6 lpi: the final form feed makes no empty page",
         page(1, 58, 66, PageEnd::form_feed) + page(2, 57, 66, PageEnd::form_feed), {{58, 6}, {57, 6}}},
        {"form feeds, 8 lpi, box frame",
         page(1, 78, 88, PageEnd::form_feed, kBoxTop) + page(2, 77, 88, PageEnd::form_feed, kBoxTop),
         {{78, 8}, {77, 8}}},
        {"a short last page of an 8 lpi report keeps 8 lpi",
         page(1, 78, 88, PageEnd::form_feed) + page(2, 20, 88, PageEnd::form_feed), {{78, 8}, {20, 8}}},
        {"appended reports each keep their own spacing",
         page(1, 57, 66, PageEnd::blank_lines) + page(1, 78, 88, PageEnd::blank_lines) +
             page(2, 77, 88, PageEnd::blank_lines) + page(1, 57, 66, PageEnd::form_feed),
         {{57, 6}, {78, 8}, {77, 8}, {57, 6}}},
        {"line feeds alone end lines too", kPlainTop + "\n" + title_line(1) + "\nx\n", {{3, 6}}},
        {"a form feed inside a line breaks the page there", "abc\x0C" "def\r\n", {{1, 6}, {1, 6}}},
        {"form feeds on empty pages make no pages", "\x0C\r\n\x0C\r\nabc\r\n\x0C\x0C", {{1, 6}}},
        {"text without frames: 88 lines to a page", [] {
             // 200 lines without a top line are cut by count alone: 88 + 88 + 24. The last 24
             // would fit at 6 lines per inch but keep the 8 of the pages before them.
             std::string t;
             for (int i = 0; i < 200; ++i) t += "line" + kCrLf;
             return t;
         }(),
         {{88, 8}, {88, 8}, {24, 8}}},
        {"a last line without line end", "abc\r\ndef", {{2, 6}}},
        {"trailing end-of-file bytes are dropped", page(1, 57, 66, PageEnd::form_feed) + "\x1A\x1A", {{57, 6}}},
        {"nothing at all", "", {}},
        {"blank lines only", "\r\n   \r\n\r\n", {}},
    };
    for (const PageCase& c : cases) EXPECT_EQ(shapes(c.text), c.expected) << c.name;
}

TEST(ReportPages, KeepsTheLineBytesWithoutLineEnds) {
    std::vector<ReportPage> pages;
    std::string error;
    ASSERT_TRUE(parse_report(kBoxTop + kCrLf + "\xBA \xAE\xCD\xAF \xB3\r\n", pages, error)) << error;
    // Must be an ASSERT, as the next line indexes the first page.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].lines, (std::vector<std::string>{kBoxTop, "\xBA \xAE\xCD\xAF \xB3"}));
}

// The text mixes both kinds of page end, so the cuts fall inside line ends, between a form feed
// and its line end, and among the filling blank lines. A piece of 97 bytes is exactly the first
// top line, cut off just before its line end.
TEST(ReportPages, GivesTheSamePagesWhateverPiecesTheInputComesIn) {
    const std::string text = page(1, 58, 66, PageEnd::form_feed) + page(2, 30, 66, PageEnd::blank_lines);
    const std::vector<Shape> whole = shapes(text);
    for (size_t piece : {1u, 2u, 7u, 97u}) {
        // A parser carries its state from one feed to the next, so each piece size needs a new
        // one.
        ReportParser parser;
        for (size_t at = 0; at < text.size(); at += piece) ASSERT_TRUE(parser.feed(std::string_view(text).substr(at, piece)));
        std::vector<ReportPage> pages;
        ASSERT_TRUE(parser.finish(pages)) << parser.error();
        std::vector<Shape> got;
        for (const ReportPage& p : pages) got.push_back({p.lines.size(), p.lines_per_inch});
        EXPECT_EQ(got, whole) << "pieces of " << piece;
    }
}

TEST(ReportPages, HandsEachPageOnAsItEndsAndLearnsItsSpacingFromTheWholeReport) {
    const std::string first = page(1, 58, 66, PageEnd::blank_lines);
    const std::string rest = page(2, 30, 66, PageEnd::form_feed) + page(1, 60, 88, PageEnd::form_feed) +
                             page(2, 78, 88, PageEnd::form_feed) + page(3, 20, 88, PageEnd::blank_lines);
    std::vector<ReportPage> handed;
    LineSpacing spacing;
    // The callback takes each page by rvalue. The spacing has to read the page before it is moved
    // into `handed`, since its lines may be gone afterwards.
    ReportParser parser([&](ReportPage&& p) {
        spacing.add(p);
        handed.push_back(std::move(p));
    });
    // A full page of 66 lines followed by nothing but the next top line: that line alone must be
    // enough to release page one.
    ASSERT_TRUE(parser.feed(first + kPlainTop + kCrLf));
    EXPECT_EQ(handed.size(), 1u) << "the first page is handed on once the next one begins";
    // `rest` begins with the top line that was just fed, so its 97 + 2 bytes are skipped here.
    ASSERT_TRUE(parser.feed(rest.substr(kPlainTop.size() + kCrLf.size())));
    ASSERT_TRUE(parser.finish()) << parser.error();
    ASSERT_EQ(handed.size(), 5u);
    EXPECT_EQ(parser.page_count(), 5u);

    std::vector<Shape> got;
    // Pages are asked for by their index in the order they were added, and only after finish,
    // because a later page can still change the spacing of an earlier one in the same report.
    for (size_t i = 0; i < handed.size(); ++i) got.push_back({handed[i].lines.size(), spacing.of(i)});
    // The second report's first page holds no more than 66 lines; its
    // second, of 78, makes the whole report 8 lpi.
    EXPECT_EQ(got, (std::vector<Shape>{{58, 6}, {30, 6}, {60, 8}, {78, 8}, {20, 8}}));
    EXPECT_EQ(got, shapes(first + rest)) << "the same as when all pages are kept";
}

TEST(ReportPages, RefusesWhatIsNoReportText) {
    // Offsets count from 0 over the whole input, line ends included: in the first case a, b, c,
    // CR, LF, d, e fill 0 to 6 and the NUL is at 7. The explicit length 9 is needed because a
    // plain literal would stop at that NUL. After end-of-file bytes the offset is that of the
    // first text byte, here 5.
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"a NUL byte", std::string("abc\r\nde\0f", 9), "control byte 0x00 at offset 7"},
        {"an escape sequence", "abc\x1B[2J", "control byte 0x1B at offset 3"},
        {"a tab", "a\tb", "control byte 0x09 at offset 1"},
        {"text after an end-of-file byte", "abc\x1A\x1A" "def", "text after the end-of-file byte 0x1A, at offset 5"},
        {"a line one character too long", "ok\r\n" + std::string(kMaxLineLength + 1, 'A'),
         "line 2 is longer than 256 characters"},
    };
    for (const Case& c : cases) {
        std::vector<ReportPage> pages;
        std::string error;
        EXPECT_FALSE(parse_report(c.text, pages, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("not a disk map report"), std::string::npos) << c.name << ": " << error;
    }
    std::vector<ReportPage> pages;
    std::string error;
    EXPECT_TRUE(parse_report(std::string(kMaxLineLength, 'A'), pages, error)) << "a line of the longest length";
}

TEST(ReportPages, BoundsTheNumberOfPages) {
    std::string at_limit;
    // Every "x" with its form feed makes one page, and the last form feed opens no further one, so
    // this is exactly the limit.
    for (size_t i = 0; i < kMaxPages; ++i) at_limit += "x\x0C";
    std::vector<ReportPage> pages;
    std::string error;
    ASSERT_TRUE(parse_report(at_limit, pages, error)) << error;
    EXPECT_EQ(pages.size(), kMaxPages);
    // The page too many may end with the input, with a form feed or with a line end; each way has
    // to be refused.
    for (const std::string& one_more : {std::string("x"), std::string("x\x0C"), std::string("x\r\n")}) {
        EXPECT_FALSE(parse_report(at_limit + one_more, pages, error));
        EXPECT_NE(error.find("more than 20000 pages"), std::string::npos) << error;
    }
    // The extra page is complete within this one piece, so feed itself must fail without waiting
    // for finish.
    ReportParser parser;
    EXPECT_FALSE(parser.feed(at_limit + "x\x0C" + "more text\r\n")) << "stops at the page one too many";
}

TEST(ReportPages, StopsReadingAtTheFirstFault) {
    ReportParser parser;
    EXPECT_FALSE(parser.feed("a\x01"));
    // This text would pass in a new parser. It is refused because the earlier failure sticks, and
    // the error still names the first bad byte.
    EXPECT_FALSE(parser.feed("fine text\r\n"));
    EXPECT_NE(parser.error().find("0x01"), std::string::npos);
}

TEST(ReportPages, KnowsThePageTopLine) {
    // The third line has the right length, 4 + 3 * 31 = 97, and fails only for the stars inside
    // it. Corners and fill must also belong to the same frame style.
    const struct {
        std::string line;
        bool top;
    } cases[] = {
        {kPlainTop, true},
        {kBoxTop, true},
        {"*" + std::string(31, '=') + "*" + std::string(31, '=') + "*" + std::string(31, '=') + "*", false},
        {kPlainTop.substr(1), false},
        {kPlainTop + "=", false},
        {"\xC9" + std::string(95, '=') + "\xBB", false},
        {"|" + std::string(95, '=') + "|", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_page_top_line(c.line), c.top) << c.line;
}
