// Draws a screen through the console and the terminal display the way the
// mapper does (boxes, colours, a fast counter, a closing line), for the
// end-to-end tests. "report" also writes a line to standard output;
// "error" ends with a run-time error instead of a normal exit.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "core/halt.h"
#include "terminal/tty_display.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    plat::Console con;
    std::unique_ptr<plat::Display> display = plat::open_tty_display();
    if (display) con.attach(display.get());
    try {
        con.text_attr = 7;
        con.clear_screen();
        con.text_attr = 27;
        con.writeln("\xC9" + std::string(76, '\xCD') + "\xBB");
        con.writeln("\xBA  Console demo" + std::string(62, ' ') + "\xBA");
        con.writeln("\xC8" + std::string(76, '\xCD') + "\xBC");
        con.text_attr = 7;
        con.writeln();
        con.text_attr = 10;
        con.writeln("Options:  \xAE shades \xB0\xB1\xB2\xDB \xAF");
        con.text_attr = 15;
        con.writeln();
        con.write("Counting                 :  ");
        const int x = con.where_x(), y = con.where_y();
        for (int i = 0; i <= 30000; ++i) {
            con.go_to(x, y);
            con.write(std::to_string(i));
        }
        con.writeln();
        con.writeln();
        const std::pair<uint8_t, const char*> samples[] = {
            {0x70, "black on grey"}, {0x1E, "yellow on blue"}, {0x0C, "light red"}, {0x4F, "white on red"}};
        for (const auto& [attr, text] : samples) {
            con.text_attr = attr;
            con.write(text);
            con.text_attr = 7;
            con.write(" ");
        }
        con.text_attr = 10;
        con.writeln();
        con.writeln();
        con.writeln("** Completed");
        if (mode == "report") std::fputs("report line\r\n", stdout);
        if (mode == "error") plat::runtime_error(plat::kDiskFull);
    } catch (const plat::Halt& h) {
        return h.code;
    }
    return 0;
}
