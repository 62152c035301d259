// Ending the program: the run-time error stop and the plain exit.
//
// A halt unwinds to main() as a Halt exception carrying the exit code, so the
// same logic can run many times in one test process. Before the message of a
// run-time error is written, every registered flush hook runs, so report text
// already handed over is never reordered or lost and a full-screen terminal
// is given back before the message reaches it.
//
// The message goes to standard error, never into a report on standard
// output: the DOS-style line, then one line in plain words led by the
// program's name, e.g.
//     Runtime error 101 at 0000:0000.
//     <program>: REPORT.TXT: No space left on device
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plat {

struct Halt {
    int code;
};

// DOS error numbers the programs can end with.
enum DosError : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kNoHandle = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kDiskFull = 101,
    kWriteProtected = 150,   // hardware errors: 150 plus the device's code
    kNotReady = 152,
    kHardwareError = 162,
    kHeapOverflow = 203,
};

// The one place an OS error (errno) becomes the program's error number.
int dos_error_from_errno(int err);
// The same for a failed create: a missing directory is "path not found".
int dos_error_for_create(int err);

// Hooks run before a halt writes anything, the latest registered first (as
// destructors do), so what was set up later is finished first. A hook that
// throws (or halts) is passed over; the others still run and the halt keeps
// its code. Returns a handle for remove_flush_hook.
int add_flush_hook(std::function<void()> hook);
void remove_flush_hook(int handle);

// Runs the flush hooks, then throws Halt{code}.
[[noreturn]] void halt(int code);

// The plain-words reason for an error number without an OS error behind it.
const char* dos_error_words(int code);

// The two lines of a run-time error: "Runtime error NNN at 0000:0000." with
// CR LF as it always ended, then "<program>: <subject>: <reason>" and LF. `subject`
// names the file or drive (may be empty); the reason is the system's text
// for `err`, or dos_error_words(code) when err is 0.
std::string runtime_error_message(int code, std::string_view subject, int err);

// Runs the flush hooks, writes runtime_error_message to standard error, then
// throws Halt{code}.
[[noreturn]] void runtime_error(int code, std::string_view subject = {}, int err = 0);

// runtime_error(dos_error_from_errno(err), subject, err).
[[noreturn]] void runtime_error_errno(int err, std::string_view subject = {});

}  // namespace plat
