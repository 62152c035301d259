/*
 * Runs the whole viewer on scripted keys and checks what it draws, its status text, its beeps and
 * the screen it gives back. A Rig takes the keys, a program path and a document, and run() plays
 * the keys through the loop until Esc or Ctrl-C ends it. Each request for a key leaves a Shot, so
 * shots[i] is the screen just before key i is handled, and the effect of a key is seen only when
 * another one is asked for. Screen rows and columns count from 1, offsets inside a row string from
 * 0.
 */
#include "harness.h"
#include "loop.h"

namespace {

using namespace vt;
using tavrin::kStatusAtEnd;
using tavrin::kStatusAtTop;
using tavrin::kStatusInMiddle;

// Changes a copy, so the shipped document that other tests compare with stays as it is. Lines past
// last_line keep their text; only the paging limit moves.
tavrin::DocumentBlock block_with_last_line(int last_line) {
    tavrin::DocumentBlock t = tavrin::shipped_data.document;
    t.last_line = last_line;
    return t;
}

TEST(Status, TextsAre79CharactersWithTheKeyWordsInTheirColumns) {
    for (std::string_view s : {kStatusAtTop, kStatusInMiddle, kStatusAtEnd}) {
        // 79 and not 80, because column 80 of row 25 holds the cursor block. The left part takes
        // 59 characters and the key help 20.
        EXPECT_EQ(s.size(), 79u);
        EXPECT_EQ(s.substr(59, 20), "F1:Switch, Esc:Exit ");
    }
    EXPECT_EQ(kStatusInMiddle.substr(14, 4), "Home");
    EXPECT_EQ(kStatusInMiddle.substr(20, 3), "End");
    EXPECT_EQ(kStatusInMiddle.substr(25, 4), "PgUp");
    EXPECT_EQ(kStatusInMiddle.substr(31, 4), "PgDn");
    EXPECT_EQ(kStatusInMiddle.substr(37, 7), "UpArrow");
    EXPECT_EQ(kStatusInMiddle.substr(46, 7), "DnArrow");
}

// row25 and status_line are checked apart because an arrow key picks a new status text without
// drawing row 25.
struct StatusCase {
    const char* name;
    std::vector<Key> keys;   // Esc is added
    int last_line;
    int top_line;
    std::string_view row25;      // the status row when Esc is asked for
    std::string_view status_line;
    int beeps;
};

TEST(Status, FollowsTheKeys) {
    const StatusCase cases[] = {
        {"start", {}, 69, 1, kStatusAtTop, kStatusAtTop, 0},
        {"PgDn", {kPageDownKey}, 69, 24, kStatusInMiddle, kStatusInMiddle, 0},
        {"PgDn PgDn reaches the end", {kPageDownKey, kPageDownKey}, 69, 47, kStatusAtEnd, kStatusAtEnd, 0},
        {"a third PgDn falls back to 47", {kPageDownKey, kPageDownKey, kPageDownKey}, 69, 47, kStatusAtEnd,
         kStatusAtEnd, 0},
        {"Down keeps the old status row", {kDownKey}, 69, 2, kStatusAtTop, kStatusInMiddle, 0},
        {"Down PgDn PgDn", {kDownKey, kPageDownKey, kPageDownKey}, 69, 48, kStatusInMiddle, kStatusInMiddle,
         0},
        {"Down PgDn PgDn PgDn: 71 gives 47", {kDownKey, kPageDownKey, kPageDownKey, kPageDownKey}, 69, 47,
         kStatusAtEnd, kStatusAtEnd, 0},
        {"PgUp from 5", {kDownKey, kDownKey, kDownKey, kDownKey, kPageUpKey}, 69, 1, kStatusAtTop, kStatusAtTop,
         0},
        {"End", {kEndKey}, 69, 47, kStatusAtEnd, kStatusAtEnd, 0},
        {"End Up", {kEndKey, kUpKey}, 69, 46, kStatusAtEnd, kStatusInMiddle, 0},
        {"End PgUp", {kEndKey, kPageUpKey}, 69, 24, kStatusInMiddle, kStatusInMiddle, 0},
        {"Down at the end does nothing", {kEndKey, kDownKey}, 69, 47, kStatusAtEnd, kStatusAtEnd, 0},
        {"Up on line 1 does nothing", {kUpKey}, 69, 1, kStatusAtTop, kStatusAtTop, 0},
        {"Home", {kPageDownKey, kHomeKey}, 69, 1, kStatusAtTop, kStatusAtTop, 0},
        {"Home on line 1", {kHomeKey}, 69, 1, kStatusAtTop, kStatusAtTop, 0},
        {"F6 outside the prompt beeps", {kF6Key}, 69, 1, kStatusAtTop, kStatusAtTop, 1},
        {"F9 outside the prompt beeps", {kPageDownKey, kF9Key}, 69, 24, kStatusInMiddle, kStatusInMiddle, 1},
        {"plain Q is not PgDn", {ch('Q')}, 69, 1, kStatusAtTop, kStatusAtTop, 1},
        {"plain G is not Home", {kPageDownKey, ch('G')}, 69, 24, kStatusInMiddle, kStatusInMiddle, 1},
        {"one page: top at start", {}, 23, 1, kStatusAtTop, kStatusAtTop, 0},
        {"one page: end after a key", {kHomeKey}, 23, 1, kStatusAtEnd, kStatusAtEnd, 0},
        {"one page: PgDn", {kPageDownKey}, 23, 1, kStatusAtEnd, kStatusAtEnd, 0},
        {"one page: Down, no redraw", {kDownKey}, 23, 1, kStatusAtTop, kStatusAtEnd, 0},
        {"F1 Enter returns", {kPageDownKey, kF1Key, kEnterKey}, 69, 24, kStatusInMiddle, kStatusInMiddle, 0},
        {"F1 F1 returns", {kF1Key, kF1Key}, 69, 1, kStatusAtTop, kStatusAtTop, 0},
        {"other keys at the prompt do not beep", {kF1Key, ch('x'), kPageDownKey, kEnterKey}, 69, 1, kStatusAtTop,
         kStatusAtTop, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Key> keys = c.keys;
        // Asking for this Esc takes the last shot, which therefore shows the state after all keys
        // of the case.
        keys.push_back(kEscKey);
        Rig rig(keys, "/opt/dos/TAVRIN.EXE", block_with_last_line(c.last_line));
        ASSERT_EQ(rig.run(), 0);
        ASSERT_EQ(rig.keys_used(), keys.size());
        const Shot& last = rig.shots.back();
        EXPECT_EQ(last.top_line, c.top_line);
        EXPECT_EQ(last.rows[25].substr(0, 79), c.row25);
        EXPECT_EQ(last.status_line, c.status_line);
        EXPECT_EQ(rig.beeps, c.beeps);
        // Moving about must not mark the document as changed, since a changed one is written back
        // into the program file at Esc.
        EXPECT_FALSE(rig.viewer.document_changed);
    }
}

TEST(Page, ShowsTitleBodyStatusAndTheCursorBlock) {
    Rig rig({kDownKey, kPageDownKey, kPageDownKey, kEscKey});
    ASSERT_EQ(rig.run(), 0);
    const Shot& start = rig.shots[0];
    EXPECT_EQ(start.rows[1], row_of(manual_line(0)).substr(0, 79) + " ");
    for (size_t r = 2; r <= 24; ++r) EXPECT_EQ(start.rows[r], row_of(manual_line(static_cast<int>(r) - 1))) << r;

    // Top line 48 with last line 69: lines 48 to 69, then one blank row.
    const Shot& end = rig.shots[3];
    for (size_t r = 2; r <= 23; ++r) EXPECT_EQ(end.rows[r], row_of(manual_line(46 + static_cast<int>(r)))) << r;
    EXPECT_EQ(end.rows[24], std::string(80, ' '));
    EXPECT_EQ(end.rows[25].substr(79), "\xDB");
}

// Slots count from 1, so slot 5 is index 4. It colours the title and status rows, slot 7 the body,
// each from the table for the kind of display.
TEST(Page, AttributesComeFromSlots5And7) {
    tavrin::DocumentBlock t = tavrin::shipped_data.document;
    t.colour_attributes[4] = 0x4E;    // slot 5 edited in the file
    t.colour_attributes[6] = 0x0A;    // slot 7
    t.monochrome_attributes[4] = 0x70;
    t.monochrome_attributes[6] = 0x07;
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "monochrome" : "colour");
        Rig rig({kEscKey}, "/opt/dos/TAVRIN.EXE", t);
        rig.con.set_monochrome(mono);
        uint8_t title = mono ? 0x70 : 0x4E, body = mono ? 0x07 : 0x0A;
        // Checked while the viewer waits for a key, because the end of the run puts the user's
        // screen back over the page.
        rig.before_key = [&](size_t) {
            EXPECT_EQ(rig.con.attr_at(1, 1), title);
            EXPECT_EQ(rig.con.attr_at(79, 1), title);
            EXPECT_EQ(rig.con.attr_at(40, 25), title);
            EXPECT_EQ(rig.con.attr_at(5, 2), body);
            // The block keeps 112 (0x70) whatever slot 5 holds; the colour pass, with 0x4E beside
            // it, tells the two apart.
            EXPECT_EQ(rig.con.attr_at(80, 25), 112);
            EXPECT_EQ(rig.con.char_at(80, 25), 219);
            EXPECT_EQ(rig.con.cursor_x(), 80);
            EXPECT_EQ(rig.con.cursor_y(), 25);
            EXPECT_EQ(rig.con.text_attr, body);
        };
        ASSERT_EQ(rig.run(), 0);
    }
}

