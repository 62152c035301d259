// The GUID partition table: a protective MBR whose one entry covers the
// disk (kGptProtective), this header in the disk's second sector, and an
// array of partition entries where the header says; a backup of both ends
// the disk. Each is guarded by a CRC-32 (zlib's), taken over the header with
// its own CRC field zero, and over the whole array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "volume/image/byte_fields.h"

namespace plat {

constexpr std::string_view kGptSignature = "EFI PART";
constexpr uint64_t kGptHeaderSector = 1;

struct GptHeader {
    uint8_t signature[8];     // kGptSignature
    Le32 revision;
    Le32 header_size;         // bytes the header CRC covers
    Le32 header_crc;
    Le32 reserved;
    Le64 current_lba;         // where this copy lies
    Le64 backup_lba;          // where the other lies
    Le64 first_usable_lba;
    Le64 last_usable_lba;
    uint8_t disk_guid[16];
    Le64 entries_lba;         // the partition array of this copy
    Le32 entry_count;
    Le32 entry_size;          // 128, or a larger multiple of 8
    Le32 entries_crc;
};

struct GptEntry {
    uint8_t type_guid[16];    // all zeros: the entry is unused
    uint8_t unique_guid[16];
    Le64 first_lba;
    Le64 last_lba;            // inclusive
    Le64 attributes;
    uint8_t name[72];         // UTF-16LE
};

static_assert(sizeof(GptHeader) == 92);
static_assert(offsetof(GptHeader, header_size) == 12);
static_assert(offsetof(GptHeader, header_crc) == 16);
static_assert(offsetof(GptHeader, current_lba) == 24);
static_assert(offsetof(GptHeader, backup_lba) == 32);
static_assert(offsetof(GptHeader, entries_lba) == 72);
static_assert(offsetof(GptHeader, entry_count) == 80);
static_assert(offsetof(GptHeader, entry_size) == 84);
static_assert(offsetof(GptHeader, entries_crc) == 88);
static_assert(sizeof(GptEntry) == 128);
static_assert(offsetof(GptEntry, first_lba) == 32);
static_assert(offsetof(GptEntry, last_lba) == 40);

// The partition types that may hold FAT, as their GUIDs are stored (the
// first three groups little-endian): the EFI System Partition
// (C12A7328-F81F-11D2-BA4B-00A0C93EC93B) and the basic data partition
// (EBD0A0A2-B9E5-4433-87C0-68B6B72699C7).
constexpr uint8_t kGptEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                       0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr uint8_t kGptBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                       0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

}  // namespace plat
