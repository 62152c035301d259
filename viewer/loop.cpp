/*
 * Pages through the document, 23 lines at a time, until Esc. After start_up, each pass of
 * run_viewer draws if needed, waits for a key and lets it move top_line, which is then clamped
 * before the next draw. The passes are linked through top_line and last_key in the Viewer; the F1
 * prompt changes last_key too, so an Esc there also ends the loop.
 */
#include "loop.h"

#include "core/program_path.h"
#include "screen.h"
#include "text.h"
#include "textfile.h"
#include "update.h"

namespace tavrin {
namespace {

// clear_screen resets text_attr, so slot 7 is set again after it. Starting on row 2, 23 writeln
// calls end on row 25, so nothing scrolls.
void draw_page(Viewer& viewer) {
    clear_screen(viewer);
    viewer.console.go_to(1, 2);
    viewer.console.text_attr = static_cast<uint8_t>(viewer.attribute_slots[7] & 0xFF);
    for (int k = viewer.top_line; k <= viewer.top_line + kBodyRows - 1; ++k) {
        if (k <= viewer.document.last_line) {
            viewer.console.write_glyphs(viewer.line_text(k));
            viewer.console.writeln();
        }
    }
    show_title_and_status(viewer, viewer.status_line);
}

// Rows 2 to 24 move by one; the title row stays and the status row, pushed
// off by the first step, comes back to row 25 with the second.
void scroll_up(Viewer& viewer) {
    if (viewer.top_line <= 1) return;
    viewer.console.go_to(1, 24);
    viewer.console.delete_line();
    viewer.console.go_to(1, 2);
    viewer.console.insert_line();
    --viewer.top_line;
    viewer.console.go_to(1, 2);
    viewer.console.write_glyphs(viewer.line_text(viewer.top_line));
}

void scroll_down(Viewer& viewer) {
    if (viewer.top_line + kBodyRows - 1 >= viewer.document.last_line) return;
    viewer.console.go_to(1, 2);
    viewer.console.delete_line();
    viewer.console.go_to(1, 24);
    viewer.console.insert_line();
    ++viewer.top_line;
    viewer.console.go_to(1, 24);
    viewer.console.write_glyphs(viewer.line_text(viewer.top_line + kBodyRows - 1));
}

// A dump or load that shows a message leaves the answering key in last_key, and the tests that
// follow act on that key.
void run_text_file_prompt(Viewer& viewer) {
    do {
        show_message_and_wait(viewer, viewer.prompt_line);
        if (viewer.last_key == kF6) dump_text(viewer);
        if (viewer.last_key == kF9) load_text(viewer);
    } while (viewer.last_key != kF6 && viewer.last_key != kF9 && viewer.last_key != kF1 &&
             viewer.last_key != kEscape && viewer.last_key != kEnter);
    if (viewer.last_key == kF9) viewer.top_line = 1;
}

// The top line of the last page: the end of the document on row 24.
int16_t last_page_top(const Viewer& viewer) {
    return static_cast<int16_t>(viewer.document.last_line - (kBodyRows - 1));
}

void clamp_top_line_and_pick_status(Viewer& viewer) {
    viewer.status_line = kStatusInMiddle;
    if (viewer.top_line < 1) viewer.top_line = 1;
    if (viewer.top_line > viewer.document.last_line) viewer.top_line = last_page_top(viewer);
    if (viewer.top_line == 1) viewer.status_line = kStatusAtTop;
    if (viewer.top_line == last_page_top(viewer)) viewer.status_line = kStatusAtEnd;
}

}  // namespace

void start_up(Viewer& viewer) {
    const Le16* table = monochrome_display(viewer) ? viewer.document.monochrome_attributes
                                                   : viewer.document.colour_attributes;
    for (int slot = 1; slot <= 7; ++slot) viewer.attribute_slots[slot] = table[slot - 1];
    // Must come before the first drawing, or the exit would give back the viewer's own screen.
    save_user_screen(viewer);
    viewer.console.text_attr = static_cast<uint8_t>(viewer.attribute_slots[7] & 0xFF);
    show_title_and_status(viewer, "");
    std::string dir, ext;
    plat::split_path(viewer.program_path, dir, viewer.text_file_stem, ext);
    viewer.text_file_path = (viewer.text_file_stem + ".TXT").substr(0, 79);
    viewer.prompt_line =
        pad_right(" " + viewer.text_file_path + ": F6:Dump Text, F9:Load Text (79 X 276),", 59) +
        "F1:Switch, Esc:Exit ";
    viewer.top_line = 1;
    // Any key but an arrow makes the first pass draw the page.
    viewer.last_key = kHome;
    viewer.status_line = kStatusAtTop;
    viewer.document_changed = false;
}

int run_viewer(Viewer& viewer) {
    start_up(viewer);
    do {
        // The arrow routines have already moved the rows and written the one new line.
        if (viewer.last_key != kUpArrow && viewer.last_key != kDownArrow) draw_page(viewer);
        park_cursor(viewer, 80, 25);
        viewer.last_key = wait_for_key(viewer);
        switch (viewer.last_key) {
        // May leave the document, as from 5 to -18; the clamp after the switch brings it back to
        // 1.
        case kPageUp: viewer.top_line = static_cast<int16_t>(viewer.top_line - kBodyRows); break;
        case kPageDown: viewer.top_line = static_cast<int16_t>(viewer.top_line + kBodyRows); break;
        case kHome: viewer.top_line = 1; break;
        case kEnd: viewer.top_line = last_page_top(viewer); break;
        case kUpArrow: scroll_up(viewer); break;
        case kDownArrow: scroll_down(viewer); break;
        case kF1: run_text_file_prompt(viewer); break;
        case kEscape: break;
        default: beep(viewer); break;
        }
        clamp_top_line_and_pick_status(viewer);
    } while (viewer.last_key != kEscape);
    // Reached through Esc only; Ctrl-C halts inside wait_for_key and skips the write.
    if (viewer.document_changed) write_document_into_program(viewer);
    restore_user_screen(viewer);
    return 0;
}

}  // namespace tavrin
