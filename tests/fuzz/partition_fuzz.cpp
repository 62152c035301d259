// libFuzzer target: any bytes as a compact disk image through the walk of its
// partition tables, MBR with extended boot records or GPT (see
// container_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/container_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt::walk_partitions(data, size)) __builtin_trap();
    return 0;
}
