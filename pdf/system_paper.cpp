/*
 * Asks libpaper for the name of the system's paper and turns it into a Paper, falling back to
 * Letter with a warning when paper_from_name() does not know the name.
 */
#include "system_paper.h"

#include <paper.h>

#include <cstdlib>
#include <optional>

#include "core/unique_fd.h"

namespace zorvi_pdf {

namespace {
void free_name(char* name) { std::free(name); }
using NameHandle = plat::UniqueHandle<char, free_name>;

// Must live as long as libpaper is in use. A copy would call paperdone() a second time.
struct PaperLibrary {
    PaperLibrary() { paperinit(); }
    ~PaperLibrary() { paperdone(); }
    PaperLibrary(const PaperLibrary&) = delete;
    PaperLibrary& operator=(const PaperLibrary&) = delete;
};
}  // namespace

Paper system_paper(std::string& warning) {
    const PaperLibrary library;
    // The name is allocated for the caller, who must free it; when there is none, the library's
    // default name is used.
    const NameHandle name(systempapername());
    const std::string chosen = name ? name.get() : defaultpapername();
    if (std::optional<Paper> paper = paper_from_name(chosen)) return *paper;
    const char* file = systempapersizefile();
    const std::string source = std::getenv("PAPERSIZE") ? "PAPERSIZE" : file ? file : "the system";
    warning = source + " names the paper '" + chosen + "'; zorvi-pdf sets letter or a4: using letter";
    return Paper::letter;
}

}  // namespace zorvi_pdf
