// The title a PDF of a report carries, as readers show it in their window
// and document list.
#pragma once

#include <string>

#include "report_pages.h"

namespace zorvi_pdf {

// From the title line of a report's first page: "Disk map of WORK,
// 07/24/88 14:05:09", its volume name and the date and time it was made,
// as UTF-8. Empty when the page has no such line.
std::string report_title(const ReportPage& first_page);

// A file name as a title: its last part, as UTF-8 (bytes that are no
// UTF-8, and characters past the basic plane, as U+FFFD).
std::string file_title(const std::string& path);

}  // namespace zorvi_pdf
