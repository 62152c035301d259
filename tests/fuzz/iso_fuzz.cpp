// libFuzzer target: any bytes as a compact CD-ROM image under the ISO 9660 reader (see container_inputs.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/container_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt_fuzz::walk_iso(data, size)) __builtin_trap();
    return 0;
}
