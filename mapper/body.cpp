#include "body.h"

#include <charconv>
#include <cstring>

#include "pages.h"
#include "progress.h"
#include "scan.h"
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

void put_two_digits(char* out, unsigned n) {
    out[0] = static_cast<char>('0' + (n / 10) % 10);
    out[1] = static_cast<char>('0' + n % 10);
}

// The entry's text, built in place because it runs for every entry of the
// drive: padded name, size right-justified in 8 (a wider one pushes the rest
// along) or "<dir>", date as MM-DD-YY. Returns its length.
constexpr size_t kEntryTextMax = 48;

size_t entry_text_into(const EntryRecord& e, char* out) {
    std::memcpy(out, e.padded_name, sizeof e.padded_name);
    char* p = out + sizeof e.padded_name;
    if (e.is_directory()) {
        std::memcpy(p, "   <dir> ", 9);
        p += 9;
    } else {
        char digits[24];
        auto res = std::to_chars(digits, digits + sizeof digits, e.size());
        size_t len = static_cast<size_t>(res.ptr - digits);
        if (len < 8) {
            std::memset(p, ' ', 8 - len);
            p += 8 - len;
        }
        std::memcpy(p, digits, len);
        p += len;
        *p++ = ' ';
    }
    // Month, day and years since 1900 of a packed stamp are never negative
    // and never reach 900: their last two digits are what is shown.
    plat::DateTime dt = plat::unpack_stamp(e.packed_time);
    put_two_digits(p, dt.month);
    p[2] = '-';
    put_two_digits(p + 3, dt.day);
    p[5] = '-';
    put_two_digits(p + 6, static_cast<unsigned>(dt.year - 1900));
    return static_cast<size_t>(p + 8 - out);
}

// An entry in the `cell`-th cell of its block (from 1): three cells to a
// line, each handed to the report in one piece.
void write_entry_cell(ReportPages& pages, const EntryRecord& e, int64_t cell) {
    const ReportFrame& frame = pages.frame();
    char text[kEntryTextMax + 8];
    char* p = text;
    const int column = static_cast<int>(cell % 3);
    if (column == 1) {
        *p++ = frame.border;
        *p++ = ' ';
    }
    p += entry_text_into(e, p);
    *p++ = ' ';
    if (column == 0) {
        *p++ = frame.border;
        pages.write(std::string_view(text, static_cast<size_t>(p - text)));
        pages.end_line();
        return;
    }
    *p++ = frame.cell_separator;
    *p++ = ' ';
    pages.write(std::string_view(text, static_cast<size_t>(p - text)));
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
std::string heading_path(std::string_view path) {
    const std::string_view rest = path.substr(2);
    if (rest.size() <= 65) return std::string(rest.substr(0, 64));
    return std::string(rest.substr(0, 30)) + "..." + std::string(rest.substr(rest.size() - 31));
}

// A column rule with the title laid over its middle.
std::string heading_line(const ReportPages& pages, const std::string& title) {
    return centred_over(pages.frame().column_rule, title);
}
}  // namespace

std::string entry_text(const EntryRecord& e) {
    char text[kEntryTextMax];
    return std::string(text, entry_text_into(e, text));
}

void write_disk_map(const Options& options, const ScanResult& scan, ReportSink& sink, const plat::Clock& clock,
                    Progress& progress) {
    ReportPages pages(options, scan, sink, clock);
    pages.set_first_heading(heading_line(pages, " Root Directory "));
    pages.write_page_header();

    const int64_t entry_count = scan.entries.count();
    int64_t cell = 0;   // cells of the current block written so far
    DirectoryTally tally;
    int64_t directory = entry_count >= 1 ? scan.entries[1].directory_slot : 0;
    for (int64_t n = 1; n <= entry_count;) {
        progress.show_count(n);
        const EntryRecord& e = scan.entries[n];
        if (e.directory_slot == directory) {
            tally.bytes += e.size();
            tally.files += 1;
            cell += 1;
            write_entry_cell(pages, e, cell);
            n += 1;
        } else {
            write_summary_cell(pages, cell, tally);
            directory = e.directory_slot;
            pages.write_heading(heading_line(pages, " " + heading_path(scan.directories[directory]) + " "));
            tally = DirectoryTally{};
            cell = 0;
        }
    }
    write_summary_cell(pages, cell, tally);
    pages.close_last_page();
}

}  // namespace zorvi
