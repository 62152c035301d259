#include "terminal/term_caps.h"

#include <cctype>

#include "core/cp437.h"

// Last: it defines the long capability names as macros.
#include <term.h>

namespace plat {
namespace {

// Padding ("$<5>", "$<2*/>") is a delay for hardware terminals, not output;
// emulators need none, and sending it would show as text.
std::string without_padding(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while (*q && *q != '>' && (std::isdigit(static_cast<unsigned char>(*q)) ||
                                       *q == '.' || *q == '*' || *q == '/'))
                ++q;
            if (*q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

const char* cap(const char* name) {
    char* s = tigetstr(name);
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

std::string str(const char* name) {
    const char* s = cap(name);
    return s ? without_padding(s) : std::string();
}

std::string with_param(const char* format, int value) {
    return without_padding(tiparm(format, value));
}

// Reads all but the cursor moves from ncurses' current terminal.
std::optional<TermCaps> read_caps() {
    const char* cup = cap("cup");
    if (!cup) return std::nullopt;   // cannot place text: nothing sensible to draw

    std::optional<TermCaps> caps(std::in_place);
    TermCaps& c = *caps;
    c.clear = str("clear");
    c.sgr0 = str("sgr0");
    c.bold = str("bold");
    c.bel = str("bel");
    c.civis = str("civis");
    c.cnorm = str("cnorm");
    c.rmam = str("rmam");
    c.smam = str("smam");
    c.wraps_at_margin = tigetflag("am") > 0;
    c.eat_newline = tigetflag("xenl") > 0;

    const int colours = tigetnum("colors");
    const char* setaf = cap("setaf");
    const char* setab = cap("setab");
    const char* setf = cap("setf");
    const char* setb = cap("setb");
    const bool ansi = setaf && setab;
    if (colours >= 8 && (ansi || (setf && setb))) {
        const bool sixteen = colours >= 16;
        c.bold_brightens = !sixteen;
        for (int pc = 0; pc < 16; ++pc) {
            int shown = sixteen ? pc : pc & 7;
            // setf/setb number colours in the PC's own order.
            c.fg[pc] = ansi ? with_param(setaf, pc_to_terminal_colour(shown))
                            : with_param(setf, shown);
        }
        for (int pc = 0; pc < 8; ++pc)
            c.bg[pc] = ansi ? with_param(setab, pc_to_terminal_colour(pc)) : with_param(setb, pc);
    }

    return caps;
}

}  // namespace

void TermCaps::drop_colours() {
    for (std::string& s : fg) s.clear();
    for (std::string& s : bg) s.clear();
    bold.clear();
    bold_brightens = false;
}

std::string_view TermCaps::cup(int x, int y) const {
    int i = (y - 1) * kCols + (x - 1);
    unsigned begin = i == 0 ? 0 : cup_end_[i - 1];
    return std::string_view(cup_text_).substr(begin, cup_end_[i] - begin);
}

std::optional<TermCaps> load_term_caps(const char* term, int fd) {
    if (term == nullptr || *term == '\0') return std::nullopt;
    TERMINAL* previous = cur_term;
    int err = 0;
    if (setupterm(term, fd, &err) != 0) {
        set_curterm(previous);
        return std::nullopt;
    }
    // The terminal that was current (the program's own screen's) comes
    // back however this ends; the description loaded here goes.
    struct Restore {
        TERMINAL* saved;
        TERMINAL* loaded;
        ~Restore() {
            set_curterm(saved);
            if (loaded != saved) del_curterm(loaded);
        }
    } restore{previous, cur_term};
    std::optional<TermCaps> caps = read_caps();
    if (caps) {
        const char* cup = cap("cup");
        for (int y = 1; y <= TermCaps::kRows; ++y)
            for (int x = 1; x <= TermCaps::kCols; ++x) {
                caps->cup_text_ += without_padding(tiparm(cup, y - 1, x - 1));
                caps->cup_end_[(y - 1) * TermCaps::kCols + (x - 1)] =
                    static_cast<unsigned>(caps->cup_text_.size());
            }
    }
    return caps;
}

}  // namespace plat
