// Writing a whole buffer to a file descriptor; reading a symbolic link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Writes all of [p, p + n), retrying interrupted calls. Returns 0, or the
// errno of the failure; a write that takes nothing counts as a full disk
// (ENOSPC).
int write_fully(int fd, const void* p, size_t n);

// write_fully, ending the program through the run-time error stop when the
// write fails; `subject` names the file in the message.
void write_fully_or_stop(int fd, const void* p, size_t n, std::string_view subject = {});

// Opens /dev/null on each of standard input, output and error that is
// closed, so that nothing opened later lands on descriptors 0-2. Call first
// thing in main. Returns a bit (1 << fd) for each one that was closed.
unsigned reopen_closed_standard_fds();

// The whole target of symbolic link `path`, however long; empty when `path`
// is no link or cannot be read. `first_guess` is the buffer tried first; it
// doubles until the target fits.
std::string read_link(const std::string& path, size_t first_guess = 256);

}  // namespace plat