TEST(Page, ArrowsScrollOneRowWithoutRedrawing) {
    struct Case {
        const char* name;
        std::vector<Key> keys;   // the last one is watched
        bool redrawn;
        int first_line;          // shown on row 2 afterwards
    };
    const Case cases[] = {
        {"Up on line 1", {kUpKey}, false, 1},
        {"Down at the end", {kEndKey, kDownKey}, false, 47},
        {"Home on line 1", {kHomeKey}, true, 1},
        {"Down from line 1", {kDownKey}, false, 2},
        {"Up from the end", {kEndKey, kUpKey}, false, 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Key> keys = c.keys;
        keys.push_back(kEscKey);
        Rig rig(keys);
        // A mark in a body row survives unless the page is drawn again.
        size_t watched = c.keys.size() - 1;
        rig.before_key = [&](size_t i) {
            // A row is 80 cells of two bytes, the character first: this is row 12, column 71, byte
            // 1900.
            if (i == watched) rig.con.video_buffer()[(12 - 1) * 160 + 70 * 2] = '#';
        };
        ASSERT_EQ(rig.run(), 0);
        const Shot& after = rig.shots.back();
        bool mark = false;
        // A scroll carries the mark one row up or down, so it may be in row 11, 12 or 13.
        for (size_t r = 11; r <= 13; ++r) mark = mark || after.rows[r][70] == '#';
        EXPECT_EQ(!mark, c.redrawn);
        EXPECT_EQ(after.rows[2], row_of(manual_line(c.first_line)));
        EXPECT_EQ(after.rows[24], row_of(manual_line(c.first_line + 22)));
        EXPECT_EQ(after.rows[1], rig.shots[0].rows[1]);
        EXPECT_EQ(after.rows[25].substr(1, 3), rig.shots[watched].rows[25].substr(1, 3));
        EXPECT_EQ(rig.beeps, 0);
    }
}

// Every byte of the document is a glyph on the screen: none moves the
// cursor, ends a row or rings, whether the page is drawn whole, scrolled in
// by an arrow key, or is the title row.
TEST(Page, ControlBytesOfTheDocumentAreGlyphs) {
    std::string controls;
    for (int b = 0; b < 0x20; ++b) controls += static_cast<char>(b);
    // The bytes are appended one by one, as the string starts with a zero byte that would end a C
    // string.
    controls += "\x7F end";
    tavrin::DocumentBlock t = tavrin::shipped_data.document;
    t.lines[0].assign("title\x07\x08\x0D!");
    t.lines[1].assign(controls);
    t.lines[24].assign(controls);
    Rig rig({kDownKey, kEscKey}, "/opt/dos/TAVRIN.EXE", t);
    ASSERT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.beeps, 0);
    const Shot& page = rig.shots[0];
    EXPECT_EQ(page.rows[1].substr(0, 10), "title\x07\x08\x0D! ");
    EXPECT_EQ(page.rows[2], row_of(controls));
    EXPECT_EQ(page.rows[3], row_of(manual_line(2)));
    const Shot& scrolled = rig.shots[1];
    EXPECT_EQ(scrolled.rows[24], row_of(controls));
    EXPECT_EQ(scrolled.rows[23], row_of(manual_line(23)));
}

