#include "progress.h"

#include <charconv>

#include "state.h"

namespace zorvi {

void show_phase_label(MapperState& st, std::string_view label) {
    st.con.write(label);
    st.count_column = st.con.where_x();
    st.count_row = st.con.where_y();
}

void show_count(MapperState& st, int64_t n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    st.con.go_to(st.count_column, st.count_row);
    st.con.write(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

}  // namespace zorvi
