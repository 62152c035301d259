// One entry's text in the report: name, size or <dir>, date.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "body.h"
#include "tables.h"
#include "text.h"
#include "core/clock.h"

namespace {
TEST(Body, EntryTextShowsNameSizeOrDirectoryAndDate) {
    struct Case {
        const char* name;
        uint8_t attr;
        int64_t size;
        plat::DateTime when;
        const char* want;
    };
    const Case cases[] = {
        {"README.TXT", plat::kArchive, 0, {1980, 1, 1, 0, 0, 0}, "README.TXT         0 01-01-80"},
        {"DOS", plat::kDirectory, 4096, {1999, 12, 31, 23, 59, 58}, "DOS            <dir> 12-31-99"},
        {"BIG.IMG", plat::kArchive, 99999999, {2000, 2, 29, 0, 0, 0}, "BIG.IMG     99999999 02-29-00"},
        // A size wider than its field pushes the date along.
        {"HUGE.IMG", plat::kArchive, 123456789012, {2107, 12, 31, 0, 0, 0}, "HUGE.IMG    123456789012 12-31-07"},
    };
    for (const Case& c : cases) {
        zorvi::EntryRecord e{};
        std::string padded = zorvi::fit_to_width(c.name, 12);
        std::memcpy(e.padded_name, padded.data(), sizeof e.padded_name);
        e.attributes = c.attr;
        e.size = c.size;
        e.packed_time = plat::pack_stamp(c.when);
        EXPECT_EQ(zorvi::entry_text(e), c.want) << c.name;
    }
}
}  // namespace
