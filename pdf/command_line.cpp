/*
 * Sorts the words into options and operands in one pass, then checks the operands and derives the
 * output's name when none was given. Options are stored as they are met, so after a failure
 * `options` may be partly filled and only `error` counts. After --help or --version the names are
 * still empty, so a caller must look at those two flags before it uses them.
 */
#include "command_line.h"

#include <filesystem>

namespace zorvi_pdf {

const char* const kUsage =
    "Usage: zorvi-pdf [--paper letter|a4] [--exact] REPORT [OUTPUT.pdf]\n"
    "Turns a disk map report made by zorvi (ZORVI.SPF, or a report saved from /S)\n"
    "into a PDF: one PDF page per report page, each page as the report was made\n"
    "(97 columns, 66 or 88 lines), the text searchable, the font embedded.\n"
    "\n"
    "  REPORT          the report file; - reads standard input\n"
    "  OUTPUT.pdf      the PDF to write; - writes standard output (never a\n"
    "                  terminal). Without it: REPORT with the extension .pdf,\n"
    "                  or standard output for -\n"
    "  --paper NAME    letter or a4; without it the system's paper (PAPERSIZE,\n"
    "                  /etc/papersize), else letter. The page is centred\n"
    "  --exact         12 characters and 6 or 8 lines per inch exactly, for\n"
    "                  printers that print to the sheet's edge; without it the\n"
    "                  page is made a little smaller to keep 5 mm from every edge\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, becomes the document's date; otherwise the PDF\n"
    "carries no date, so the same report always gives the same file.\n"
    "Exit status: 0 done, 1 the report or the PDF could not be read or written,\n"
    "2 wrong command line (an output that is the report itself or a terminal too).\n";

bool parse_command_line(const std::vector<std::string>& words, Options& options, std::string& error) {
    std::vector<std::string> operands;
    bool options_end = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A lone "-" is an operand, since it names a standard stream. An empty word is one too,
        // and is refused further down as an empty name. After "--" everything is an operand: "--
        // -x.spf" names the report "-x.spf".
        if (options_end || w == "-" || w.empty() || w[0] != '-') {
            operands.push_back(w);
        } else if (w == "--") {
            options_end = true;
        } else if (w == "--help") {
            options.help = true;
            // Returns before the operand checks, so no report need be named. A wrong word in front
            // still fails: "--bogus --help" is an error, "--help --bogus" is not.
            return true;
        } else if (w == "--version") {
            options.version = true;
            return true;
        } else if (w == "--exact") {
            options.pitch = Pitch::exact;
        } else if (w == "--paper" || w.starts_with("--paper=")) {
            std::string name;
            if (w == "--paper") {
                if (i + 1 == words.size()) {
                    error = "--paper needs a paper name: letter or a4";
                    return false;
                }
                // Steps past the name so that the loop does not take it for an operand. It may
                // start with a dash: "--paper --exact" fails with unknown paper '--exact'.
                name = words[++i];
            } else {
                // "--paper=" is 8 characters long. With nothing after it the name is empty, which
                // paper_from_name refuses.
                name = w.substr(8);
            }
            std::optional<Paper> paper = paper_from_name(name);
            if (!paper) {
                error = "unknown paper '" + name + "': letter or a4";
                return false;
            }
            options.paper = *paper;
        } else {
            error = "unknown option '" + w + "'";
            return false;
        }
    }
    if (operands.empty()) {
        error = "no report named";
        return false;
    }
    if (operands.size() > 2) {
        error = "too many words: one report and at most one output";
        return false;
    }
    if (operands[0].empty()) {
        error = "the report's name is empty";
        return false;
    }
    options.report = operands[0];
    options.output = operands.size() == 2 ? operands[1] : default_output_name(options.report);
    // Only a derived name is checked here: "map.pdf" would give "map.pdf" again. A report named
    // twice on the command line gets through and is caught by main, which compares the files
    // themselves.
    if (operands.size() == 1 && options.report != "-" && options.output == options.report) {
        error = "'" + options.report + "' already ends in .pdf: name the output";
        return false;
    }
    if (options.output.empty()) {
        error = "the output's name is empty";
        return false;
    }
    return true;
}

std::string default_output_name(const std::string& report) {
    if (report == "-") return "-";
    std::filesystem::path p(report);
    // Replaces the last extension only, or adds one: "a.b.spf" gives "a.b.pdf", "report" gives
    // "report.pdf". The directory stays.
    p.replace_extension(".pdf");
    return p.string();
}

}  // namespace zorvi_pdf
