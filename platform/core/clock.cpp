#include "core/clock.h"

#include <cerrno>
#include <cstdlib>

namespace plat {
namespace {
// glibc re-reads the zone file on every localtime() when TZ is unset;
// load the zone once and convert with localtime_r.
void load_zone_once() {
    static const bool loaded = (tzset(), true);
    (void)loaded;
}

DateTime from_tm(const struct tm& tm) {
    DateTime dt;
    dt.year = static_cast<uint16_t>(tm.tm_year + 1900);
    dt.month = static_cast<uint16_t>(tm.tm_mon + 1);
    dt.day = static_cast<uint16_t>(tm.tm_mday);
    dt.hour = static_cast<uint16_t>(tm.tm_hour);
    dt.minute = static_cast<uint16_t>(tm.tm_min);
    dt.second = static_cast<uint16_t>(tm.tm_sec);
    return dt;
}
}  // namespace

Clock Clock::from_environment(std::string& error) {
    Clock c;
    const char* s = std::getenv("SOURCE_DATE_EPOCH");
    if (!s) return c;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (*s == '\0' || *end != '\0' || errno != 0 || v < 0 || (s[0] < '0' || s[0] > '9')) {
        error = std::string("SOURCE_DATE_EPOCH is not a whole number of seconds since 1970: \"") + s + "\"";
        return c;
    }
    // A date past 9999 has no four-digit year, and localtime_r cannot
    // convert the largest values at all.
    time_t t = static_cast<time_t>(v);
    struct tm tm {};
    load_zone_once();
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 > 9999) {
        error = std::string("SOURCE_DATE_EPOCH lies beyond the year 9999: \"") + s + "\"";
        return c;
    }
    c.fixed_ = t;
    return c;
}

DateTime Clock::now() const {
    load_zone_once();
    time_t t = fixed_ ? *fixed_ : time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    return from_tm(tm);
}

uint32_t pack_stamp(const DateTime& dt) {
    if (dt.year < 1980) return (1u << 21) | (1u << 16);   // 1980-01-01 00:00:00
    if (dt.year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (static_cast<uint32_t>(dt.year - 1980) << 25) | (static_cast<uint32_t>(dt.month) << 21) |
           (static_cast<uint32_t>(dt.day) << 16) | (static_cast<uint32_t>(dt.hour) << 11) |
           (static_cast<uint32_t>(dt.minute) << 5) | (static_cast<uint32_t>(dt.second) / 2);
}

uint32_t pack_stamp(time_t t) {
    load_zone_once();
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return pack_stamp(DateTime{t < 0 ? uint16_t(1970) : uint16_t(9999), 1, 1, 0, 0, 0});
    if (tm.tm_year + 1900 > 9999) return pack_stamp(DateTime{9999, 1, 1, 0, 0, 0});
    return pack_stamp(from_tm(tm));
}

DateTime unpack_stamp(uint32_t stamp) {
    DateTime dt;
    dt.year = static_cast<uint16_t>(1980 + (stamp >> 25));
    dt.month = static_cast<uint16_t>((stamp >> 21) & 0x0F);
    dt.day = static_cast<uint16_t>((stamp >> 16) & 0x1F);
    dt.hour = static_cast<uint16_t>((stamp >> 11) & 0x1F);
    dt.minute = static_cast<uint16_t>((stamp >> 5) & 0x3F);
    dt.second = static_cast<uint16_t>((stamp & 0x1F) * 2);
    return dt;
}

}  // namespace plat
