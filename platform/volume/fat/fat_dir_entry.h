// One 32-byte slot of a FAT directory, as it lies in the root directory
// area or in a directory's clusters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/image/byte_fields.h"

namespace plat {

struct FatDirEntry {
    uint8_t name[11];         // 8 + 3, padded with spaces; the first byte also marks the slot (below)
    uint8_t attr;             // the DOS attribute bits (volume.h)
    uint8_t case_flags;
    uint8_t created_tenths;
    Le16 created_time;
    Le16 created_date;
    Le16 accessed_date;
    Le16 cluster_high;        // FAT32 only: the top half of the first cluster
    Le16 time;                // packed as DOS packs it, the date in the other half
    Le16 date;
    Le16 cluster_low;
    Le32 size;                // bytes; a directory's is not kept
};

static_assert(sizeof(FatDirEntry) == 32);
static_assert(offsetof(FatDirEntry, attr) == 11);
static_assert(offsetof(FatDirEntry, cluster_high) == 20);
static_assert(offsetof(FatDirEntry, time) == 22);
static_assert(offsetof(FatDirEntry, date) == 24);
static_assert(offsetof(FatDirEntry, cluster_low) == 26);
static_assert(offsetof(FatDirEntry, size) == 28);

// The name's first bytes are the base name, the rest the extension.
constexpr size_t kNameBaseChars = 8;

// What the first byte of the name says about the slot.
constexpr uint8_t kEndOfDirectory = 0x00;   // this slot and every later one are unused
constexpr uint8_t kDeletedEntry = 0xE5;
constexpr uint8_t kLeadingE5 = 0x05;        // a name that really begins with 0xE5

// The attribute of a long-name slot, compared under the DOS attribute bits
// (kAnyFile).
constexpr uint8_t kLongNameAttr = 0x0F;

}  // namespace plat
