// The command line of zorvi-pdf.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "page_layout.h"

namespace zorvi_pdf {

struct Options {
    bool help = false;
    bool version = false;
    std::string report;   // "-" is standard input
    std::string output;   // "-" is standard output
    std::optional<Paper> paper;   // none: the system's paper
    Pitch pitch = Pitch::within_margins;
};

// Reads the words after the program name. False, with a message in
// `error`, when they make no sense; --help and --version stop the reading.
bool parse_command_line(const std::vector<std::string>& words, Options& options, std::string& error);

// The output when none is named: the report's name with ".pdf" for its
// extension (ZORVI.SPF gives ZORVI.pdf), standard output for standard input.
std::string default_output_name(const std::string& report);

extern const char* const kUsage;

}  // namespace zorvi_pdf
