/*
 * Checks how Args cuts a command tail into words and hands them out by number, whether it is built
 * from one string or from a program's argv. The words helper collects them all for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/args.h"

using namespace plat;

namespace {
std::vector<std::string> words(const Args& a) {
    std::vector<std::string> w;
    // Words count from 1 up to and including arg_count().
    for (int i = 1; i <= a.arg_count(); ++i) w.push_back(a.arg_word(i));
    return w;
}
}  // namespace

TEST(Args, TheTailSplitsAtEveryByteUpToSpace) {
    using W = std::vector<std::string>;
    struct Case { std::string tail; W want; };
    // The case with a NUL byte passes its length, since a plain literal would end at the NUL and
    // lose the b.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {" /S  C: ", {"/S", "C:"}},
        {"a\tb\nc\rd\x0c" "e", {"a", "b", "c", "d", "e"}},
        {std::string("a\0b", 3), {"a", "b"}},
        {"a\x01" "b\x1f" "c", {"a", "b", "c"}},
        {"x\x21y", {"x!y"}},                              // 0x21 is no separator
        {"\x7f\x80\xff \xb0", {"\x7f\x80\xff", "\xb0"}},   // nor are bytes above 0x7E
    };
    for (const Case& c : cases) {
        Args a(c.tail);
        EXPECT_EQ(words(a), c.want) << '"' << c.tail << '"';
        // Number 0 and the number past the last word give an empty string.
        EXPECT_EQ(a.arg_word(0), "");
        EXPECT_EQ(a.arg_word(a.arg_count() + 1), "");
    }
}

TEST(Args, ProgramArgumentsJoinIntoOneTail) {
    char prog[] = "zorvi", w1[] = "/s c:", w2[] = "\tx";
    char* argv[] = {prog, w1, w2, nullptr};
    // Arguments are split again after joining: "/s c:" and "\tx" are two arguments but three
    // words, and the program name is none of them.
    Args a(3, argv);
    EXPECT_EQ(words(a), (std::vector<std::string>{"/s", "c:", "x"}));
}
