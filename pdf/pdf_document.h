// A PDF document of report pages, written with libharu: one PDF page per
// report page, the font embedded, the text kept as Unicode so that it can
// be searched and copied.
//
// Use: construct, check ok(), add_page() for every page in order, then
// render() once:
//     PdfDocument doc(font_file, Paper::letter, std::nullopt);
//     if (!doc.ok()) fail with doc.error();
//     for (const ReportPage& p : pages) if (!doc.add_page(p)) fail with doc.error();
//     std::string bytes;
//     if (!doc.render(bytes)) fail with doc.error();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "page_layout.h"
#include "report_pages.h"

namespace zorvi_pdf {

class PdfDocument {
public:
    // `creation_time` (seconds since 1970, UTC) becomes the document's date;
    // without it the document carries no date, so equal input always gives
    // equal bytes.
    PdfDocument(const std::string& font_file, Paper paper, std::optional<int64_t> creation_time);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    bool add_page(const ReportPage& page);
    bool render(std::string& pdf_bytes);

private:
    static void on_library_error(unsigned long error_number, unsigned long detail, void* self);
    bool fail(const std::string& what);

    struct Library;
    std::unique_ptr<Library> lib_;
    Paper paper_;
    FontMetrics metrics_;
    std::string error_;
    unsigned long library_error_ = 0;
};

}  // namespace zorvi_pdf
