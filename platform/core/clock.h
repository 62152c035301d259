// Wall clock and packed DOS time stamps.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace plat {

struct DateTime {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Clock {
public:
    // The system clock, or SOURCE_DATE_EPOCH when that is set. A malformed
    // value leaves `error` set and the clock unusable.
    static Clock from_environment(std::string& error);
    static Clock fixed(time_t t) { Clock c; c.fixed_ = t; return c; }

    DateTime now() const;   // local time
    // The time SOURCE_DATE_EPOCH fixed, if any.
    std::optional<time_t> fixed_time() const { return fixed_; }

private:
    std::optional<time_t> fixed_;
};

// Local time of `t` as a packed stamp, clamped to 1980-01-01 .. 2107-12-31.
uint32_t pack_stamp(time_t t);
uint32_t pack_stamp(const DateTime& dt);
DateTime unpack_stamp(uint32_t stamp);

// pack_stamp(time_t) for many times in a row, as a directory's entries come:
// times within one hour of UTC whose zone offset holds through that hour are
// converted by arithmetic instead of through the C library's locked zone
// rules. The zone in force when it is made is the one it uses.
class StampPacker {
public:
    uint32_t pack(time_t t);

private:
    enum class Hour : uint8_t { unknown, unproven, steady, shifting };
    time_t hour_ = 0;     // t / 3600 rounded down, of the hour below
    long offset_ = 0;     // seconds east of UTC through that hour
    Hour state_ = Hour::unknown;
};

}  // namespace plat
