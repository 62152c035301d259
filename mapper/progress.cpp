#include "mapper/progress.h"

#include <charconv>

#include "mapper/state.h"

namespace zorvi {

void PHASELABEL(MapperState& st, std::string_view label) {
    st.con.write(label);
    st.COUNTX = st.con.where_x();
    st.COUNTY = st.con.where_y();
}

void SHOWCOUNT(MapperState& st, int64_t n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    st.con.go_to(st.COUNTX, st.COUNTY);
    st.con.write(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

}  // namespace zorvi
