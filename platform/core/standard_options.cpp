/*
 * Answers the first help or version word and leaves it to the caller to exit with the returned
 * code.
 */
#include "core/standard_options.h"

#include <cstdio>

namespace plat {

std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view help,
                                          std::string_view version) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word != "--help" && word != "--version") continue;
        const std::string_view text = word == "--help" ? help : version;
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        // fwrite may only fill the buffer, so a full disk can first show at the flush.
        return written && std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace plat
