// libFuzzer target: any bytes as a VHD file (see container_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/container_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt::read_vhd(data, size)) __builtin_trap();
    return 0;
}
