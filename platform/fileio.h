// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

namespace plat {

// Writes all of [p, p + n), retrying interrupted calls. Returns 0, or the
// errno of the failure; a write that takes nothing counts as a full disk
// (ENOSPC).
int write_fully(int fd, const void* p, size_t n);

// write_fully, ending the program through the run-time error stop when the
// write fails.
void write_fully_or_stop(int fd, const void* p, size_t n);

}  // namespace plat
