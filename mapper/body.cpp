#include "body.h"

#include "pages.h"
#include "progress.h"
#include "sink.h"
#include "state.h"
#include "text.h"
#include "core/clock.h"
#include "volume/volume.h"

namespace zorvi {
namespace {
// What a directory's block has listed so far.
struct DirectoryTally {
    int64_t files = 0;
    int64_t bytes = 0;
};

std::string summary_text(const DirectoryTally& tally) {
    return "Files:" + right_aligned(tally.files, 6) + " Bytes:" + right_aligned(tally.bytes, 10);
}

// An entry in the `cell`-th cell of its block (from 1): three cells to a line.
void write_entry_cell(ReportPages& pages, const std::string& text, int64_t cell) {
    const ReportFrame& frame = pages.frame();
    const std::string separator(1, frame.cell_separator);
    switch (cell % 3) {
    case 1:
        pages.write(std::string(1, frame.border));
        pages.write(" ");
        pages.write(text);
        pages.write(" ");
        pages.write(separator);
        pages.write(" ");
        break;
    case 2:
        pages.write(text);
        pages.write(" ");
        pages.write(separator);
        pages.write(" ");
        break;
    default:
        pages.write(text);
        pages.write(" ");
        pages.write(std::string(1, frame.border));
        pages.end_line();
        break;
    }
}

// The block's summary in the third cell of the line after its last entry
// (`entries` cells so far), then the block's end.
void write_summary_cell(ReportPages& pages, int64_t entries, const DirectoryTally& tally) {
    const ReportFrame& frame = pages.frame();
    const std::string summary = summary_text(tally) + " " + frame.border;
    switch ((entries + 1) % 3) {
    case 1: pages.write(frame.two_empty_cells + summary); break;
    case 2: pages.write(frame.one_empty_cell + summary); break;
    default: pages.write(summary); break;
    }
    pages.end_block();
    pages.end_line();
}

// The path in a heading, without drive letter and colon. Within DOS's own
// limit (65 characters, trailing backslash included) it is shown as it always
// was; a longer one, which only a host directory or a foreign image can hold,
// keeps both ends, so different directories never share a heading.
std::string heading_path(const std::string& path) {
    const std::string rest = path.substr(2);
    if (rest.size() <= 65) return rest.substr(0, 64);
    return rest.substr(0, 30) + "..." + rest.substr(rest.size() - 31);
}

// An entry as its cell shows it: name, size or <dir>, date.
std::string entry_text(const EntryRecord& e) {
    std::string text(e.name());
    if (e.attributes & plat::kDirectory) {
        text += "   <dir> ";
    } else {
        text += right_aligned(e.size, 8);
        text += ' ';
    }
    plat::DateTime dt = plat::unpack_stamp(e.packed_time);
    text += two_digits(dt.month) + "-" + two_digits(dt.day) + "-" + two_digits(dt.year - 1900);
    return text;
}

// A column rule with the title laid over its middle.
std::string heading_line(const ReportPages& pages, const std::string& title) {
    return centred_over(pages.frame().column_rule, title);
}
}  // namespace

void write_disk_map(MapperState& st) {
    show_phase_label(st, "Generating Disk Map      :  ");
    open_report(st);
    ReportPages pages(st);
    pages.set_first_heading(heading_line(pages, " Root Directory "));
    pages.write_page_header();

    int64_t cell = 0;   // cells of the current block written so far
    DirectoryTally tally;
    int64_t directory = st.entry_count >= 1 ? st.entries[1].directory_slot : 0;
    for (int64_t n = 1; n <= st.entry_count;) {
        show_count(st, n);
        const EntryRecord& e = st.entries[n];
        if (e.directory_slot == directory) {
            tally.bytes += e.size;
            tally.files += 1;
            cell += 1;
            write_entry_cell(pages, entry_text(e), cell);
            n += 1;
        } else {
            write_summary_cell(pages, cell, tally);
            directory = e.directory_slot;
            pages.write_heading(heading_line(pages, " " + heading_path(st.directories[directory]) + " "));
            tally = DirectoryTally{};
            cell = 0;
        }
    }
    write_summary_cell(pages, cell, tally);
    pages.close_last_page();
    close_report(st);
}

}  // namespace zorvi
