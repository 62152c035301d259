#include <gtest/gtest.h>

#include "console/console.h"

using plat::Console;

TEST(Console, WritesWrapAtTheRightEdgeAndScrollAtTheBottom) {
    Console con;
    con.TEXTATTR = 0x1E;
    con.GOTOXY(79, 25);
    con.write("ABC");
    // 'A' at 79, 'B' at 80, then the row wraps and the screen scrolls up one row.
    EXPECT_EQ(con.char_at(79, 24), 'A');
    EXPECT_EQ(con.char_at(80, 24), 'B');
    EXPECT_EQ(con.char_at(1, 25), 'C');
    EXPECT_EQ(con.attr_at(1, 25), 0x1E);
    EXPECT_EQ(con.attr_at(2, 25), 0x1E);   // the new row is blank in TEXTATTR
    EXPECT_EQ(con.WHEREX(), 2);
    EXPECT_EQ(con.WHEREY(), 25);
}

TEST(Console, InsertAndDeleteLineShiftTheRowsBelowTheCursor) {
    Console con;
    for (int y = 1; y <= 25; ++y) {
        con.GOTOXY(1, y);
        con.write(std::string(1, static_cast<char>('a' + y - 1)));
    }
    con.TEXTATTR = 0x70;
    con.GOTOXY(1, 2);
    con.DELLINE();
    EXPECT_EQ(con.char_at(1, 1), 'a');
    EXPECT_EQ(con.char_at(1, 2), 'c');
    EXPECT_EQ(con.char_at(1, 24), 'y');
    EXPECT_EQ(con.char_at(1, 25), ' ');
    EXPECT_EQ(con.attr_at(1, 25), 0x70);
    con.GOTOXY(1, 2);
    con.INSLINE();
    EXPECT_EQ(con.char_at(1, 2), ' ');
    EXPECT_EQ(con.attr_at(5, 2), 0x70);
    EXPECT_EQ(con.char_at(1, 3), 'c');
    EXPECT_EQ(con.char_at(1, 25), 'y');
}

TEST(Console, GotoOutsideTheWindowIsIgnoredAndClearUsesTextAttr) {
    Console con;
    con.GOTOXY(10, 5);
    con.GOTOXY(81, 1);
    con.GOTOXY(1, 26);
    con.GOTOXY(0, 3);
    EXPECT_EQ(con.WHEREX(), 10);
    EXPECT_EQ(con.WHEREY(), 5);
    con.TEXTATTR = 6;
    con.CLRSCR();
    EXPECT_EQ(con.WHEREX(), 1);
    EXPECT_EQ(con.WHEREY(), 1);
    EXPECT_EQ(con.attr_at(80, 25), 6);
}

TEST(Console, LineEndGoesToColumnOneOfTheNextRow) {
    Console con;
    con.GOTOXY(5, 3);
    con.writeln("xy");
    EXPECT_EQ(con.WHEREX(), 1);
    EXPECT_EQ(con.WHEREY(), 4);
    EXPECT_EQ(con.row_text(3).substr(0, 8), "    xy  ");
}
