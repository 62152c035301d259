// libFuzzer target: any bytes as a compact CD-ROM image under the ISO 9660 reader (see container_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/container_inputs.h"

// Each run allocates and frees read buffers of 64 KiB; a smaller quarantine
// than the default still catches a use after free within a run, and spares
// the page faults of cycling through fresh memory, most of the time otherwise.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt::walk_iso(data, size)) __builtin_trap();
    return 0;
}
