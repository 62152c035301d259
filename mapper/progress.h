// The progress counter every phase shows: its label, then a count written
// over and over at one place of the screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {
class Console;
}

namespace zorvi {

class Progress {
public:
    // The count goes to (column, row) until a label moves it.
    explicit Progress(plat::Console& con, int column = 1, int row = 1) : con_(con), column_(column), row_(row) {}

    plat::Console& console() const { return con_; }
    // The row of the last label: a phase shown beside it goes there.
    int row() const { return row_; }

    // Writes the label at the cursor and remembers where the count goes.
    void show_label(std::string_view label);
    // Writes n at the remembered place; longer earlier digits stay standing.
    void show_count(int64_t n);

private:
    // The count last written, as screen cells (digit, colour, ...): the next
    // one is mostly this one plus one, made by stepping its digits.
    bool step_up();
    void make_cells(int64_t n);

    plat::Console& con_;
    int column_, row_;
    int64_t last_ = -1;   // none yet
    int digits_ = 0;
    uint8_t cells_[2 * 20] = {};
};

}  // namespace zorvi
