/*
 * Keeps a fixed table of hooks that a signal handler can walk without locks or heap. Registration
 * claims a free slot, fills it and only then marks it ready. The handler runs the ready hooks by
 * falling order number, then restores the signal's default action and raises it again.
 */
#include "core/ending_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace plat {
namespace {

constexpr int kMaxHooks = 16;

enum SlotState : int { kFree, kFilling, kReady };
struct Slot {
    std::atomic<int> state{kFree};
    EndingHook hook = nullptr;
    void* context = nullptr;
    unsigned order = 0;
};
Slot slots[kMaxHooks];
std::atomic<unsigned> next_order{1};
std::atomic<bool> ending{false};

constexpr int kEndingSignals[] = {SIGHUP, SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

void on_ending_signal(int signal) {
    // A second signal while the hooks run must not run them again.
    if (!ending.exchange(true)) run_ending_hooks(signal);
    end_by_signal(signal);
}

}  // namespace

int add_ending_hook(EndingHook hook, void* context) {
    for (int i = 0; i < kMaxHooks; ++i) {
        int expected = kFree;
        // Claiming the slot as kFilling keeps other registrations out while the fields are
        // written, and a handler that interrupts here skips it, since only kReady slots run.
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        slots[i].hook = hook;
        slots[i].context = context;
        slots[i].order = next_order.fetch_add(1);
        slots[i].state.store(kReady);
        return i;
    }
    return -1;
}

void remove_ending_hook(int handle) {
    if (handle >= 0 && handle < kMaxHooks) slots[handle].state.store(kFree);
}

void run_ending_hooks(int signal) {
    // Latest first, as destructors run: what was set up last is undone first.
    unsigned below = ~0u;
    for (;;) {
        int pick = -1;
        unsigned best = 0;
        for (int i = 0; i < kMaxHooks; ++i) {
            if (slots[i].state.load() != kReady) continue;
            const unsigned order = slots[i].order;
            // Each pass picks the highest order still below the last one run: orders 1, 2 and 3
            // run as 3, 2, 1, then no slot qualifies and the loop ends.
            if (order < below && order >= best) {
                best = order;
                pick = i;
            }
        }
        if (pick < 0) return;
        below = best;
        slots[pick].hook(slots[pick].context, signal);
    }
}

void catch_ending_signals() {
    for (int signal : kEndingSignals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = on_ending_signal;
        // Blocks other signals during the handler, so a second ending signal cannot interrupt the
        // hooks on this thread.
        sigfillset(&sa.sa_mask);
        sigaction(signal, &sa, nullptr);
    }
}

void end_by_signal(int signal) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // A signal is blocked while its own handler runs; left so, raise would only make it pending
    // and the process would exit with a plain status.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Only a signal whose default is to be ignored gets here.
    _exit(128 + signal);
}

}  // namespace plat
