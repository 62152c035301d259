#include "json_text.h"

#include <algorithm>

#include "core/clock.h"
#include "core/cp437.h"

namespace zorvi {
namespace {
// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it
// does not start with one (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short).
size_t utf8_sequence(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    size_t n;
    char32_t c, min;
    if (b0 < 0x80) return 1;
    if ((b0 & 0xE0) == 0xC0) { n = 2; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { n = 3; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { n = 4; c = b0 & 0x07; min = 0x10000; }
    else return 0;
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
    return n;
}

void append_escape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
    out += '"';
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            append_escape(out, b);
            ++i;
        } else if (const size_t n = utf8_sequence(bytes.substr(i)); n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            append_escape(out, b);
            ++i;
        }
    }
    out += '"';
}

std::string dos_name_utf8(std::string_view name) {
    std::string out;
    for (char c : name) plat::append_cp437_utf8(out, static_cast<uint8_t>(c));
    return out;
}

int64_t stamp_seconds(uint32_t stamp) {
    const plat::DateTime t = plat::unpack_stamp(stamp);
    const unsigned month = std::clamp<unsigned>(t.month, 1, 12);
    const unsigned day = std::max<unsigned>(t.day, 1);
    return days_from_civil(t.year, month, day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace zorvi
