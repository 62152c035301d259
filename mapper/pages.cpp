/*
 * Lays the report out as pages and passes each piece of text straight to the sink. The caller
 * writes text within a line and then calls end_line, which counts the line and, on a full page,
 * draws the bottom line, moves to the next sheet and writes its header. Two counters run side by
 * side: lines_left_ decides when a page breaks, page_line_ how many blank lines reach the next
 * sheet. repeat_heading_ links headers and directory blocks, so end_block must come before the
 * end_line that closes a block.
 */
#include "pages.h"

#include "cmdline.h"
#include "scan.h"
#include "sink.h"
#include "text.h"
#include "core/clock.h"

namespace zorvi {
namespace {
// Physical and counted lines of a page at 6 and 8 lines per inch.
constexpr int kPageLength6Lpi = 66, kBodyLength6Lpi = 57;
constexpr int kPageLength8Lpi = 88, kBodyLength8Lpi = 77;
}  // namespace

ReportPages::ReportPages(const Options& options, const ScanResult& scan, ReportSink& sink, const plat::Clock& clock)
    : sink_(sink),
      clock_(clock),
      frame_(report_frame(options.extended_ascii)),
      form_feed_(options.form_feed),
      page_length_(options.eight_lines_per_inch ? kPageLength8Lpi : kPageLength6Lpi),
      body_length_(options.eight_lines_per_inch ? kBodyLength8Lpi : kBodyLength6Lpi),
      volume_label_(scan.volume_label),
      total_bytes_(scan.drive.total_bytes),
      free_bytes_(scan.drive.free_bytes),
      used_bytes_(scan.used_bytes),
      lines_left_(body_length_) {}

void ReportPages::write(std::string_view text) { sink_.put(text); }

void ReportPages::write_line(std::string_view text) {
    sink_.put(text);
    sink_.put("\r\n");
}

void ReportPages::count_body_lines(int n) {
    lines_left_ -= n;
    // The remainder brings the count back to 0 at the top of a sheet, the value eject_page waits
    // for.
    page_line_ = (page_line_ + n) % page_length_;
}

void ReportPages::count_physical_line() { page_line_ = (page_line_ + 1) % page_length_; }

void ReportPages::join_heading_to_header() {
    // Columns count from 1: the border and a 31-column cell put the first separator at 33, and
    // another cell puts the second at 65. The length test lets an empty or short heading pass
    // untouched.
    for (size_t column : {size_t{33}, size_t{65}})
        if (heading_.size() >= column && heading_[column - 1] == frame_.rule_cross)
            heading_[column - 1] = frame_.rule_tee;
}

void ReportPages::write_page_header() {
    write_line(frame_.top_line);
    count_body_lines(1);

    const plat::DateTime now = clock_.now();
    const int year = now.year - 1900;
    page_number_ += 1;

    std::string title;
    title += frame_.border;
    title += " Volume Name:  ";
    title += fit_to_width(volume_label_, 19);
    title += " Report Generated:  ";
    title += two_digits(now.month) + "/" + two_digits(now.day) + "/" + two_digits(year);
    title += "  ";
    title += two_digits(now.hour) + ":" + two_digits(now.minute) + ":" + two_digits(now.second);
    title += "            Page:";
    title += right_aligned(page_number_, 5);
    title += ' ';
    title += frame_.border;
    write_line(title);
    write_line(frame_.full_rule);
    count_body_lines(2);

    if (show_statistics_) {
        std::string stats;
        stats += frame_.border;
        stats += " Space Statistics:       Total: ";
        stats += right_aligned(total_bytes_, 12);
        stats += "       Free: ";
        stats += right_aligned(free_bytes_, 12);
        stats += "       Used: ";
        stats += right_aligned(used_bytes_, 12);
        stats += ' ';
        stats += frame_.border;
        write_line(stats);
        write_line(frame_.full_rule);
        count_body_lines(2);
        // The first header thus takes two lines more than later ones: with a heading, 6 of the 57
        // at 6 lines per inch, leaving 51.
        show_statistics_ = false;
    }

    if (repeat_heading_) {
        join_heading_to_header();
        write_line(heading_);
        count_body_lines(1);
    }
    repeat_heading_ = true;
}

void ReportPages::write_heading(std::string heading) {
    heading_ = std::move(heading);
    // Still set: a page header came since the last block ended.
    if (repeat_heading_) join_heading_to_header();
    write(heading_);
    // Set before end_line, so that a page break on the heading's own line repeats the heading on
    // the new page.
    repeat_heading_ = true;
    end_line();
}

void ReportPages::end_line() {
    count_body_lines(1);
    if (lines_left_ >= 1) {
        write_line("");
        return;
    }
    // Refilled before the header is written, because the header counts its own lines off the new
    // page.
    lines_left_ = body_length_;
    write_line("");
    write_line(frame_.bottom_line);
    count_physical_line();
    eject_page();
    write_page_header();
}

void ReportPages::eject_page() {
    if (form_feed_) {
        write_line("\x0C");
        return;
    }
    // At 6 lines per inch, 57 counted lines and the bottom line leave page_line_ at 58, so 8 blank
    // lines complete the 66. The form feed path never reads this counter.
    while (page_line_ != 0) {
        write_line("");
        count_physical_line();
    }
}

void ReportPages::close_last_page() {
    // Rows are added until three lines are left, for the rule, the title row and the bottom line.
    // With two left the rule is dropped, and with one left the title row too.
    while (lines_left_ > 3) {
        write_line(frame_.empty_row);
        count_body_lines(1);
    }
    if (lines_left_ > 2) {
        write_line(frame_.column_rule);
        count_body_lines(1);
    }
    if (lines_left_ > 1) {
        write_line(frame_.title_row);
        count_physical_line();
    }
    write_line(frame_.bottom_line);
    count_physical_line();
    eject_page();
}

}  // namespace zorvi
