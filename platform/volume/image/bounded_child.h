// Work that trusts hostile input (a format library's reader) run in a child
// process, bounded by what it may take rather than by a clock: the address
// space it may add, the bytes it may write to any file, and its processor
// time. A damaged input that makes the reader allocate or write gigabytes
// hits a bound at once instead of running until a timer fires.
//
// The child never outlives the program: it dies with its parent, a signal
// that ends the program kills it on the way out (core/ending_signals.h), and
// Ctrl-Break (core/ctrl_break.h) ends the wait at once. Core dumps are off in
// the child; a crash there is an answer, not the program's own fault.
//
// Example:
//   ChildBounds bounds;
//   bounds.file_bytes = 64 << 20;
//   switch (run_bounded_child([&] { read_everything(); }, bounds)) {
//       case ChildEnd::finished: ...   // the work returned
//       case ChildEnd::over_memory: ...
//   }
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

struct ChildBounds {
    uint64_t memory = 256u << 20;   // address space beyond what the child starts with
    uint64_t file_bytes = 64u << 20;   // the size any file it writes may reach
    unsigned cpu_seconds = 5;       // processor time
};

enum class ChildEnd {
    finished,      // the work returned
    over_memory,   // it asked for more memory than its bound
    over_files,    // it wrote past its file bound
    over_time,     // it used up its processor time
    crashed,       // any other signal or exit
    interrupted,   // Ctrl-Break, or the terminal's interrupt
    not_started,   // fork failed (errno is set)
};

// Runs `work` in a child process within `bounds` and waits for it.
ChildEnd run_bounded_child(const std::function<void()>& work, const ChildBounds& bounds);

}  // namespace plat
