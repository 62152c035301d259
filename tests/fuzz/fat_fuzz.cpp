// libFuzzer target: any bytes as a FAT disk image. Opening must either
// succeed or say why; a bounded walk of every directory must end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fat_image.h"
#include "tests/fuzz/walk_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    auto vol = plat::open_fat_volume_from_bytes(data, size, why);
    if (!vol) {
        if (why.empty()) __builtin_trap();   // a refusal must give its reason
        return 0;
    }
    zt_test::walk_volume(*vol, 64);
    return 0;
}
