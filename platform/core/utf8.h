// UTF-8 as every reader here takes it: no overlong forms, no surrogates,
// nothing past U+10FFFF.
//
//     char32_t c;
//     plat::utf8_sequence("\xC3\xA9t\xC3", c);   // 2, c == U+00E9
//     plat::utf8_sequence("\xC3");               // 0: cut short
//
// utf8_sequence gives the length of the valid sequence at the start of `s`
// (1 for an ASCII byte) and its code point, or 0 when `s` does not begin
// with one (empty, a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, a value past U+10FFFF).
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

size_t utf8_sequence(std::string_view s, char32_t& code_point);

inline size_t utf8_sequence(std::string_view s) {
    char32_t code_point;
    return utf8_sequence(s, code_point);
}

}  // namespace plat
