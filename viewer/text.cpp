#include "text.h"

#include <algorithm>

namespace tavrin {
namespace {
constexpr size_t TMPCAP = 80;
}

std::string PADRT(std::string_view ARGSTR, int ARGNUM) {
    std::string TMPSTR(ARGSTR.substr(0, TMPCAP));
    // The work string cannot grow past 80 characters, so a wider request
    // gets 80 rather than padding for ever.
    size_t want = ARGNUM <= 0 ? 0 : std::min(size_t(ARGNUM), TMPCAP);
    if (TMPSTR.size() < want) TMPSTR.append(want - TMPSTR.size(), ' ');
    return TMPSTR.substr(0, want);
}

std::string CENTER(std::string_view ARGSTR, int ARGNUM) {
    std::string TMPSTR(ARGSTR.substr(0, TMPCAP));
    int TMPDEX = (ARGNUM - static_cast<int>(TMPSTR.size())) / 2;
    if (TMPDEX > 0) {
        TMPSTR.insert(0, size_t(TMPDEX), ' ');
        if (TMPSTR.size() > TMPCAP) TMPSTR.resize(TMPCAP);
    }
    return PADRT(TMPSTR, ARGNUM);
}

}  // namespace tavrin
