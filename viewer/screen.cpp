#include "screen.h"

#include <cstring>

#include "core/halt.h"
#include "text.h"

namespace tavrin {
namespace {
constexpr uint8_t kPlainAttribute = 7;         // light grey on black
constexpr uint8_t kMonochromeVideoMode = 7;    // the PC's monochrome text mode
constexpr uint8_t kFullBlock = 219;            // code page 437
constexpr uint8_t kBlackOnLightGrey = 112;
constexpr unsigned kBeepHz = 250;

uint8_t low_byte(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }

// The next key code. Without a keyboard no key can ever come, and the
// program ends with exit code 0.
KeyCode next_key_code(Viewer& viewer) {
    std::optional<uint8_t> code = viewer.console.read_key();
    if (!code) plat::halt(0);
    return *code;
}
}  // namespace

void clear_screen(Viewer& viewer) {
    viewer.console.text_attr = kPlainAttribute;
    viewer.console.clear_screen();
}

void park_cursor(Viewer& viewer, int column, int row) {
    uint8_t* cell = viewer.console.video_buffer() + ((row - 1) * 80 + (column - 1)) * 2;
    cell[0] = kFullBlock;
    cell[1] = kBlackOnLightGrey;
    viewer.console.touched();
    viewer.console.go_to(column, row);
}

void save_user_screen(Viewer& viewer) {
    std::memcpy(viewer.saved_screen, viewer.console.video_buffer(), sizeof viewer.saved_screen);
    viewer.saved_cursor_row = static_cast<int16_t>(viewer.console.where_y());
    viewer.saved_cursor_column = static_cast<int16_t>(viewer.console.where_x());
}

void restore_user_screen(Viewer& viewer) {
    std::memcpy(viewer.console.video_buffer(), viewer.saved_screen, sizeof viewer.saved_screen);
    viewer.console.touched();
    viewer.console.go_to(viewer.saved_cursor_column, viewer.saved_cursor_row);
}

KeyCode wait_for_key(Viewer& viewer) {
    KeyCode key = next_key_code(viewer);
    if (key == 0) key = kExtendedKey + next_key_code(viewer);
    if (key == kCtrlC) {
        restore_user_screen(viewer);
        plat::halt(viewer.ctrl_c_exit_code);
    }
    return key;
}

bool monochrome_display(const Viewer& viewer) { return viewer.console.video_mode() == kMonochromeVideoMode; }

// The tone's length is the terminal's business: waiting here would make
// keys typed meanwhile, Ctrl-C among them, queue behind every beep.
void beep(Viewer& viewer) {
    viewer.console.sound(kBeepHz);
}

void show_title_and_status(Viewer& viewer, std::string_view text) {
    viewer.console.text_attr = low_byte(viewer.attribute_slots[5]);
    viewer.console.go_to(1, 1);
    viewer.console.write_glyphs(pad_right(viewer.line_text(0), 79));
    viewer.console.go_to(1, 25);
    viewer.console.write_glyphs(pad_right(text, 79));
    viewer.console.text_attr = low_byte(viewer.attribute_slots[7]);
    // Messages that do not wait for a key must still reach the terminal.
    if (plat::Display* d = viewer.console.display()) d->flush(viewer.console);
}

void show_message_and_wait(Viewer& viewer, std::string_view message) {
    show_title_and_status(viewer, message);
    viewer.last_key = wait_for_key(viewer);
}

}  // namespace tavrin
