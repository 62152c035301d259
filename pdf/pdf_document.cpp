/*
 * Builds the PDF in memory with libharu and hands it out in pieces. The constructor prepares
 * document, font, metrics and document information; add_page lays out, draws and compresses one
 * page; save serialises the whole. Library errors reach on_library_error, which only records a
 * code, and fail() turns the first failure into the message. That message stays: once it is set,
 * add_page and save do nothing but return false.
 */
#include "pdf_document.h"

#include <hpdf.h>
#include <hpdf_conf.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <type_traits>

#include "unicode_cmap.h"
#include "core/cp437.h"
#include "core/unique_fd.h"

namespace zorvi_pdf {

struct PdfDocument::Library {
    plat::UniqueHandle<std::remove_pointer_t<HPDF_Doc>, HPDF_Free> doc;
    HPDF_Font font = nullptr;   // belongs to the document
};

namespace {
std::string to_utf8(const std::string& cp437_line) {
    std::string out;
    // A code page 437 character takes at most three bytes in UTF-8, as the box characters do, so
    // the string does not grow again.
    out.reserve(cp437_line.size() * 3);
    for (char c : cp437_line) plat::append_cp437_utf8(out, static_cast<uint8_t>(c));
    return out;
}

// libharu's own ToUnicode map for Unicode text is malformed (a CID range
// where character ranges belong); readers then extract the text by luck or
// not at all. The map's stream is rewritten in place.
bool replace_to_unicode_map(HPDF_Font font) {
    auto map = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(font, "ToUnicode", HPDF_OCLASS_DICT));
    if (!map || !map->stream) return false;
    // Empties the stream but keeps the object, to which the font's dictionary still refers.
    HPDF_MemStream_FreeData(map->stream);
    return HPDF_Stream_WriteStr(map->stream, code_page_437_to_unicode_cmap().c_str()) == HPDF_OK;
}

// libharu keeps the drawing operators of every page in memory, as they
// are, until the document is saved: some 30 KB a page, gigabytes for the
// largest report. So each page's operators are compressed as soon as the
// page is drawn, exactly as the save would compress them, into a buffer of
// their compressed size, and the save writes them as they are.
HPDF_STATUS write_flate_filter(HPDF_Dict, HPDF_Stream stream) {
    // The entry libharu itself writes for a compressed stream.
    return HPDF_Stream_WriteStr(stream, "/Filter [ /FlateDecode ]\012");
}

// Must be the last step on a page: operators drawn later would be added uncompressed behind the
// compressed ones. The page is changed only after both copies have succeeded.
bool compress_page_contents(HPDF_Page page) {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Dict contents = attr->contents;
    // The filter is set because the constructor switches compression on; a page already packed has
    // none and is refused, so nothing is compressed twice.
    if (!contents || !contents->stream || contents->filter != HPDF_STREAM_FILTER_FLATE_DECODE) return false;
    using StreamHandle = plat::UniqueHandle<std::remove_pointer_t<HPDF_Stream>, HPDF_Stream_Free>;
    StreamHandle deflated(HPDF_MemStream_New(contents->mmgr, HPDF_STREAM_BUF_SIZ));
    if (!deflated ||
        HPDF_Stream_WriteToStream(contents->stream, deflated.get(), HPDF_STREAM_FILTER_FLATE_DECODE, nullptr) != HPDF_OK)
        return false;
    const HPDF_UINT32 size = HPDF_Stream_Size(deflated.get());
    // The compressed size is known only now. A single block of that size replaces the larger
    // blocks of `deflated`; the minimum of 1 avoids a block of size zero.
    StreamHandle packed(HPDF_MemStream_New(contents->mmgr, std::max<HPDF_UINT32>(size, 1)));
    if (!packed ||
        HPDF_Stream_WriteToStream(deflated.get(), packed.get(), HPDF_STREAM_FILTER_NONE, nullptr) != HPDF_OK)
        return false;
    HPDF_Stream_Free(contents->stream);
    contents->stream = packed.release();
    // The page's attributes hold a second pointer to the stream just freed, so it has to follow.
    attr->stream = contents->stream;
    // Keeps the save from compressing again. libharu then writes no filter entry of its own, so
    // write_fn supplies it; without it readers would take the compressed bytes for operators.
    contents->filter = HPDF_STREAM_FILTER_NONE;
    contents->write_fn = write_flate_filter;
    return true;
}

std::string library_error_text(unsigned long error_number) {
    char text[64];
    std::snprintf(text, sizeof text, "PDF library error 0x%04lX", error_number);
    return text;
}
}  // namespace

