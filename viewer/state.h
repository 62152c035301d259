// Everything the viewer keeps while it runs, in one object, so that its
// logic can run many times in one process.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "document_block.h"

namespace tavrin {

// A key as wait_for_key returns it: a plain character is its code; an extended
// key is kExtendedKey plus its scan code, so that a Linux user's plain letters
// ("G", "Q", ";") are never taken for Home, PgDn or F1.
using KeyCode = uint16_t;
constexpr KeyCode kExtendedKey = 0x100;

constexpr KeyCode kCtrlC = 3;
constexpr KeyCode kEnter = 13;
constexpr KeyCode kEscape = 27;
constexpr KeyCode kF1 = kExtendedKey + 59;
constexpr KeyCode kF6 = kExtendedKey + 64;
constexpr KeyCode kF9 = kExtendedKey + 67;
constexpr KeyCode kHome = kExtendedKey + 71;
constexpr KeyCode kUpArrow = kExtendedKey + 72;
constexpr KeyCode kPageUp = kExtendedKey + 73;
constexpr KeyCode kEnd = kExtendedKey + 79;
constexpr KeyCode kDownArrow = kExtendedKey + 80;
constexpr KeyCode kPageDown = kExtendedKey + 81;

constexpr int kBodyRows = 23;

struct Viewer {
    // `program_path` is the program file that the self-update rewrites;
    // `start` the block the run begins with (the shipped one in the program).
    Viewer(plat::Console& console, std::string program_path,
           const DocumentBlock& start = shipped_data.document);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    plat::Console& console;
    std::string program_path;

    // The in-memory block: the document, the attribute tables and the
    // offset the self-update starts from.
    DocumentBlock document;

    int16_t attribute_slots[8] = {};   // slots 1..7, from the table for the display

    // Document line `i`; a line index outside the block (an edited last_line)
    // reads as an empty line rather than past the block.
    std::string line_text(int i) const;

    // Viewer loop.
    int16_t top_line = 1;   // the document line on row 2, the first body row
    KeyCode last_key = 0;
    std::string status_line;
    std::string prompt_line;
    bool document_changed = false;   // a text was loaded: written back at the end
    std::string text_file_stem;      // the program file's name: no directory or extension, 8 at most
    std::string text_file_path;

    // The user's screen and cursor, given back at every exit.
    uint8_t saved_screen[plat::Console::kVideoBytes] = {};
    int16_t saved_cursor_row = 1, saved_cursor_column = 1;

    // The exit code of Ctrl-C: 0, but a failed write-back must not end as a
    // success.
    int ctrl_c_exit_code = 0;
    // Text files are UTF-8 (the user's locale), not code page 437 bytes.
    bool utf8_text = false;

    // A message to repeat on the user's own screen once the viewer's screen
    // is gone (the self-update's failure exit).
    std::string exit_note;
};

}  // namespace tavrin
