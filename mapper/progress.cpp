#include "progress.h"

#include <charconv>

#include "console/console.h"

namespace zorvi {

void Progress::show_label(std::string_view label) {
    con_.write(label);
    column_ = con_.where_x();
    row_ = con_.where_y();
}

void Progress::show_count(int64_t n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    con_.go_to(column_, row_);
    con_.write(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

}  // namespace zorvi
