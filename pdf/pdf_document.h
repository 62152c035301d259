// A PDF document of report pages, written with libharu: one PDF page per
// report page, the font embedded, the text kept as Unicode so that it can
// be searched and copied.
//
// Use: construct, check ok(), add_page() for every page in order, then
// save() once:
//     PdfDocument doc(font_file, {Paper::letter, Pitch::exact, std::nullopt, "title"});
//     if (!doc.ok()) fail with doc.error();
//     for (const ReportPage& p : pages) if (!doc.add_page(p)) fail with doc.error();
//     if (!doc.save([&](std::string_view bytes) { return write(bytes); })) fail with doc.error();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page_layout.h"
#include "report_pages.h"

namespace zorvi_pdf {

struct DocumentSettings {
    Paper paper = Paper::letter;
    Pitch pitch = Pitch::within_margins;
    // Seconds since 1970, UTC: the document's date. Without it the
    // document carries no date, so equal input always gives equal bytes.
    std::optional<int64_t> creation_time;
    std::string title;   // UTF-8; none when empty
};

class PdfDocument {
public:
    PdfDocument(const std::string& font_file, const DocumentSettings& settings);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    bool add_page(const ReportPage& page);
    // Hands the whole document to `write` in pieces; false when the
    // document cannot be made or `write` returns false.
    bool save(const std::function<bool(std::string_view)>& write);

private:
    static void on_library_error(unsigned long error_number, unsigned long detail, void* self);
    bool fail(const std::string& what);

    struct Library;
    std::unique_ptr<Library> lib_;
    DocumentSettings settings_;
    FontMetrics metrics_;
    std::string error_;
    unsigned long library_error_ = 0;
};

// The columns a page's widest line takes, its trailing blanks not counted.
size_t widest_line(const ReportPage& page);

}  // namespace zorvi_pdf
