// VFAT long names: the slots with attribute 0x0F that stand before an 8.3
// entry, last part first, each holding 13 UTF-16 characters of the name and
// a checksum of the 8.3 name they belong to.
//
// Example:
//   LongNameParts parts;
//   for each slot: if it is a long-name slot, parts.add(slot);
//                  else if it is deleted, parts.clear();
//                  else { name = parts.take(entry.name); ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "volume/fat/fat_dir_entry.h"
#include "volume/image/byte_fields.h"

namespace plat {

struct FatLongNameSlot {
    uint8_t order;            // 1 .. 20, the part's place; kLastLongNamePart marks the name's last part
    Le16 chars1[5];
    uint8_t attr;             // kLongNameAttr
    uint8_t type;             // 0
    uint8_t checksum;         // of the 8.3 name, fat_short_name_checksum
    Le16 chars2[6];
    Le16 cluster;             // 0
    Le16 chars3[2];
};

static_assert(sizeof(FatLongNameSlot) == sizeof(FatDirEntry));
static_assert(offsetof(FatLongNameSlot, chars1) == 1);
static_assert(offsetof(FatLongNameSlot, attr) == offsetof(FatDirEntry, attr));
static_assert(offsetof(FatLongNameSlot, checksum) == 13);
static_assert(offsetof(FatLongNameSlot, chars2) == 14);
static_assert(offsetof(FatLongNameSlot, chars3) == 28);

constexpr uint8_t kLastLongNamePart = 0x40;
constexpr size_t kLongNamePartChars = 13;
constexpr size_t kMaxLongNameParts = 20;

// The checksum a long name keeps of the 8.3 name it belongs to.
uint8_t fat_short_name_checksum(const uint8_t (&name)[11]);

// The parts met since the last 8.3 entry.
class LongNameParts {
public:
    void add(const FatLongNameSlot& slot);
    void clear();
    // The long name, as UTF-8, when the parts form a whole name that belongs
    // to `short_name`; empty otherwise. Clears either way.
    std::string take(const uint8_t (&short_name)[11]);

private:
    char16_t chars_[kMaxLongNameParts * kLongNamePartChars] = {};
    size_t parts_ = 0;     // of the name, from its last slot; 0 when none is being read
    size_t next_ = 0;      // the part the next slot must hold; 0 once the first part was read
    uint8_t checksum_ = 0;
    bool broken_ = false;
};

}  // namespace plat
