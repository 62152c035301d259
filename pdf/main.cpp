// zorvi-pdf: a disk map report as a PDF.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "font_file.h"
#include "pdf_document.h"
#include "report_pages.h"
#include "core/clock.h"
#include "core/unique_fd.h"

using namespace zorvi_pdf;

namespace {
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using FileHandle = plat::UniqueHandle<std::FILE, ::fclose>;

int fail(const std::string& message) {
    std::fprintf(stderr, "zorvi-pdf: %s\n", message.c_str());
    return kExitFailure;
}

std::string display_name(const std::string& name, const char* standard_stream) {
    return name == "-" ? standard_stream : name;
}

bool read_pages(const std::string& report, std::vector<ReportPage>& pages, std::string& error) {
    const std::string name = display_name(report, "standard input");
    FileHandle opened(report == "-" ? nullptr : std::fopen(report.c_str(), "rb"));
    std::FILE* in = report == "-" ? stdin : opened.get();
    if (!in) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    ReportParser parser;
    std::vector<char> buffer(1 << 16);
    bool good = true;
    size_t got;
    while (good && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        good = parser.feed(std::string_view(buffer.data(), got));
    if (!good) {
        error = name + ": " + parser.error();
    } else if (std::ferror(in)) {
        error = name + ": " + std::strerror(errno);
        good = false;
    }
    if (good && !parser.finish(pages)) {
        error = name + ": " + parser.error();
        good = false;
    }
    if (!good) return false;
    if (pages.empty()) {
        error = name + ": holds no report text";
        return false;
    }
    return true;
}

bool write_output(const std::string& output, const std::string& bytes, std::string& error) {
    const std::string name = display_name(output, "standard output");
    FileHandle opened(output == "-" ? nullptr : std::fopen(output.c_str(), "wb"));
    std::FILE* out = output == "-" ? stdout : opened.get();
    if (!out) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    bool good = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    good = (std::fflush(out) == 0) && good;
    int err = errno;
    if (opened) {   // closed here: a failed close is a lost PDF
        good = (std::fclose(opened.release()) == 0) && good;
        if (!good && err == 0) err = errno;
    }
    if (!good) {
        error = name + ": " + std::strerror(err ? err : EIO);
        // A cut-off PDF is worse than none; devices and pipes stay.
        std::error_code ec;
        if (output != "-" && std::filesystem::is_regular_file(output, ec)) std::filesystem::remove(output, ec);
    }
    return good;
}
}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse_command_line(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "zorvi-pdf: %s\nTry 'zorvi-pdf --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    if (options.version) {
        std::printf("zorvi-pdf %s\n", ZT_VERSION);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }

    plat::Clock clock = plat::Clock::from_environment(error);
    if (!error.empty()) return fail(error);
    std::vector<ReportPage> pages;
    if (!read_pages(options.report, pages, error)) return fail(error);
    const std::string font_file = find_report_font(error);
    if (font_file.empty()) return fail(error);

    PdfDocument document(font_file, options.paper, clock.fixed_time());
    for (ReportPage& page : pages) {
        if (!document.add_page(page)) break;
        page = ReportPage{};   // the document has its own copy now
    }
    std::string bytes;
    if (!document.render(bytes)) return fail(document.error());
    if (!write_output(options.output, bytes, error)) return fail(error);
    return 0;
}
