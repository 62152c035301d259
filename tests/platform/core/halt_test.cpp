/*
 * Checks how a failing program ends: an errno value becomes a DOS error number, a message is built
 * from number, subject and errno, and the flush hooks run before plat::Halt reaches the catcher
 * with the exit code. Hooks are registered program-wide, so each test that adds them also removes
 * them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/halt.h"

TEST(Halt, OsErrorsBecomeDosErrorNumbers) {
    struct Case { int err; int want; };
    // An errno of 0 gives 162, as EIO does, so a failure without a known cause still has a number.
    const Case cases[] = {
        {ENOENT, 2},   {ENOTDIR, 3},   {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},
        {ENFILE, 4},   {EACCES, 5},    {EPERM, 5},        {EISDIR, 5}, {ETXTBSY, 5},
        {ENOSPC, 101}, {EDQUOT, 101},  {EFBIG, 101},      {ENOMEM, 203},
        {EROFS, 150},  // the host's write-protected disk
        {ENOMEDIUM, 152},
        {EBADF, 6},    {EIO, 162},     {0, 162},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::dos_error_from_errno(c.err), c.want) << c.err;
}

TEST(Halt, TheMessageNamesTheSubjectAndTheReasonInPlainWords) {
    // The message carries the running binary's own short name, so the expected text is built from
    // it and not fixed.
    const std::string prog = std::string(program_invocation_short_name) + ": ";
    struct Case { int code; const char* subject; int err; std::string second; };
    // Where errno is set, its text is used whatever the code: code 3 with ENOENT still reads "No
    // such file or directory". With errno 0 the words come from the code, as for 203 and 101.
    const Case cases[] = {
        {101, "ZORVI.SPF", ENOSPC, "ZORVI.SPF: No space left on device"},
        {5, "tavrin.TXT", EACCES, "tavrin.TXT: Permission denied"},
        {203, "", 0, "Out of memory"},
        {101, "", 0, "Disk full"},
        {3, "", ENOENT, "No such file or directory"},
    };
    for (const Case& c : cases) {
        char first[40];
        // The code is padded to three digits, so 5 prints as 005. This line ends in CR LF, the
        // second one in LF alone.
        std::snprintf(first, sizeof first, "Runtime error %03d at 0000:0000.\r\n", c.code);
        EXPECT_EQ(plat::runtime_error_message(c.code, c.subject, c.err), first + prog + c.second + "\n");
    }
}

TEST(Halt, TheMessageGoesToStandardErrorAfterTheFlushHooks) {
    std::string order;
    const int hook = plat::add_flush_hook([&] { order += "hook;"; });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        plat::runtime_error(101, "ZORVI.SPF", ENOSPC);
    } catch (const plat::Halt& h) {
        order += "halt " + std::to_string(h.code);
    }
    // Both captures end before the first expectation, so that a failure report is not swallowed by
    // them.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The hook holds a reference to the local order; left registered, it would be called by a
    // later halt after that string is gone.
    plat::remove_flush_hook(hook);
    EXPECT_EQ(order, "hook;halt 101");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, plat::runtime_error_message(101, "ZORVI.SPF", ENOSPC));
}

// A hook that throws, or halts with a code of its own, is passed over: the
// hooks before and after it run, the halt ends with its own code, and the
// next halt runs the hooks again.
TEST(Halt, AHookThatThrowsDoesNotStopTheOthersNorChangeTheCode) {
    std::string order;
    // A braced list is evaluated from left to right, so the hooks are registered as written. They
    // run latest first, which puts the two failing ones between the two that record.
    const int hooks[] = {
        plat::add_flush_hook([&] { order += "first registered;"; }),
        plat::add_flush_hook([] { throw std::runtime_error("a hook that fails"); }),
        plat::add_flush_hook([] { plat::halt(99); }),
        plat::add_flush_hook([&] { order += "last registered;"; }),
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        order.clear();
        testing::internal::CaptureStderr();
        // Stays -1 if nothing is thrown and becomes -2 if something other than Halt gets out; 99
        // would mean a hook's own halt had replaced the code.
        int code = -1;
        try {
            plat::runtime_error(101, "ZORVI.SPF", ENOSPC);
        } catch (const plat::Halt& h) {
            code = h.code;
        } catch (...) {
            code = -2;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 101);
        EXPECT_EQ(order, "last registered;first registered;");
        EXPECT_EQ(err, plat::runtime_error_message(101, "ZORVI.SPF", ENOSPC));
    }
    order.clear();
    try {
        // A plain halt, without a runtime error, runs the same hooks under the same rules.
        plat::halt(255);
    } catch (const plat::Halt& h) {
        EXPECT_EQ(h.code, 255);
    }
    EXPECT_EQ(order, "last registered;first registered;");
    for (int hook : hooks) plat::remove_flush_hook(hook);
}
