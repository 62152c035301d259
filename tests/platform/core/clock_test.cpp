#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "core/clock.h"

using namespace plat;

namespace {
auto fields(const DateTime& d) { return std::make_tuple(d.year, d.month, d.day, d.hour, d.minute, d.second); }

void utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}
}  // namespace

TEST(Clock, SourceDateEpochFixesTheClock) {
    utc();
    struct Case { const char* value; DateTime want; };
    const Case cases[] = {
        {"0", {1970, 1, 1, 0, 0, 0}},
        {"1700000000", {2023, 11, 14, 22, 13, 20}},
        {"253402300799", {9999, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) {
        setenv("SOURCE_DATE_EPOCH", c.value, 1);
        std::string error;
        Clock clock = Clock::from_environment(error);
        EXPECT_EQ(error, "") << c.value;
        EXPECT_EQ(fields(clock.now()), fields(c.want)) << c.value;
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(Clock, MalformedSourceDateEpochIsAnError) {
    utc();
    for (const char* value : {"", "abc", "12x", " 12", "12 ", "-5", "+5", "1e9", "0x10",
                              "99999999999999999999", "253402300800", "9223372036854775807"}) {
        setenv("SOURCE_DATE_EPOCH", value, 1);
        std::string error;
        Clock::from_environment(error);
        EXPECT_NE(error.find("SOURCE_DATE_EPOCH"), std::string::npos) << '"' << value << '"';
        EXPECT_NE(error.find(std::string("\"") + value + "\""), std::string::npos) << error;
    }
    unsetenv("SOURCE_DATE_EPOCH");
    std::string error;
    Clock::from_environment(error);
    EXPECT_EQ(error, "");
}

TEST(Clock, StampsAreClampedToTheRangeTheyCanHold) {
    utc();
    const DateTime first{1980, 1, 1, 0, 0, 0}, last{2107, 12, 31, 23, 59, 58};
    struct Case { time_t t; DateTime want; };
    const Case cases[] = {
        {0, first},
        {-100000000000000000, first},
        {315532799, first},                                // 1979-12-31 23:59:59
        {315532801, first},                                // seconds are halved
        {981173107, {2001, 2, 3, 4, 5, 6}},
        {4354819199, last},                                // 2107-12-31 23:59:59
        {4354819200, last},
        {100000000000000000, last},                        // too far for localtime
    };
    for (const Case& c : cases) EXPECT_EQ(fields(unpack_stamp(pack_stamp(c.t))), fields(c.want)) << c.t;
}

TEST(Clock, PackedStampBitLayout) {
    // year-1980 (7 bits), month (4), day (5), hour (5), minute (6), seconds/2 (5)
    const uint32_t stamp = (21u << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 3u;
    EXPECT_EQ(pack_stamp(DateTime{2001, 2, 3, 4, 5, 6}), stamp);
    EXPECT_EQ(fields(unpack_stamp(stamp)), fields(DateTime{2001, 2, 3, 4, 5, 6}));
}

// The packer must give what pack_stamp gives, one time after another in the
// same hour included, through offset changes, half-hour shifts, offsets of
// odd seconds and the clamped ends.
TEST(Clock, PackerMatchesPackStampAcrossZoneChanges) {
    struct Case { const char* zone; time_t around; };
    const Case cases[] = {
        {"UTC", 981173107},
        {"Europe/Berlin", 1711846800},        // 2024-03-31 01:00 UTC, clocks go forward
        {"Europe/Berlin", 1729990800},        // 2024-10-27 01:00 UTC, clocks go back
        {"America/New_York", 1710054000},     // 2024-03-10 07:00 UTC
        {"Australia/Lord_Howe", 1712412000},  // half an hour back
        {"Asia/Kolkata", 946684800},          // +05:30 across a new year
        {"America/St_Johns", 1710048600},     // 05:30 UTC, within a UTC hour
        {"Europe/Amsterdam", -1029190772},    // 1937, offsets of odd seconds
        {"Europe/Berlin", 315532800},         // the first stamp
        {"Europe/Berlin", 4354819200},        // past the last stamp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        StampPacker ascending, scattered;
        for (time_t d = -7300; d <= 7300; d += 73) {
            const time_t t = c.around + d;
            EXPECT_EQ(ascending.pack(t), pack_stamp(t)) << t;
            // Back and forth between two hours, and twice in a row.
            const time_t u = c.around - d / 2;
            EXPECT_EQ(scattered.pack(u), pack_stamp(u)) << u;
            EXPECT_EQ(scattered.pack(u + 1), pack_stamp(u + 1)) << u + 1;
        }
    }
    utc();
}
