#include "text.h"

#include <algorithm>

namespace zorvi {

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

}  // namespace zorvi
