// libFuzzer target: any bytes as a floppy container (see container_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/container_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt_fuzz::read_floppy(data, size)) __builtin_trap();
    return 0;
}
