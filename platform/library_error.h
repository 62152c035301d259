// The message a C library left in its error trace, as one line for a
// refusal: the innermost (most specific) message, without the name of the
// function that raised it. The trace lists one message a line, innermost
// first, each as "function_name: text.".
#pragma once

#include <string>

namespace plat {

inline std::string innermost_message(const char* trace) {
    std::string s(trace ? trace : "");
    s = s.substr(0, s.find('\n'));
    const size_t colon = s.find(": ");
    if (colon != std::string::npos && s.find(' ') > colon) s.erase(0, colon + 2);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s.empty() ? "unknown error" : s;
}

}  // namespace plat
