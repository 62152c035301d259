#include "cmdline.h"

#include <ostream>

#include "notes.h"
#include "state.h"
#include "core/ascii.h"
#include "text.h"

namespace zorvi {

void parse_command_line(MapperState& st) {
    for (int i = 1; i <= st.dos.arg_count(); ++i) {
        std::string word = plat::ascii_upper(st.dos.arg_word(i)).substr(0, 99);
        if (word.find('/') == std::string::npos) {
            st.drive_word = word.substr(0, 80);
            continue;
        }
        // Each test is independent, so one word may carry several switches
        // and a word holding both digits ends at 8 lines per inch.
        if (word.find('H') != std::string::npos) st.options.help = true;
        if (word.find('S') != std::string::npos) st.options.standard_output = true;
        if (word.find('X') != std::string::npos) st.options.extended_ascii = true;
        if (word.find('F') != std::string::npos) st.options.form_feed = true;
        if (word.find('6') != std::string::npos) st.options.eight_lines_per_inch = false;
        if (word.find('8') != std::string::npos) st.options.eight_lines_per_inch = true;
        if (std::string note = unknown_switch_note(word); !note.empty()) *st.errors << note << std::endl;
    }
}

}  // namespace zorvi
