// Upper case as DOS file names take it: only a to z change; every other
// byte, code page 437 letters included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace plat {

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = ascii_upper(c);
    return u;
}

}  // namespace plat
