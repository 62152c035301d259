// One entry's text in the report: name, size or <dir>, date.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "mapper/body.h"
#include "mapper/text.h"
#include "platform/clock.h"

namespace {
TEST(Body, EntryTextShowsNameSizeOrDirectoryAndDate) {
    struct Case {
        const char* name;
        uint8_t attr;
        int64_t size;
        plat::DATETIME when;
        const char* want;
    };
    const Case cases[] = {
        {"README.TXT", plat::ARCHIVE, 0, {1980, 1, 1, 0, 0, 0}, "README.TXT         0 01-01-80"},
        {"DOS", plat::DIRECTORY, 4096, {1999, 12, 31, 23, 59, 58}, "DOS            <dir> 12-31-99"},
        {"BIG.IMG", plat::ARCHIVE, 99999999, {2000, 2, 29, 0, 0, 0}, "BIG.IMG     99999999 02-29-00"},
        // A size wider than its field pushes the date along.
        {"HUGE.IMG", plat::ARCHIVE, 123456789012, {2107, 12, 31, 0, 0, 0}, "HUGE.IMG    123456789012 12-31-07"},
    };
    for (const Case& c : cases) {
        plat::Console con;
        plat::Dos dos{plat::DriveTable(), plat::Clock::fixed(0)};
        zorvi::MapperState st{con, dos};
        zorvi::ENTRYREC e{};
        std::string padded = zorvi::PADRT(c.name, 12);
        std::memcpy(e.ENTNAME, padded.data(), sizeof e.ENTNAME);
        e.ENTATTR = c.attr;
        e.ENTSIZE = c.size;
        e.ENTTIME = plat::pack_stamp(c.when);
        st.FILELIST.add(e);
        EXPECT_EQ(zorvi::ENTRYTEXT(st, 1), c.want) << c.name;
    }
}
}  // namespace
