#include "text.h"

#include <algorithm>

#include "core/fit_to_width.h"

namespace tavrin {
namespace {
constexpr size_t kWorkCapacity = 80;
}

std::string pad_right(std::string_view text, int width) {
    // The work string cannot grow past 80 characters, so a wider request
    // gets 80 rather than padding for ever.
    return plat::fit_to_width(text, std::min(width, static_cast<int>(kWorkCapacity)));
}

std::string center(std::string_view text, int width) {
    std::string work(text.substr(0, kWorkCapacity));
    int margin = (width - static_cast<int>(work.size())) / 2;
    if (margin > 0) {
        work.insert(0, size_t(margin), ' ');
        if (work.size() > kWorkCapacity) work.resize(kWorkCapacity);
    }
    return pad_right(work, width);
}

}  // namespace tavrin
