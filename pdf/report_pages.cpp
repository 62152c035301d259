/*
 * Cuts a stream of bytes into printed pages and works out the line spacing of each report. feed()
 * gathers bytes into a line, add_line() moves a finished line to the current page, and end_page()
 * hands the page to the sink or keeps it. An error, once set, stays, so later calls of feed() and
 * finish() fail too. LineSpacing numbers pages by counting them, so it must be given them in
 * order, and a whole report before of() is asked about it.
 */
#include "report_pages.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace zorvi_pdf {

namespace {
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kFormFeed = '\x0C';
constexpr char kEndOfFile = '\x1A';
constexpr size_t kFrameWidth = 97;

bool is_blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// The number after "Page:" in a page's title line, or -1.
long page_number(const ReportPage& page) {
    if (page.lines.size() < 2) return -1;
    const std::string& title = page.lines[1];
    size_t at = title.rfind("Page:");
    if (at == std::string::npos) return -1;
    size_t i = at + 5;
    while (i < title.size() && title[i] == ' ') ++i;
    long n = 0;
    size_t digits = 0;
    // Nine digits reach 999999999 at most, which fits even a 32-bit long.
    for (; i < title.size() && title[i] >= '0' && title[i] <= '9' && digits < 9; ++i, ++digits)
        n = n * 10 + (title[i] - '0');
    return digits ? n : -1;
}

}  // namespace

// The line must be exactly 97 bytes: two matching corners with 95 rule bytes between them, either
// '*' and '=' or the double-line frame 0xC9, 0xCD, 0xBB.
bool is_page_top_line(std::string_view line) {
    if (line.size() != kFrameWidth) return false;
    const bool plain = line.front() == '*' && line.back() == '*';
    const bool boxed = line.front() == '\xC9' && line.back() == '\xBB';
    if (!plain && !boxed) return false;
    const char rule = plain ? '=' : '\xCD';
    return line.substr(1, kFrameWidth - 2).find_first_not_of(rule) == std::string_view::npos;
}

ReportParser::ReportParser() = default;

ReportParser::ReportParser(PageSink sink) : sink_(std::move(sink)) {}

void ReportParser::add_line() {
    // The old page ends before the top line is stored, so that the frame opens the new page.
    if (is_page_top_line(line_) && page_has_text_) end_page();
    if (!is_blank(line_)) page_has_text_ = true;
    page_.lines.push_back(std::move(line_));
    // A moved-from string has no promised content, so it is emptied before the next byte is added.
    line_.clear();
    if (page_.lines.size() == kLinesAt8Lpi) end_page();
}

// A page without text is dropped and not counted. Trailing blank lines go first because
// LineSpacing judges a page by its number of lines.
void ReportParser::end_page() {
    while (!page_.lines.empty() && is_blank(page_.lines.back())) page_.lines.pop_back();
    if (page_has_text_ && pages_.size() == kMaxPages && error_.empty())
        error_ = "more than " + std::to_string(kMaxPages) + " pages: split the report";
    if (page_has_text_ && error_.empty()) {
        ++page_count_;
        if (sink_)
            sink_(std::move(page_));
        else
            pages_.push_back(std::move(page_));
    }
    page_ = ReportPage{};
    page_has_text_ = false;
}

bool ReportParser::feed(std::string_view bytes) {
    if (!error_.empty()) return false;
    for (char c : bytes) {
        const uint64_t at = offset_++;
        if (after_end_of_file_byte_ && c != kEndOfFile) {
            error_ = "not a disk map report: text after the end-of-file byte 0x1A, at offset " +
                     std::to_string(at);
            return false;
        }
        // A carriage return leaves the flag alone, so after form feed, CR, LF the LF still belongs
        // to the page break and adds no blank line.
        const bool line_end_after_form_feed = after_form_feed_;
        if (c != kCarriageReturn) after_form_feed_ = false;
        if (c == kLineFeed) {
            if (!(line_end_after_form_feed && line_.empty())) add_line();
            ++line_number_;
            if (!error_.empty()) return false;
        } else if (c == kCarriageReturn) {
            // only part of a line end
        } else if (c == kFormFeed) {
            // Text cut off by the form feed without a line end is still the last line of the old
            // page.
            if (!line_.empty()) add_line();
            end_page();
            after_form_feed_ = true;
            if (!error_.empty()) return false;
        } else if (c == kEndOfFile) {
            after_end_of_file_byte_ = true;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // The unsigned cast in the test matters: where char is signed, a frame byte such as
            // 0xC9 would be negative and pass for a control byte.
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
            error_ = "not a disk map report: control byte " + std::string(hex) + " at offset " +
                     std::to_string(at);
            return false;
        } else {
            // Tested before adding, so the 256th character is accepted and the 257th fails.
            if (line_.size() == kMaxLineLength) {
                error_ = "not a disk map report: line " + std::to_string(line_number_) +
                         " is longer than " + std::to_string(kMaxLineLength) + " characters";
                return false;
            }
            line_.push_back(c);
        }
    }
    return true;
}

bool ReportParser::finish() {
    if (!error_.empty()) return false;
    // The last line of the input may lack its line end.
    if (!line_.empty()) add_line();
    end_page();
    return error_.empty();
}

// The spacing depends on all pages of a report, so it is filled in after the last one. `pages` is
// left alone on failure.
bool ReportParser::finish(std::vector<ReportPage>& pages) {
    if (!finish()) return false;
    LineSpacing spacing;
    for (const ReportPage& page : pages_) spacing.add(page);
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i].lines_per_inch = spacing.of(i);
    pages = std::move(pages_);
    return true;
}

void LineSpacing::add(const ReportPage& page) {
    // The first page opens a report whatever its number, so reports_.back() below has an element.
    if (reports_.empty() || page_number(page) == 1) reports_.push_back({pages_, 6});
    // 66 lines stay at 6; a 67th sets 8 for the whole report, its earlier pages included.
    if (page.lines.size() > kLinesAt6Lpi) reports_.back().lines_per_inch = 8;
    ++pages_;
}

int LineSpacing::of(size_t page_index) const {
    // Finds the first report that starts after the page and steps back one: with reports starting
    // at pages 0 and 3, index 2 finds the one at 3 and answers for the one at 0.
    auto after = std::upper_bound(reports_.begin(), reports_.end(), page_index,
                                  [](size_t index, const Report& r) { return index < r.first_page; });
    return after == reports_.begin() ? 6 : std::prev(after)->lines_per_inch;
}

bool parse_report(std::string_view text, std::vector<ReportPage>& pages, std::string& error) {
    ReportParser parser;
    if (!parser.feed(text) || !parser.finish(pages)) {
        error = parser.error();
        return false;
    }
    return true;
}

}  // namespace zorvi_pdf
