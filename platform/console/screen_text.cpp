/*
 * Turns the console's cells into lines of text and writes them to a descriptor a single time. The
 * display remembers the console passed to flush(). The flush hook and the destructor flush that
 * console again, which writes the screen if no earlier flush did.
 */
#include "console/screen_text.h"

#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <type_traits>

#include "core/cp437.h"
#include "core/fileio.h"
#include "core/halt.h"
#include "core/unique_fd.h"

namespace plat {

std::string screen_as_text(const Console& con, bool utf8) {
    int last = Console::kRows;
    while (last > 0 && con.row_text(last).find_first_not_of(' ') == std::string::npos) --last;
    std::string out;
    for (int y = 1; y <= last; ++y) {
        std::string row = con.row_text(y);
        // For a blank row npos + 1 wraps to 0, so the whole row is erased and an empty line
        // remains.
        row.erase(row.find_last_not_of(' ') + 1);
        for (char ch : row) {
            const auto c = static_cast<uint8_t>(ch);
            if (utf8) append_cp437_utf8(out, c);
            else out += cp437_to_ascii(c);
        }
        out += '\n';
    }
    return out;
}

bool locale_is_utf8() {
    using LocaleHandle = UniqueHandle<std::remove_pointer_t<locale_t>, ::freelocale>;
    // A separate locale object reads the environment's setting without changing the program's own
    // locale.
    const LocaleHandle loc(newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0)));
    return loc && std::strcmp(nl_langinfo_l(CODESET, loc.get()), "UTF-8") == 0;
}

TextScreenDisplay::TextScreenDisplay(bool utf8) : utf8_(utf8) {
    hook_ = add_flush_hook([this] {
        if (con_) flush(*con_);
    });
}

TextScreenDisplay::~TextScreenDisplay() {
    // Removed first, so that the hook cannot run on a destroyed display.
    remove_flush_hook(hook_);
    if (con_) flush(*con_);
}

void TextScreenDisplay::flush(const Console& con) {
    con_ = &con;
    if (written_ || fd_ < 0) return;
    // Set before the write, so a write that fails is not tried again.
    written_ = true;
    const std::string text = screen_as_text(con, utf8_);
    // Nobody is left to tell when the screen cannot be written.
    (void)write_fully(fd_, text.data(), text.size());
}

}  // namespace plat
