/*
 * Turns raw bytes, code page 437 names and packed DOS stamps into text and numbers fit for JSON.
 * append_json_string only adds to the end of its output, so one object can be built up over
 * several calls.
 */
#include "json_text.h"

#include <algorithm>

#include "core/clock.h"
#include "core/cp437.h"
#include "core/utf8.h"

namespace zorvi {
namespace {
void append_escape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day comes last and January and February belong to
    // the year before. For 1980-01-01, y becomes 1979, era 4, yoe 379, doy 306 and doe 138732,
    // which gives day 3652.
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
            // Control characters and DEL are valid UTF-8 too, so this test must come before the
            // one that passes sequences unchanged.
            append_escape(out, b);
            ++i;
        } else if (const size_t n = plat::utf8_sequence(bytes.substr(i)); n > 0) {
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
    // Left at 0, the month would be counted as December of the year before.
    const unsigned month = std::clamp<unsigned>(t.month, 1, 12);
    const unsigned day = std::max<unsigned>(t.day, 1);
    return days_from_civil(t.year, month, day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace zorvi
