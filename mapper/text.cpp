#include "text.h"

namespace zorvi {

std::string PADRT(std::string_view s, int w) {
    std::string work(s.substr(0, 99));
    if (w < 0) w = 0;
    if (static_cast<int>(work.size()) < w) work.append(static_cast<size_t>(w) - work.size(), ' ');
    return work.substr(0, static_cast<size_t>(w));
}

std::string CUTPAD(std::string_view s) {
    std::string work(s.substr(0, 97));
    work += "  ";
    return work.substr(0, work.find("  "));
}

std::string TWODIGIT(int n) {
    // The field holds three characters at most: a wider number keeps its first three.
    std::string field = RIGHTNUM(n + 100, 3).substr(0, 3);
    return field.substr(1, 2);
}

std::string RIGHTNUM(int64_t n, int width) {
    std::string digits = std::to_string(n);
    if (static_cast<int>(digits.size()) >= width) return digits;
    return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

std::string UPCASESTR(std::string_view s) {
    std::string out(s.substr(0, 255));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

}  // namespace zorvi
