/*
 * Builds the notes as strings and leaves printing to the caller. Both functions cut the typed word
 * with first_character, so a multi-byte character is named whole, and quote it through shown,
 * which rewrites bytes below 0x20 and DEL. An empty result means that no note is due.
 */
#include "notes.h"

#include <algorithm>
#include <vector>

namespace zorvi {
namespace {
const char kSwitchLetters[] = "HSXF68";
const char kMappingHint[] = "=<directory or image>";

// The first character of `s` as typed: a whole UTF-8 sequence when it is
// one, so the line stays readable; a stray byte as it is.
std::string_view first_character(std::string_view s) {
    // Needs a non-empty view. Continuation bytes and 0xC0 or 0xC1 begin no sequence and count as
    // one byte, as does a lead byte whose sequence is cut short or broken.
    const unsigned char lead = static_cast<unsigned char>(s[0]);
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (n > s.size()) return s.substr(0, 1);
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return s.substr(0, 1);
    return s.substr(0, n);
}
// A control character as ^A, so the note never acts on the terminal.
std::string shown(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out += '^';
            // Flipping bit 0x40 turns 0x1B into [ and 0x7F into ?, shown as ^[ and ^?.
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += c;
        }
    }
    return out;
}
}  // namespace

std::string unknown_switch_note(std::string_view word) {
    std::vector<std::string_view> unknown;
    for (size_t i = 0; i < word.size();) {
        const std::string_view ch = first_character(word.substr(i));
        i += ch.size();
        const bool is_switch = ch.size() == 1 && std::string_view(kSwitchLetters).find(ch[0]) != std::string_view::npos;
        if (ch == "/" || is_switch) continue;
        // Repeats are dropped and the typed order is kept: /SQZQ is reported as "Q Z are no
        // switches".
        if (std::find(unknown.begin(), unknown.end(), ch) == unknown.end()) unknown.push_back(ch);
    }
    if (unknown.empty()) return {};
    std::string note = "zorvi: ";
    note += shown(word);
    note += ": ";
    for (size_t i = 0; i < unknown.size(); ++i) {
        if (i > 0) note += ' ';
        note += shown(unknown[i]);
    }
    note += unknown.size() == 1 ? " is no switch" : " are no switches";
    note += "; the switches are /H /S /X /F /6 /8";
    return note;
}

std::string missing_drive_note(std::string_view drivespec, bool letter_mapped) {
    if (drivespec.empty() || letter_mapped) return {};
    const char first = drivespec[0];
    std::string note = "zorvi: drive ";
    note += shown(first_character(drivespec));
    note += ": does not exist";
    // Only a letter A to Z can be mapped, so just this case names the exact variable to set, such
    // as DOSDRIVE_Q.
    if (first >= 'A' && first <= 'Z') {
        note += "; set DOSDRIVE_";
        note += first;
        note += kMappingHint;
        note += " to map it";
        return note;
    }
    note += "; drives are the letters A to Z, each set as DOSDRIVE_<letter>";
    note += kMappingHint;
    // A word like -H does not begin with / and so is read as a drive; the hint covers that slip.
    if (first == '-') note += "; switches begin with /, as in /H";
    return note;
}

}  // namespace zorvi
