// The master boot record of a partitioned disk: the disk's first sector,
// with four primary partition entries after the boot code. Partitions are
// placed in sectors of 512 bytes, whatever the volumes inside them use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/image/byte_fields.h"
#include "volume/fat/boot_sector.h"

namespace plat {

constexpr uint64_t kMbrSectorBytes = 512;

struct PartitionEntry {
    uint8_t status;        // 0x80: the partition to boot
    uint8_t first_chs[3];
    uint8_t type;          // what the partition holds; 0: the entry is unused
    uint8_t last_chs[3];
    Le32 first_sector;
    Le32 sector_count;
};

struct Mbr {
    uint8_t boot_code[446];
    PartitionEntry partitions[4];
    BootSignature signature;
};

static_assert(sizeof(PartitionEntry) == 16);
static_assert(offsetof(PartitionEntry, type) == 4);
static_assert(offsetof(PartitionEntry, first_sector) == 8);
static_assert(offsetof(PartitionEntry, sector_count) == 12);
static_assert(sizeof(Mbr) == kMbrSectorBytes);
static_assert(offsetof(Mbr, partitions) == 446);
static_assert(offsetof(Mbr, signature) == 510);

}  // namespace plat
