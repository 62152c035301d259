/*
 * Decodes one sequence from its lead byte, which sets the length and the smallest value allowed.
 * code_point is written only on success.
 */
#include "core/utf8.h"

namespace plat {

size_t utf8_sequence(std::string_view s, char32_t& code_point) {
    if (s.empty()) return 0;
    const auto lead = static_cast<unsigned char>(s[0]);
    size_t n;
    char32_t c, min;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        n = 2;
        c = lead & 0x1Fu;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        c = lead & 0x0Fu;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4;
        c = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = c << 6 | (b & 0x3Fu);
    }
    // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    code_point = c;
    return n;
}

}  // namespace plat
