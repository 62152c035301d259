#include "screen.h"

#include <cstring>

#include "core/halt.h"
#include "text.h"

namespace tavrin {
namespace {
uint8_t low_byte(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }
}  // namespace

void clear_screen(Viewer& viewer) {
    viewer.console.TEXTATTR = 7;
    viewer.console.WINDOW(1, 1, 80, 25);
    viewer.console.CLRSCR();
}

void park_cursor(Viewer& viewer, int column, int row) {
    uint8_t* cell = viewer.console.video_buffer() + ((row - 1) * 80 + (column - 1)) * 2;
    cell[0] = 219;   // full block, black on light grey
    cell[1] = 112;
    viewer.console.touched();
    viewer.console.GOTOXY(column, row);
}

void save_user_screen(Viewer& viewer) {
    std::memcpy(viewer.saved_screen, viewer.console.video_buffer(), sizeof viewer.saved_screen);
    viewer.saved_cursor_row = static_cast<int16_t>(viewer.console.WHEREY());
    viewer.saved_cursor_column = static_cast<int16_t>(viewer.console.WHEREX());
}

void restore_user_screen(Viewer& viewer) {
    std::memcpy(viewer.console.video_buffer(), viewer.saved_screen, sizeof viewer.saved_screen);
    viewer.console.touched();
    viewer.console.GOTOXY(viewer.saved_cursor_column, viewer.saved_cursor_row);
}

KeyCode wait_for_key(Viewer& viewer) {
    while (!viewer.console.KEYPRESSED()) {
    }
    KeyCode key = viewer.console.READKEY();
    if (key == 0) key = kExtendedKey + viewer.console.READKEY();
    if (key == kCtrlC) {
        restore_user_screen(viewer);
        plat::halt(viewer.ctrl_c_exit_code);
    }
    return key;
}

bool monochrome_display(const Viewer& viewer) { return viewer.console.video_mode() == 7; }

// The tone's length is the terminal's business: waiting here would make
// keys typed meanwhile, Ctrl-C among them, queue behind every beep.
void beep(Viewer& viewer) {
    viewer.console.SOUND(250);
    viewer.console.NOSOUND();
}

void show_title_and_status(Viewer& viewer, std::string_view text) {
    viewer.console.TEXTATTR = low_byte(viewer.attribute_slots[5]);
    viewer.console.GOTOXY(1, 1);
    viewer.console.write_glyphs(pad_right(viewer.line_text(0), 79));
    viewer.console.GOTOXY(1, 25);
    viewer.console.write_glyphs(pad_right(text, 79));
    viewer.console.TEXTATTR = low_byte(viewer.attribute_slots[7]);
    // Messages that do not wait for a key must still reach the terminal.
    if (plat::Display* d = viewer.console.display()) d->flush(viewer.console);
}

void show_message_and_wait(Viewer& viewer, std::string_view message) {
    show_title_and_status(viewer, message);
    viewer.last_key = wait_for_key(viewer);
}

}  // namespace tavrin
