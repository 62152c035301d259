#include "mapper/cmdline.h"

#include <ostream>

#include "mapper/notes.h"
#include "mapper/state.h"
#include "mapper/text.h"

namespace zorvi {

void PARSECMDLINE(MapperState& st) {
    for (int i = 1; i <= st.dos.arg_count(); ++i) {
        std::string word = UPCASESTR(st.dos.arg_word(i)).substr(0, 99);
        if (word.find('/') == std::string::npos) {
            st.DRIVESPEC = word.substr(0, 80);
            continue;
        }
        // Each test is independent, so one word may carry several switches
        // and a word holding both digits ends at 8 lines per inch.
        if (word.find('H') != std::string::npos) st.OPTHELP = true;
        if (word.find('S') != std::string::npos) st.OPTSTDOUT = true;
        if (word.find('X') != std::string::npos) st.OPTEXTASCII = true;
        if (word.find('F') != std::string::npos) st.OPTFORMFEED = true;
        if (word.find('6') != std::string::npos) st.OPT8LPI = false;
        if (word.find('8') != std::string::npos) st.OPT8LPI = true;
        if (std::string note = unknown_switch_note(word); !note.empty()) *st.errors << note << std::endl;
    }
}

}  // namespace zorvi
