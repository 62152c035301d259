// Signals that end the process (SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, ...):
// caught so that the program first gives back what it holds (the
// terminal's modes and screen, a file's earlier length) and then ends by
// that same signal, so the parent sees it as the cause (the shell: 128 +
// its number).
//
// Calls:
//   add_ending_hook(fn, context)  registers fn(context, signal); hooks run
//                                 in the handler, the latest first, so they
//                                 must be async-signal-safe (write,
//                                 ftruncate, tcsetattr: no locks, no heap).
//                                 Returns a handle; -1 when the table is full.
//   remove_ending_hook(handle)    the hook runs no more.
//   catch_ending_signals()        once, early in main: every ending signal
//                                 whose disposition is still the default is
//                                 caught. A signal the program (or its
//                                 parent, as nohup does) ignores or handles
//                                 itself is left alone.
//   run_ending_hooks(signal)      the hooks, as the handler runs them (for a
//                                 program's own way of ending by a signal).
//
// Example:
//   plat::catch_ending_signals();
//   int h = plat::add_ending_hook([](void* fd, int) { restore_modes(*static_cast<int*>(fd)); }, &tty_fd);
//   ...
//   plat::remove_ending_hook(h);
#pragma once

namespace plat {

using EndingHook = void (*)(void* context, int signal);

int add_ending_hook(EndingHook hook, void* context);
void remove_ending_hook(int handle);
void catch_ending_signals();
void run_ending_hooks(int signal);

// Ends the process by `signal` with its default action (after the hooks ran).
[[noreturn]] void end_by_signal(int signal);

}  // namespace plat
