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

}  // namespace plat
