// Reading a disk map report and cutting it into printed pages.
//
// A report is code page 437 text with CR LF line ends. A page begins with
// the report's top frame line or after a form feed, and holds at most 88
// lines; the line end right after a form feed belongs to the page break.
// Consecutive reports (an appended report file) are told apart by the page
// number 1 in a page's title line; a report is printed at 8 lines per inch
// when one of its pages carries more text than 66 lines hold, otherwise
// at 6.
//
// Use: feed() the input in pieces as it is read, then finish() once:
//     ReportParser parser;
//     while (read some bytes) if (!parser.feed(bytes)) fail with parser.error();
//     std::vector<ReportPage> pages;
//     if (!parser.finish(pages)) fail with parser.error();
// or, to hold no more than one page at a time, hand every page on as it
// is cut and learn the spacing in a first reading of the input:
//     LineSpacing spacing;
//     ReportParser first([&](ReportPage&& p) { spacing.add(p); });
//     ... feed the input, first.finish() ...
//     size_t n = 0;
//     ReportParser second([&](ReportPage&& p) { p.lines_per_inch = spacing.of(n++); draw(p); });
//     ... feed the same input again, second.finish() ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi_pdf {

inline constexpr size_t kLinesAt6Lpi = 66;
inline constexpr size_t kLinesAt8Lpi = 88;
// No report line comes near this; the bound keeps hostile input small.
inline constexpr size_t kMaxLineLength = 256;
// The largest report taken (some 113 MB); a disk of three million
// entries fits.
inline constexpr size_t kMaxPages = 20000;

struct ReportPage {
    std::vector<std::string> lines;   // code page 437 bytes, no line ends, no trailing blank lines
    int lines_per_inch = 6;
};

class ReportParser {
public:
    using PageSink = std::function<void(ReportPage&&)>;

    // Keeps the pages for finish(pages).
    ReportParser();
    // Hands every page to `sink` as soon as it ends, its lines_per_inch
    // not yet known (see LineSpacing).
    explicit ReportParser(PageSink sink);

    // Takes the next bytes. False, from then on, once the input is known
    // not to be report text: a control byte other than CR, LF and form
    // feed, an end-of-file byte 0x1A followed by anything but more of them,
    // a line longer than kMaxLineLength, more than kMaxPages pages.
    bool feed(std::string_view bytes);
    // The pages, after the last feed(); false when the last page is one
    // too many.
    bool finish(std::vector<ReportPage>& pages);
    // The same for a parser with a sink: the last page goes to it.
    bool finish();
    const std::string& error() const { return error_; }
    size_t page_count() const { return page_count_; }

private:
    void add_line();
    void end_page();

    std::vector<ReportPage> pages_;
    PageSink sink_;
    size_t page_count_ = 0;
    ReportPage page_;
    std::string line_;
    bool page_has_text_ = false;
    bool after_form_feed_ = false;
    bool after_end_of_file_byte_ = false;
    uint64_t offset_ = 0;
    uint64_t line_number_ = 1;
    std::string error_;
};

// The line spacing of every page, learnt from the pages of its report in
// order: page number 1 begins a report, and a report is printed at 8
// lines per inch when one of its pages carries more text than 66 lines
// hold, otherwise at 6.
class LineSpacing {
public:
    void add(const ReportPage& page);
    // Lines per inch of the page with this index, once its report has
    // been added in full.
    int of(size_t page_index) const;

private:
    struct Report {
        size_t first_page;
        int lines_per_inch;
    };
    std::vector<Report> reports_;
    size_t pages_ = 0;
};

// The whole input at once.
bool parse_report(std::string_view text, std::vector<ReportPage>& pages, std::string& error);

// Whether `line` is the frame line that opens every report page.
bool is_page_top_line(std::string_view line);

}  // namespace zorvi_pdf