void PdfDocument::on_library_error(unsigned long error_number, unsigned long, void* self) {
    auto* doc = static_cast<PdfDocument*>(self);
    // Only the first code is kept, since later errors may just follow from it. The handler returns
    // normally and the library call that failed reports its status as usual.
    if (!doc->library_error_) doc->library_error_ = error_number;
}

bool PdfDocument::fail(const std::string& what) {
    // Keeps the first message, and always returns false so that callers can return its result.
    if (error_.empty()) {
        error_ = what;
        if (library_error_) error_ += " (" + library_error_text(library_error_) + ")";
    }
    return false;
}

PdfDocument::PdfDocument(const std::string& font_file, const DocumentSettings& settings)
    : lib_(std::make_unique<Library>()), settings_(settings) {
    // libharu keeps `this` for the error handler, so the object must stay at its address; the
    // deleted copy operations see to that.
    lib_->doc.reset(HPDF_New(
        [](HPDF_STATUS error_number, HPDF_STATUS detail, void* self) {
            on_library_error(error_number, detail, self);
        },
        this));
    if (!lib_->doc) {
        fail("out of memory");
        return;
    }
    HPDF_SetCompressionMode(lib_->doc.get(), HPDF_COMP_ALL);
    // Registers the encoder that the next line and HPDF_GetFont ask for by name.
    HPDF_UseUTFEncodings(lib_->doc.get());
    HPDF_SetCurrentEncoder(lib_->doc.get(), "UTF-8");
    const char* font_name = HPDF_LoadTTFontFromFile(lib_->doc.get(), font_file.c_str(), HPDF_TRUE);
    if (!font_name) {
        fail("cannot use the font file " + font_file);
        return;
    }
    lib_->font = HPDF_GetFont(lib_->doc.get(), font_name, "UTF-8");
    if (!lib_->font || !replace_to_unicode_map(lib_->font)) {
        fail("cannot use the font file " + font_file);
        return;
    }
    // In a monospaced font any character gives the width. libharu counts in thousandths of the
    // font size: 602 becomes 0.602.
    const HPDF_TextWidth width = HPDF_Font_TextWidth(lib_->font, reinterpret_cast<const HPDF_BYTE*>("M"), 1);
    metrics_.advance = width.width / 1000.0;
    metrics_.ascent = HPDF_Font_GetAscent(lib_->font) / 1000.0;
    // libharu gives the descent as a negative number, FontMetrics wants it positive.
    metrics_.descent = -HPDF_Font_GetDescent(lib_->font) / 1000.0;
    // lay_out_page divides by the advance and by the sum of ascent and descent.
    if (metrics_.advance <= 0 || metrics_.ascent + metrics_.descent <= 0) {
        fail("the font file " + font_file + " has no usable metrics");
        return;
    }
    HPDF_SetInfoAttr(lib_->doc.get(), HPDF_INFO_CREATOR, "zorvi-pdf");
    if (!settings_.title.empty() &&
        HPDF_SetInfoAttr(lib_->doc.get(), HPDF_INFO_TITLE, settings_.title.c_str()) != HPDF_OK) {
        fail("cannot set the document's title");
        return;
    }
    if (settings_.creation_time) {
        const time_t t = static_cast<time_t>(*settings_.creation_time);
        struct tm utc {};
        if (!gmtime_r(&t, &utc)) {
            fail("the document date is out of range");
            return;
        }
        // struct tm counts years from 1900 and months from 0, so time 0 becomes 1970, month 1, day
        // 1. The Z marks UTC.
        HPDF_Date date{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       'Z', 0, 0};
        if (HPDF_SetInfoDateAttr(lib_->doc.get(), HPDF_INFO_CREATION_DATE, date) != HPDF_OK ||
            HPDF_SetInfoDateAttr(lib_->doc.get(), HPDF_INFO_MOD_DATE, date) != HPDF_OK)
            fail("the document date is out of range");
    }
}

