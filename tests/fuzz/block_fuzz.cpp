// libFuzzer target: any bytes as the viewer's program file, searched for its block (see viewer_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/viewer_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt::search_block(data, size)) __builtin_trap();
    return 0;
}
