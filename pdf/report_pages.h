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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi_pdf {

inline constexpr size_t kLinesAt6Lpi = 66;
inline constexpr size_t kLinesAt8Lpi = 88;
// No report line comes near this; the bound keeps hostile input small.
inline constexpr size_t kMaxLineLength = 256;
// Every page stays in memory until the document is written (some 50 KB
// each); this keeps that under a gigabyte. A disk of three million
// entries fits.
inline constexpr size_t kMaxPages = 20000;

struct ReportPage {
    std::vector<std::string> lines;   // code page 437 bytes, no line ends, no trailing blank lines
    int lines_per_inch = 6;
};

class ReportParser {
public:
    // Takes the next bytes. False, from then on, once the input is known
    // not to be report text: a control byte other than CR, LF and form
    // feed, an end-of-file byte 0x1A followed by anything but more of them,
    // a line longer than kMaxLineLength, more than kMaxPages pages.
    bool feed(std::string_view bytes);
    // The pages, after the last feed(); false when the last page is one
    // too many.
    bool finish(std::vector<ReportPage>& pages);
    const std::string& error() const { return error_; }

private:
    void add_line();
    void end_page();

    std::vector<ReportPage> pages_;
    ReportPage page_;
    std::string line_;
    bool page_has_text_ = false;
    bool after_form_feed_ = false;
    bool after_end_of_file_byte_ = false;
    uint64_t offset_ = 0;
    uint64_t line_number_ = 1;
    std::string error_;
};

// The whole input at once.
bool parse_report(std::string_view text, std::vector<ReportPage>& pages, std::string& error);

// Whether `line` is the frame line that opens every report page.
bool is_page_top_line(std::string_view line);

}  // namespace zorvi_pdf