// Defined here, where Library is complete; the unique_ptr could not delete it in the header.
PdfDocument::~PdfDocument() = default;

size_t widest_line(const ReportPage& page) {
    size_t widest = 0;
    for (const std::string& line : page.lines) {
        // One byte is one column, so the last non-blank index plus one is the width: "ab  " gives
        // 2. A blank page gives 0, which lay_out_page raises to 97.
        const size_t end = line.find_last_not_of(' ');
        if (end != std::string::npos) widest = std::max(widest, end + 1);
    }
    return widest;
}

bool PdfDocument::add_page(const ReportPage& page) {
    if (!ok()) return false;
    const PageLayout layout =
        lay_out_page(settings_.paper, settings_.pitch, {page.lines_per_inch, widest_line(page)}, metrics_);
    const SheetSize sheet = sheet_size(settings_.paper);
    HPDF_Page pdf_page = HPDF_AddPage(lib_->doc.get());
    if (!pdf_page) return fail("cannot add a page");
    HPDF_Page_SetWidth(pdf_page, static_cast<HPDF_REAL>(sheet.width));
    HPDF_Page_SetHeight(pdf_page, static_cast<HPDF_REAL>(sheet.height));
    HPDF_Page_BeginText(pdf_page);
    HPDF_Page_SetFontAndSize(pdf_page, lib_->font, static_cast<HPDF_REAL>(layout.font_size));
    for (size_t i = 0; i < page.lines.size(); ++i) {
        // Blank lines draw nothing, but `i` still counts them, so the lines below keep their
        // places.
        if (page.lines[i].find_first_not_of(' ') == std::string::npos) continue;
        // The matrix places each line absolutely, so no rounding adds up down the page.
        HPDF_Page_SetTextMatrix(pdf_page, 1, 0, 0, static_cast<HPDF_REAL>(layout.vertical_scale),
                                static_cast<HPDF_REAL>(layout.left), static_cast<HPDF_REAL>(layout.baseline(i)));
        HPDF_Page_ShowText(pdf_page, to_utf8(page.lines[i]).c_str());
    }
    // The results of the drawing calls above are not looked at one by one; an error in any of them
    // is found in library_error_.
    if (HPDF_Page_EndText(pdf_page) != HPDF_OK || library_error_) return fail("cannot draw a page");
    if (!compress_page_contents(pdf_page)) return fail("cannot compress a page");
    return true;
}

bool PdfDocument::save(const std::function<bool(std::string_view)>& write) {
    if (!ok()) return false;
    if (HPDF_SaveToStream(lib_->doc.get()) != HPDF_OK) return fail("cannot write the document");
    const HPDF_UINT32 total = HPDF_GetStreamSize(lib_->doc.get());
    if (HPDF_ResetStream(lib_->doc.get()) != HPDF_OK) return fail("cannot write the document");
    std::array<char, 1 << 16> buffer;
    for (HPDF_UINT32 done = 0; done < total;) {
        HPDF_UINT32 size = static_cast<HPDF_UINT32>(std::min<size_t>(buffer.size(), total - done));
        const HPDF_STATUS status =
            HPDF_ReadFromStream(lib_->doc.get(), reinterpret_cast<HPDF_BYTE*>(buffer.data()), &size);
        // `size` goes in as the room and comes back as the bytes read. The end of the stream may
        // be reported along with the last bytes and is no failure then, but an empty piece would
        // keep the loop running forever.
        if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || size == 0) return fail("cannot write the document");
        // Leaves error() empty: the reason is known to `write`, and its owner has to keep it.
        if (!write(std::string_view(buffer.data(), size))) return false;
        done += size;
    }
    return true;
}

}  // namespace zorvi_pdf
