// zorvi-pdf: a disk map report as a PDF.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "font_file.h"
#include "pdf_document.h"
#include "report_input.h"
#include "report_pages.h"
#include "report_title.h"
#include "system_paper.h"
#include "core/clock.h"
#include "core/unique_fd.h"

using namespace zorvi_pdf;

namespace {
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using FileHandle = plat::UniqueHandle<std::FILE, ::fclose>;

// Hands the status back so that a caller can print and leave in one statement.
int fail(const std::string& message, int status = kExitFailure) {
    std::fprintf(stderr, "zorvi-pdf: %s\n", message.c_str());
    return status;
}

std::string display_name(const std::string& name, const char* standard_stream) {
    return name == "-" ? standard_stream : name;
}

// Whether writing `output` would overwrite the report itself, under this
// name or another (a hard or symbolic link).
bool is_the_report(const ReportInput& input, const std::string& output) {
    // ReportInput::open gives an id to regular files only; other input is not compared.
    if (!input.id()) return false;
    const std::optional<FileId> out = output == "-" ? file_id_of_fd(STDOUT_FILENO) : file_id_of_path(output);
    // An output that does not exist yet has no id and so cannot be the report.
    return out && *out == *input.id();
}

// One reading of the whole report through `parser`.
bool read_report(ReportInput& input, ReportParser& parser, std::string& error) {
    // read() returns true also when feed() ends it early, so a report the parser gave up on has to
    // show in finish().
    if (!input.read([&](std::string_view bytes) { return parser.feed(bytes); }, error)) return false;
    if (!parser.finish()) {
        error = input.display_name() + ": " + parser.error();
        return false;
    }
    return true;
}

// The document is saved in pieces; the output is opened with the first,
// so that a document that cannot be made leaves no file behind, and a
// cut-off PDF is removed: it is worse than none.
bool write_document(PdfDocument& document, const std::string& output, std::string& error) {
    const std::string name = display_name(output, "standard output");
    FileHandle opened;
    std::FILE* out = nullptr;
    int err = 0;
    const bool saved = document.save([&](std::string_view bytes) {
        if (!out) {
            if (output == "-") {
                out = stdout;
            } else {
                opened.reset(std::fopen(output.c_str(), "wb"));
                out = opened.get();
            }
            if (!out) {
                // errno is kept at once, because later calls may overwrite it.
                err = errno;
                return false;
            }
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return true;
        err = errno;
        return false;
    });
    // Nothing was opened and no system call failed, so the document itself could not be made. This
    // has to return before the flush: fflush on a null pointer flushes every open stream instead.
    if (!saved && err == 0 && !out) {
        error = document.error();
        return false;
    }
    // fwrite may only have filled the buffer; a full disk can show as late as here.
    bool good = saved && std::fflush(out) == 0;
    if (!good && err == 0) err = errno;
    if (opened) {   // closed here: a failed close is a lost PDF
        // release() gives the stream up first, so that the handle does not close it a second time.
        // Standard output is never in `opened` and stays open.
        const bool closed = std::fclose(opened.release()) == 0;
        if (good && !closed) err = errno;
        good = good && closed;
    }
    if (good) return true;
    error = saved || err ? name + ": " + std::strerror(err ? err : EIO) : document.error();
    // Devices and pipes stay.
    std::error_code ec;
    // `out` is set only once the output was opened, and opening had already emptied the file. An
    // output that could not be opened is left as it was.
    if (out && output != "-" && std::filesystem::is_regular_file(output, ec)) std::filesystem::remove(output, ec);
    return false;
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
        // The flush makes a failed write count: with standard output on a full disk the status is
        // 1, not 0.
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    if (options.version) {
        std::printf("zorvi-pdf %s\n", ZT_VERSION);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    if (options.output == "-" && ::isatty(STDOUT_FILENO))
        return fail("refusing to write a PDF to a terminal; give an output file", kExitUsage);

    plat::Clock clock = plat::Clock::from_environment(error);
    // `error` is still empty after a successful parse, so text in it now can only come from the
    // clock.
    if (!error.empty()) return fail(error);
    ReportInput input;
    if (!input.open(options.report, error)) return fail(error);
    // Needs the id that open() has just taken, and has to come before write_document, whose fopen
    // would empty the report.
    if (is_the_report(input, options.output))
        return fail(display_name(options.output, "standard output") + " is the report itself: give another output file",
                    kExitUsage);
    DocumentSettings settings;
    settings.pitch = options.pitch;
    settings.creation_time = clock.fixed_time();
    if (options.paper) {
        settings.paper = *options.paper;
    } else {
        std::string warning;
        settings.paper = system_paper(warning);
        // Only a warning: the status is dropped and the run goes on with the paper that was
        // returned.
        if (!warning.empty()) fail(warning);
    }

    // The first reading checks the whole report and learns each page's
    // line spacing, which depends on all pages of its report.
    LineSpacing spacing;
    bool first_page = true;
    ReportParser first([&](ReportPage&& page) {
        if (first_page) settings.title = report_title(page);
        first_page = false;
        spacing.add(page);
    });
    if (!read_report(input, first, error)) return fail(error);
    if (first.page_count() == 0) return fail(input.display_name() + ": holds no report text");
    if (settings.title.empty() && options.report != "-") settings.title = file_title(options.report);

    const std::string font_file = find_report_font(error);
    if (font_file.empty()) return fail(error);
    // The constructor writes title and date into the document, so the settings must be complete by
    // now.
    PdfDocument document(font_file, settings);
    if (!document.ok()) return fail(document.error());
    size_t drawn = 0;
    bool drawing = true;
    ReportParser second([&](ReportPage&& page) {
        // The callback cannot stop the parser, so after a failed page the remaining ones are let
        // pass; the failure is reported after the reading.
        if (!drawing) return;
        // Spacings are looked up by position, so both readings must deliver the same pages in the
        // same order.
        page.lines_per_inch = spacing.of(drawn++);
        drawing = document.add_page(page);
    });
    if (!read_report(input, second, error)) return fail(error);
    if (!drawing) return fail(document.error());
    // With another number of pages the spacings learnt in the first reading would not belong to
    // these pages.
    if (second.page_count() != first.page_count()) return fail(input.display_name() + ": changed while it was read");

    // The output is touched only now, so any earlier failure leaves an existing file unchanged.
    if (!write_document(document, options.output, error)) return fail(error);
    return 0;
}
