/*
 * Checks the table that turns host errno values into DOS error numbers; several values share one
 * number, and 0, which is no error at all, gives 162 like EIO.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/halt.h"

TEST(Halt, OsErrorsBecomeDosErrorNumbers) {
    struct Case { int err; int want; };
    const Case cases[] = {
        {ENOENT, 2},   {ENOTDIR, 3},   {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},
        {ENFILE, 4},   {EACCES, 5},    {EPERM, 5},        {EISDIR, 5}, {ETXTBSY, 5},
        {ENOSPC, 101}, {EDQUOT, 101},  {EFBIG, 101},      {ENOMEM, 203},
        {EROFS, 150},  // the host's write-protected disk
        {ENOMEDIUM, 152},
        {EIO, 162},    {EBADF, 162},   {0, 162},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::dos_error_from_errno(c.err), c.want) << c.err;
}
