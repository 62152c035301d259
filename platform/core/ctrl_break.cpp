/*
 * Turns SIGINT into a flag that stays set until clear_break, so several presses before a poll
 * count as one.
 */
#include "core/ctrl_break.h"

#include <csignal>

namespace plat {
namespace {
volatile std::sig_atomic_t g_break = 0;
extern "C" void on_sigint(int) { g_break = 1; }
}  // namespace

void install_break_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    // Interrupted calls such as read resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

bool break_pending() { return g_break != 0; }
void clear_break() { g_break = 0; }
void raise_break_for_test() { g_break = 1; }

}  // namespace plat
