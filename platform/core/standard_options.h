// The --help and --version words that Linux users try first.
#pragma once

#include <optional>
#include <string_view>

namespace plat {

// When a word of the command line is exactly "--help" or "--version" (the
// first such word counts), writes `help` or `version` to standard output
// and returns the exit code: 0, or 1 when standard output cannot take it.
// Otherwise nothing happens and the result is empty.
std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view help,
                                          std::string_view version);

}  // namespace plat
