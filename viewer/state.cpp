#include "state.h"

namespace tavrin {

VIEWER::VIEWER(plat::Console& con, std::string ownpath, const TABREC& start)
    : CON(con), OWNPATH(std::move(ownpath)), TAB(start) {}

std::string VIEWER::TXTLINE(int i) const {
    if (i < 0 || i >= TXTLINES) return {};
    return TXTEQU[i].str();
}

}  // namespace tavrin
