#include "text.h"

#include <algorithm>

namespace zorvi {

std::string fit_to_width(std::string_view s, int width) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    std::string out(s.substr(0, w));
    out.resize(w, ' ');
    return out;
}

std::string centred_over(std::string line, std::string_view text) {
    const size_t shown = std::min(text.size(), line.size());
    const size_t lead = (line.size() - shown) / 2;
    line.replace(lead, shown, text.substr(0, shown));
    return line;
}

std::string two_digits(int n) {
    // The field holds three characters at most: a wider number keeps its first three.
    std::string field = right_aligned(n + 100, 3).substr(0, 3);
    return field.substr(1, 2);
}

std::string right_aligned(int64_t n, int width) {
    std::string digits = std::to_string(n);
    if (static_cast<int>(digits.size()) >= width) return digits;
    return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

std::string ascii_upper_case(std::string_view s) {
    std::string out(s.substr(0, 255));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

}  // namespace zorvi
