// The master boot record of a partitioned disk: the disk's first sector,
// with four primary partition entries after the boot code; and the extended
// boot records that chain the logical partitions of an extended partition.
// Partitions are placed in sectors of 512 bytes, whatever the volumes inside
// them use.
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

// The partition types of an extended partition (by CHS, by LBA, and Linux's
// own), and of the protective entry that covers a GPT disk.
constexpr uint8_t kExtendedChs = 0x05;
constexpr uint8_t kExtendedLba = 0x0F;
constexpr uint8_t kExtendedLinux = 0x85;
constexpr uint8_t kGptProtective = 0xEE;

inline bool is_extended_type(uint8_t type) {
    return type == kExtendedChs || type == kExtendedLba || type == kExtendedLinux;
}

// An extended boot record: the first sector of each logical partition's
// slot inside the extended partition. Its first entry is the logical
// partition, counted from this record's own sector; its second, when of an
// extended type, the next record, counted from the extended partition's
// first sector.
struct Ebr {
    uint8_t unused[446];
    PartitionEntry logical;
    PartitionEntry next;
    PartitionEntry unused_entries[2];
    BootSignature signature;
};

static_assert(sizeof(PartitionEntry) == 16);
static_assert(offsetof(PartitionEntry, type) == 4);
static_assert(offsetof(PartitionEntry, first_sector) == 8);
static_assert(offsetof(PartitionEntry, sector_count) == 12);
static_assert(sizeof(Mbr) == kMbrSectorBytes);
static_assert(offsetof(Mbr, partitions) == 446);
static_assert(offsetof(Mbr, signature) == 510);
static_assert(sizeof(Ebr) == kMbrSectorBytes);
static_assert(offsetof(Ebr, logical) == offsetof(Mbr, partitions));
static_assert(offsetof(Ebr, next) == offsetof(Mbr, partitions) + sizeof(PartitionEntry));
static_assert(offsetof(Ebr, signature) == 510);

}  // namespace plat
