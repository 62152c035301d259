/*
 * Draws one small picture of code page 437 characters on a Console and checks the text made from
 * it, first through screen_as_text, then through a TextScreenDisplay that writes to a pipe. Both
 * tests draw with boxed, so their expected strings describe the same rows.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "console/console.h"
#include "core/halt.h"
#include "core/unique_fd.h"
#include "console/screen_text.h"

using plat::Console;

namespace {
void boxed(Console& con) {
    con.clear_screen();
    con.writeln("\xC9\xCD\xBB");
    // The literal is split because a \x escape takes every hex digit after it, the A included. The
    // three blanks at the end must not reach the text.
    con.writeln("\xBA" "A\xBA   ");
    con.writeln();
    // No line end here, so later output goes on in this row: "more" gives "  x>more".
    con.write("  x\xAF");
}
}  // namespace

TEST(ScreenText, RowsUpToTheLastWrittenWithoutTrailingBlanks) {
    struct Case { bool utf8; std::string want; };
    const Case cases[] = {
        {true, "\u2554\u2550\u2557\n\u2551A\u2551\n\n  x\u00BB\n"},
        {false, "+-+\n|A|\n\n  x>\n"},
    };
    Console con;
    boxed(con);
    for (const Case& c : cases) EXPECT_EQ(plat::screen_as_text(con, c.utf8), c.want) << c.utf8;
    con.clear_screen();
    EXPECT_EQ(plat::screen_as_text(con, true), "");
}

// Nothing while the program runs; the final screen once, where it was sent.
TEST(ScreenText, TheDisplayWritesTheLastScreenOnceAtAHaltOrItsEnd) {
    for (bool halting : {false, true}) {
        SCOPED_TRACE(halting ? "halt" : "end");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const plat::UniqueFd reader(fds[0]);
        plat::UniqueFd writer(fds[1]);
        Console con;
        {
            plat::TextScreenDisplay text(false);
            con.attach(&text);
            boxed(con);
            text.set_fd(writer.get());
            if (halting) {
                // The screen is written during the halt, so the "more" that follows must not show
                // in the halting round.
                EXPECT_THROW(plat::halt(255), plat::Halt);
            }
            con.writeln("more");
        }
        con.attach(static_cast<plat::Display*>(nullptr));
        // read() returns 0 only once the last write end is closed; with the writer still open the
        // loop below would wait forever.
        writer.reset();   // the reader sees the end
        std::string got;
        char buf[256];
        for (ssize_t n; (n = ::read(reader.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(got, halting ? "+-+\n|A|\n\n  x>\n" : "+-+\n|A|\n\n  x>more\n");
    }
}