// The name comes from the program path with its case kept and .TXT added. Only Enter, not x,
// leaves the prompt here.
TEST(Prompt, ShowsTheTextFileAndComesBackAfterOtherKeys) {
    Rig rig({kF1Key, ch('x'), kEnterKey, kEscKey}, "/home/user/bin/tavrin");
    ASSERT_EQ(rig.run(), 0);
    const std::string prompt =
        " tavrin.TXT: F6:Dump Text, F9:Load Text (79 X 276),        F1:Switch, Esc:Exit ";
    EXPECT_EQ(rig.viewer.prompt_line, prompt);
    EXPECT_EQ(rig.shots[1].rows[25].substr(0, 79), prompt);
    EXPECT_EQ(rig.shots[2].rows[25].substr(0, 79), prompt);
    EXPECT_EQ(rig.shots[3].rows[25].substr(0, 79), kStatusAtTop);
    EXPECT_EQ(rig.beeps, 0);
}

TEST(Prompt, LongProgramNamesAreCutToEightAndThePromptTo59) {
    Rig rig({kEscKey}, "C:\\UTILS\\LONGFILENAME.EXE");
    ASSERT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.viewer.text_file_stem, "LONGFILE");
    EXPECT_EQ(rig.viewer.text_file_path, "LONGFILE.TXT");
    // The longer name makes the left part 53 characters instead of 51; the blanks after it shrink
    // from 8 to 6, so F1 still starts at offset 59.
    EXPECT_EQ(rig.viewer.prompt_line.size(), 79u);
    EXPECT_EQ(rig.viewer.prompt_line.substr(59), "F1:Switch, Esc:Exit ");
}

