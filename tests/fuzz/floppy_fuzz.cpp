// libFuzzer target: any bytes as a floppy container (see container_inputs.h).
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/container_inputs.h"

namespace {

// The floppy containers are read in a child process, which may crash on
// hostile input by design; the parent turns that into a refusal. A crash
// report in the child must not be saved as this fuzzer's own crash.
void leave_quietly() { ::_exit(70); }
void in_child() { __sanitizer_set_death_callback(leave_quietly); }
const int registered = ::pthread_atfork(nullptr, nullptr, in_child);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)registered;
    if (zt::read_floppy(data, size)) __builtin_trap();
    return 0;
}
