// libFuzzer target: any bytes as a gzip'ed image (see container_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/container_inputs.h"

// Each run allocates and frees pages of 128 KiB; a smaller quarantine than
// the default still catches a use after free within a run, and spares most
// of the page faults of cycling through fresh memory.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt::read_gzip(data, size)) __builtin_trap();
    return 0;
}