// Esc and Ctrl-C, in the loop, at the prompt and at a message, give the
// user's screen and cursor back; Ctrl-C ends with 0 at once.
TEST(Exit, RestoresTheUsersScreen) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"Esc", {kPageDownKey, kEscKey}},
        {"Esc at the prompt", {kF1Key, kEscKey}},
        {"Ctrl-C", {kPageDownKey, kCtrlCKey}},
        {"Ctrl-C at the prompt", {kF1Key, kCtrlCKey}},
        {"Ctrl-C at a message", {kF1Key, kF9Key, kCtrlCKey}},   // no text file: File Not Found waits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A working directory without a text file makes F9 stop at its message, where Ctrl-C is
        // then pressed.
        WorkDir dir;
        Rig rig(c.keys);
        // Each row gets its own text and attribute, so a row restored in the wrong place or colour
        // is noticed.
        for (int y = 1; y <= 25; ++y) {
            rig.con.go_to(1, y);
            rig.con.text_attr = static_cast<uint8_t>(y);
            rig.con.write("user screen row " + std::to_string(y));
        }
        rig.con.go_to(7, 9);
        // 4000 bytes are 25 rows of 160. The copy is needed because the run draws over the buffer.
        std::vector<uint8_t> before(rig.con.video_buffer(), rig.con.video_buffer() + 4000);
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.keys_used(), c.keys.size());
        EXPECT_EQ(std::vector<uint8_t>(rig.con.video_buffer(), rig.con.video_buffer() + 4000), before);
        EXPECT_EQ(rig.con.where_x(), 7);
        EXPECT_EQ(rig.con.where_y(), 9);
    }
}

}  // namespace
