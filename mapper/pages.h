// Pages of the report: header, line end and page break, page end, last page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report_frame.h"

namespace plat {
class Clock;
}

namespace zorvi {
class ReportSink;
struct Options;
struct ScanResult;

// The pages of one report. It owns the page state (lines left, the line of
// the physical page, the page number, the heading a new page repeats), so
// each report starts at page one whatever was written before.
class ReportPages {
public:
    // Laid out as `options` say, headed with the label and the space
    // figures of `scan` and the time of `clock`; written through `sink`,
    // which must stay open while the pages are written.
    ReportPages(const Options& options, const ScanResult& scan, ReportSink& sink, const plat::Clock& clock);

    const ReportFrame& frame() const { return frame_; }

    // Text within the current line.
    void write(std::string_view text);
    // Ends the current line; a full page is closed and the next one headed.
    void end_line();
    // The top of a page: top line, title with date and page number, the space
    // statistics on the first page only, then the current heading again when
    // its directory goes on.
    void write_page_header();
    // A directory's heading line opening its block; `heading` becomes the one
    // a new page repeats.
    void write_heading(std::string heading);
    // The heading of the first page, written by its header.
    void set_first_heading(std::string heading) { heading_ = std::move(heading); }
    // Called before the line end that closes a directory's block: a page that
    // starts next does not repeat its heading.
    void end_block() { repeat_heading_ = false; }
    // Fills the last page to its end: empty rows, a rule, the title row.
    void close_last_page();

private:
    void write_line(std::string_view text);
    void count_body_lines(int n);
    void count_physical_line();
    void eject_page();
    // A heading directly under a page header meets its rule: its crosses at
    // the cell separators become tees.
    void join_heading_to_header();

    ReportSink& sink_;
    const plat::Clock& clock_;
    const ReportFrame frame_;
    const bool form_feed_;
    const int page_length_;   // physical lines of a page
    const int body_length_;   // counted lines of a page before it breaks
    const std::string volume_label_;
    const int64_t total_bytes_, free_bytes_, used_bytes_;

    int64_t lines_left_;
    int page_line_ = 0;   // line of the physical page, 0 at its top
    int64_t page_number_ = 0;
    bool show_statistics_ = true;
    bool repeat_heading_ = true;
    std::string heading_;
};

}  // namespace zorvi
