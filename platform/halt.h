// Ending the program: the run-time error stop and the plain exit.
//
// A halt unwinds to main() as a Halt exception carrying the exit code, so the
// same logic can run many times in one test process. Before the message of a
// run-time error is written, every registered flush hook runs, so report text
// already handed over is never reordered or lost.
#pragma once

#include <functional>
#include <string>

namespace plat {

struct Halt {
    int code;
};

// DOS error numbers the programs can end with.
enum DosError : int {
    ERR_FILE_NOT_FOUND = 2,
    ERR_PATH_NOT_FOUND = 3,
    ERR_NO_HANDLE = 4,
    ERR_ACCESS_DENIED = 5,
    ERR_DISK_FULL = 101,
    ERR_WRITE_PROTECTED = 150,   // hardware errors: 150 plus the device's code
    ERR_NOT_READY = 152,
    ERR_HARDWARE = 162,
    ERR_STACK_OVERFLOW = 202,
    ERR_HEAP_OVERFLOW = 203,
};

// The one place an OS error (errno) becomes the program's error number.
int dos_error_from_errno(int err);
// The same for a failed create: a missing directory is "path not found".
int dos_error_for_create(int err);

// Hooks run, in order of registration, before a halt writes anything.
// Returns a handle for remove_flush_hook.
int add_flush_hook(std::function<void()> hook);
void remove_flush_hook(int handle);

// Runs the flush hooks, then throws Halt{code}.
[[noreturn]] void halt(int code);

// "Runtime error NNN at SSSS:OOOO." CR LF to standard output, then halt(code).
[[noreturn]] void runtime_error(int code);

// runtime_error(dos_error_from_errno(err)).
[[noreturn]] void runtime_error_errno(int err);

}  // namespace plat
