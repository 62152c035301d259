// libFuzzer target: any bytes as a compact disk image (sparse_image.h) under
// the FAT reader. Opening must either succeed or say why; a bounded walk of
// every directory must end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "volume/fat/fat_volume.h"
#include "volume/fat/fat_layout.h"
#include "fuzz/sparse_image.h"
#include "fuzz/walk_volume.h"

// Each run frees a few blocks of 64 KiB; a smaller quarantine than the 256 MiB
// default still catches a use after free within a run, and spares the page
// faults of cycling through fresh memory, a third of the time otherwise.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

// Counting free space reads the whole FAT, which a hostile boot sector can
// make a gigabyte long; past this size a run would spend its time there, with
// nothing new to find, so only the directories are walked.
constexpr uint64_t kMaxCountedFat = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zt::SparseImage image = zt::decode_sparse(data, size);
    std::string why;
    const auto layout = plat::find_fat_volume(*zt::sparse_source(image), why);
    auto vol = plat::open_fat_volume(zt::sparse_source(image), "disk image", why);
    if (!vol) {
        if (why.empty()) __builtin_trap();   // a refusal must give its reason
        return 0;
    }
    zt::walk_volume(*vol, 64, layout && layout->fat_bytes <= kMaxCountedFat);
    return 0;
}
