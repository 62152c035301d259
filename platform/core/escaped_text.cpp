/*
 * Scans the text once, the byte at the current position deciding what is written and how far to
 * advance. ASCII is settled byte by byte; from 0x80 up, utf8_sequence gives the length of the
 * sequence, 0 being taken as invalid.
 */
#include "core/escaped_text.h"

#include <cstdint>

#include "core/utf8.h"

namespace plat {
namespace {

void append_hex(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

std::string escaped_for_message(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += '\\';
                // The digits come from bits 7-6, 5-3 and 2-0: 0x1B gives 0, 3, 3.
                out += static_cast<char>('0' + (c >> 6));
                out += static_cast<char>('0' + ((c >> 3) & 7));
                out += static_cast<char>('0' + (c & 7));
            }
            ++i;
            continue;
        }
        const size_t n = utf8_sequence(text.substr(i));
        // U+0080 to U+009F: C2 80 to C2 9F.
        const bool c1_control = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n == 0 || c1_control) {
            // An invalid byte is escaped alone, so a valid sequence right after it still passes; a
            // C1 control has both bytes escaped, U+009B giving \xc2\x9b.
            for (size_t k = 0; k < (n == 0 ? 1 : n); ++k) append_hex(out, static_cast<unsigned char>(text[i + k]));
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace plat
