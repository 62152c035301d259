/*
 * Loads a library at run time, binds a function from it by name and calls it, then checks what is
 * reported when the library or the function is missing. It needs zlib installed on the machine.
 */
#include <gtest/gtest.h>

#include "core/shared_library.h"

namespace {
using Crc32 = unsigned long (*)(unsigned long, const unsigned char*, unsigned);

TEST(SharedLibrary, CallsThroughAFunctionFoundAtRunTime) {
    // The second argument is the package that why() names when the library cannot be loaded.
    plat::SharedLibrary z("libz.so.1", "zlib1g");
    ASSERT_TRUE(z.loaded()) << z.why();
    Crc32 crc32 = nullptr;
    ASSERT_TRUE(z.bind(crc32, "crc32")) << z.why();
    const unsigned char check[] = "123456789";
    // The length 9 leaves out the literal's closing NUL.
    EXPECT_EQ(crc32(0, check, 9), 0xCBF43926ul);   // the CRC-32 check value
    EXPECT_EQ(z.why(), "");
}

TEST(SharedLibrary, WhatIsMissingIsToldInWords) {
    plat::SharedLibrary absent("libzz-not-there.so.7", "zz-runtime7");
    EXPECT_FALSE(absent.loaded());
    Crc32 fn = nullptr;
    EXPECT_FALSE(absent.bind(fn, "crc32"));
    EXPECT_EQ(fn, nullptr);
    EXPECT_NE(absent.why().find("libzz-not-there.so.7"), std::string::npos) << absent.why();
    EXPECT_NE(absent.why().find("package zz-runtime7"), std::string::npos) << absent.why();

    plat::SharedLibrary z("libz.so.1", "zlib1g");
    ASSERT_TRUE(z.loaded()) << z.why();
    // The library is there this time, so why() names the function instead; fn must still be null
    // after the failed bind.
    EXPECT_FALSE(z.bind(fn, "no_such_function_in_zlib"));
    EXPECT_EQ(fn, nullptr);
    EXPECT_NE(z.why().find("no_such_function_in_zlib"), std::string::npos) << z.why();
    // The first missing piece stays named.
    EXPECT_FALSE(z.bind(fn, "another_missing_one"));
    EXPECT_EQ(z.why().find("another_missing_one"), std::string::npos) << z.why();
}
}  // namespace
