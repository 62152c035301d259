#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "core/unique_fd.h"
#include "terminal/term_caps.h"

namespace {

// vt100's cursor motion carries a 5 ms pad, "$<5>", that is no output.
TEST(TermCaps, PaddingNeverBecomesOutput) {
    const plat::UniqueFd fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    std::optional<plat::TermCaps> caps = plat::load_term_caps("vt100", fd.get());
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->cup(3, 2), "\x1b[2;3H");
    EXPECT_EQ(caps->cup(80, 25), "\x1b[25;80H");
    EXPECT_EQ(caps->clear.find('$'), std::string::npos) << caps->clear;
}

}  // namespace
