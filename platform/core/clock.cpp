#include "core/clock.h"

#include <algorithm>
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

namespace {
time_t floor_div(time_t a, time_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Year, month and day of a count of days since 1970-01-01 (proleptic
// Gregorian), by eras of 400 years.
DateTime civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    DateTime dt;
    // Beyond what a stamp holds the year is clamped anyway.
    dt.year = static_cast<uint16_t>(std::clamp<int64_t>(y, 0, 9999));
    dt.month = static_cast<uint16_t>(m);
    dt.day = static_cast<uint16_t>(d);
    return dt;
}

bool offset_at(time_t t, long& offset) {
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return false;
    offset = tm.tm_gmtoff;
    return true;
}
}  // namespace

uint32_t StampPacker::pack(time_t t) {
    const time_t hour = floor_div(t, 3600);
    if (state_ == Hour::unknown || hour != hour_) {
        // A first time in this hour: converted the usual way, its offset
        // remembered until a second time in the hour asks for proof.
        load_zone_once();
        struct tm tm {};
        if (!localtime_r(&t, &tm)) {
            state_ = Hour::unknown;
            return pack_stamp(t);
        }
        hour_ = hour;
        offset_ = tm.tm_gmtoff;
        state_ = Hour::unproven;
        if (tm.tm_year + 1900 > 9999) return pack_stamp(DateTime{9999, 1, 1, 0, 0, 0});
        return pack_stamp(from_tm(tm));
    }
    if (state_ == Hour::unproven) {
        // The offset at both ends of the hour is the one met: no zone has
        // changed its offset twice within an hour.
        long first = 0, last = 0;
        const bool steady = offset_at(hour * 3600, first) && offset_at(hour * 3600 + 3599, last) &&
                            first == offset_ && last == offset_;
        state_ = steady ? Hour::steady : Hour::shifting;
    }
    if (state_ == Hour::shifting) return pack_stamp(t);
    const time_t local = t + offset_;
    const time_t days = floor_div(local, 86400);
    const time_t second_of_day = local - days * 86400;
    DateTime dt = civil_from_days(days);
    dt.hour = static_cast<uint16_t>(second_of_day / 3600);
    dt.minute = static_cast<uint16_t>(second_of_day / 60 % 60);
    dt.second = static_cast<uint16_t>(second_of_day % 60);
    return pack_stamp(dt);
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
