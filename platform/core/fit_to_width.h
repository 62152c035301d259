// Fixed-width text fields, as screens and reports lay them out.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// `s` filled with spaces on the right to `width` characters, or cut to
// them; no width at all for a width below one.
inline std::string fit_to_width(std::string_view s, int width) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    std::string out(s.substr(0, w));
    out.resize(w, ' ');
    return out;
}

}  // namespace plat
