// The report's ruled template lines and frame glyphs, plain or with box
// characters (/X).
#pragma once

#include <string>

namespace zorvi {

struct ReportFrame {
    std::string top_line, title_row, full_rule, column_rule, empty_row, bottom_line;   // 97 columns
    std::string two_empty_cells;   // 66 columns: a summary that opens a line sits in the third cell
    std::string one_empty_cell;    // 32 columns: a summary after one entry sits in the third cell
    char cell_separator, border, rule_cross, rule_tee;
};

// The frame drawn with ASCII (false) or with code page 437 box characters (true).
ReportFrame report_frame(bool box_characters);

}  // namespace zorvi
