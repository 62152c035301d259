/*
 * Drives a text screen of 80 by 25 cells by moving the cursor and writing, then reads characters,
 * attributes and the cursor back by column and row, both counted from 1. Keys come from an
 * attached KeySource and changes go to an attached Display, and small local subclasses play both
 * parts. A pending break is held outside the console object, so a test that raises one has to use
 * it up before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/ctrl_break.h"
#include "console/console.h"
#include "core/halt.h"

using plat::Console;

TEST(Console, WritesWrapAtTheRightEdgeAndScrollAtTheBottom) {
    Console con;
    con.text_attr = 0x1E;
    // Two cells before the bottom right corner, so three characters force both a wrap and a
    // scroll. What was written on row 25 is then read on row 24.
    con.go_to(79, 25);
    con.write("ABC");
    // 'A' at 79, 'B' at 80, then the row wraps and the screen scrolls up one row.
    EXPECT_EQ(con.char_at(79, 24), 'A');
    EXPECT_EQ(con.char_at(80, 24), 'B');
    EXPECT_EQ(con.char_at(1, 25), 'C');
    EXPECT_EQ(con.attr_at(1, 25), 0x1E);
    EXPECT_EQ(con.attr_at(2, 25), 0x1E);   // the new row is blank in text_attr
    EXPECT_EQ(con.where_x(), 2);
    EXPECT_EQ(con.where_y(), 25);
}

TEST(Console, InsertAndDeleteLineShiftTheRowsBelowTheCursor) {
    Console con;
    // Marks row 1 with 'a' through row 25 with 'y', so a letter read back tells which row moved
    // there.
    for (int y = 1; y <= 25; ++y) {
        con.go_to(1, y);
        con.write(std::string(1, static_cast<char>('a' + y - 1)));
    }
    // Changed only after the filling, so that rows blanked by the delete and the insert can be
    // told from the old ones.
    con.text_attr = 0x70;
    con.go_to(1, 2);
    con.delete_line();
    EXPECT_EQ(con.char_at(1, 1), 'a');
    EXPECT_EQ(con.char_at(1, 2), 'c');
    EXPECT_EQ(con.char_at(1, 24), 'y');
    EXPECT_EQ(con.char_at(1, 25), ' ');
    EXPECT_EQ(con.attr_at(1, 25), 0x70);
    con.go_to(1, 2);
    // Undoes the shift but not the loss: 'c' returns to row 3 and 'y' to row 25, the blank bottom
    // row drops off, and 'b' stays gone.
    con.insert_line();
    EXPECT_EQ(con.char_at(1, 2), ' ');
    EXPECT_EQ(con.attr_at(5, 2), 0x70);
    EXPECT_EQ(con.char_at(1, 3), 'c');
    EXPECT_EQ(con.char_at(1, 25), 'y');
}

TEST(Console, GotoOffTheScreenIsIgnoredAndClearUsesTextAttr) {
    Console con;
    con.go_to(10, 5);
    // One step too far right, too far down and too far left. Each call must be dropped whole,
    // without clamping or moving the other coordinate.
    con.go_to(81, 1);
    con.go_to(1, 26);
    con.go_to(0, 3);
    EXPECT_EQ(con.where_x(), 10);
    EXPECT_EQ(con.where_y(), 5);
    con.text_attr = 6;
    con.clear_screen();
    EXPECT_EQ(con.where_x(), 1);
    EXPECT_EQ(con.where_y(), 1);
    EXPECT_EQ(con.attr_at(80, 25), 6);
}

TEST(Console, LineEndGoesToColumnOneOfTheNextRow) {
    Console con;
    con.go_to(5, 3);
    con.writeln("xy");
    EXPECT_EQ(con.where_x(), 1);
    EXPECT_EQ(con.where_y(), 4);
    EXPECT_EQ(con.row_text(3).substr(0, 8), "    xy  ");
}

TEST(Console, WithoutAKeySourceAWaitForAKeyEndsAtOnceWithNoKey) {
    plat::Console con;
    // A caller's loop `while (!key_pressed()) {}` must not spin forever.
    EXPECT_TRUE(con.key_pressed());
    EXPECT_EQ(con.read_key(), std::nullopt);
}

TEST(Console, KeysComeThroughAndAnEndedSourceGivesNoKey) {
    struct TwoKeys : plat::KeySource {
        // The first key is 0 on purpose: it must arrive as a key and not be taken for "no key".
        std::vector<uint8_t> left{0, 59};
        // Stays true even when `left` is empty, so the end of the source shows only in the empty
        // result of read_key.
        bool key_waiting() override { return true; }
        std::optional<uint8_t> read_key() override {
            if (left.empty()) return std::nullopt;
            uint8_t k = left.front();
            left.erase(left.begin());
            return k;
        }
    } keys;
    plat::Console con;
    con.attach(&keys);
    EXPECT_EQ(con.read_key(), 0);
    EXPECT_EQ(con.read_key(), 59);
    EXPECT_EQ(con.read_key(), std::nullopt);
}

TEST(Console, APendingBreakIsHandedToTheHandlerOnceAtTheNextWrite) {
    plat::Console con;
    int calls = 0;
    con.write("A");
    plat::raise_break_for_test();
    con.write("B");
    EXPECT_TRUE(plat::break_pending()) << "without a handler the break stays pending";

    // The break is handled before the pending character is written, hence "!" ahead of "C". The
    // handler's own write must not enter the handler again although a new break is waiting; that
    // one is left for the write of "D".
    con.set_break_handler([&](plat::Console& c) {
        ++calls;
        plat::raise_break_for_test();   // a break while handling waits
        c.write("!");
    });
    con.write("C");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(con.row_text(1).substr(0, 4), "AB!C");
    con.write("D");
    EXPECT_EQ(calls, 2) << "the break raised meanwhile comes next";

    // A handler that ends the program leaves the console able to break again.
    con.set_break_handler([&](plat::Console&) { throw plat::Halt{255}; });
    plat::raise_break_for_test();
    EXPECT_THROW(con.write("E"), plat::Halt);
    // A second break after the throw shows that the console does not still think it is inside a
    // handler. It goes through poll_break, which delivers without writing, and leaves nothing
    // pending for later tests.
    plat::raise_break_for_test();
    EXPECT_THROW(con.poll_break(), plat::Halt);
    EXPECT_FALSE(plat::break_pending());
}

// A counter is written over itself for every entry of a tree: the display
// must hear of a change only when a cell or the cursor really changed, and
// cells that would reach the last column are left to the ordinary writes.
TEST(Console, PuttingTheSameCellsAgainTellsTheDisplayNothing) {
    struct Counting : plat::Display {
        int changes = 0;
        void changed(const Console&) override { ++changes; }
        void flush(const Console&) override {}
    } display;
    struct Step {
        int x, y;
        const char* text;
        uint8_t attr;
        bool put;     // fits before the last column
        bool heard;
    };
    // The order matters, as each step is judged against the cells and cursor the earlier ones
    // left. "12" over "1235" changes no cell but moves the cursor from 14 to 12, so it is heard.
    // "12" at 78 ends in column 79 and fits, while at 79 it would reach column 80 and is refused.
    const Step steps[] = {
        {10, 3, "1234", 7, true, true},     {10, 3, "1234", 7, true, false},  {10, 3, "1235", 7, true, true},
        {10, 3, "1235", 0x1e, true, true},  {10, 3, "12", 0x1e, true, true},   // the cursor moves back two
        {10, 3, "12", 0x1e, true, false},   {78, 3, "12", 7, true, true},      {78, 3, "12", 7, true, false},
        {79, 3, "12", 7, false, false},     {80, 25, "1", 7, false, false},    {1, 26, "1", 7, false, false},
    };
    Console con;
    con.attach(&display);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        std::vector<uint8_t> cells;
        // Cells are passed as byte pairs, the character first and then its attribute.
        for (const char* c = s.text; *c != '\0'; ++c) cells.insert(cells.end(), {static_cast<uint8_t>(*c), s.attr});
        const int before = display.changes;
        const int x = con.cursor_x(), y = con.cursor_y();
        ASSERT_EQ(con.put_cells(s.x, s.y, cells), s.put);
        EXPECT_EQ(display.changes > before, s.heard);
        // A refused put must have no effect at all, so that the caller can write the same text the
        // ordinary way from an unmoved cursor.
        if (!s.put) {
            EXPECT_EQ(con.cursor_x(), x);
            EXPECT_EQ(con.cursor_y(), y);
            continue;
        }
        EXPECT_EQ(con.row_text(s.y).substr(static_cast<size_t>(s.x - 1), std::strlen(s.text)), s.text);
        EXPECT_EQ(con.attr_at(s.x, s.y), s.attr);
        EXPECT_EQ(con.cursor_x(), s.x + static_cast<int>(std::strlen(s.text)));
        EXPECT_EQ(con.cursor_y(), s.y);
    }
}
