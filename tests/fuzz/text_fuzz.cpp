// libFuzzer target: any bytes as the viewer's text file (see viewer_inputs.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/viewer_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (zt::load_text(data, size)) __builtin_trap();
    return 0;
}
