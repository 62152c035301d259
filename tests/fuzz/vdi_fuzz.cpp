// libFuzzer target: any bytes as a VDI file, read from memory (see
// container_inputs.h): opened and read soundly, or refused with a reason.
#include <cstddef>
#include <cstdint>

#include "fuzz/container_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt::read_vdi(data, size)) __builtin_trap();
    return 0;
}
