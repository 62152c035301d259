#include "cmdline.h"

#include <ostream>

#include "notes.h"
#include "core/args.h"
#include "core/ascii.h"

namespace zorvi {

Options parse_command_line(const plat::Args& args, std::ostream& errors) {
    Options options;
    for (int i = 1; i <= args.arg_count(); ++i) {
        std::string word = plat::ascii_upper(args.arg_word(i)).substr(0, 99);
        if (word.find('/') == std::string::npos) {
            options.drive_word = word.substr(0, 80);
            continue;
        }
        // Each test is independent, so one word may carry several switches
        // and a word holding both digits ends at 8 lines per inch.
        if (word.find('H') != std::string::npos) options.help = true;
        if (word.find('S') != std::string::npos) options.standard_output = true;
        if (word.find('X') != std::string::npos) options.extended_ascii = true;
        if (word.find('F') != std::string::npos) options.form_feed = true;
        if (word.find('6') != std::string::npos) options.eight_lines_per_inch = false;
        if (word.find('8') != std::string::npos) options.eight_lines_per_inch = true;
        if (std::string note = unknown_switch_note(word); !note.empty()) errors << note << std::endl;
    }
    return options;
}

}  // namespace zorvi
