// The header of a VDI file (VirtualBox's disk image, version 1.1), at its
// start: a line of text, the signature, then the fields; all numbers
// little-endian. The disk is cut into blocks; the block map (one Le32 per
// block, at blocks_offset) gives each block's place among the blocks stored
// from data_offset on, or says it reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/image/byte_fields.h"

namespace plat {

constexpr uint32_t kVdiSignature = 0xBEDA107F;
constexpr uint32_t kVdiMajorVersion = 1;

constexpr uint32_t kVdiDynamic = 1;   // blocks stored as they are written
constexpr uint32_t kVdiFixed = 2;     // every block stored
constexpr uint32_t kVdiUndo = 3;
constexpr uint32_t kVdiDifferencing = 4;

// Block map entries that store nothing: the block reads as zeros.
constexpr uint32_t kVdiBlockFree = 0xFFFFFFFF;
constexpr uint32_t kVdiBlockZero = 0xFFFFFFFE;

struct VdiHeader {
    uint8_t info[64];            // "<<< ... Disk Image >>>\n", padded with zeros
    Le32 signature;              // kVdiSignature
    Le32 version;                // major version in the upper half
    Le32 header_size;            // bytes of header from here on
    Le32 type;                   // kVdiDynamic, kVdiFixed, ...
    Le32 flags;
    uint8_t comment[256];
    Le32 blocks_offset;          // the block map
    Le32 data_offset;            // the first stored block
    Le32 cylinders;              // legacy geometry, unused
    Le32 heads;
    Le32 sectors;
    Le32 sector_size;
    Le32 unused;
    Le64 disk_size;              // bytes
    Le32 block_size;             // bytes of data per block
    Le32 block_extra;            // bytes stored before each block's data
    Le32 block_count;            // entries of the block map
    Le32 blocks_allocated;
    uint8_t uuid_create[16];
    uint8_t uuid_modify[16];
    uint8_t uuid_link[16];       // the parent's, for a differencing image
    uint8_t uuid_parent_modify[16];
};

static_assert(sizeof(VdiHeader) == 0x1C8);
static_assert(offsetof(VdiHeader, signature) == 0x40);
static_assert(offsetof(VdiHeader, version) == 0x44);
static_assert(offsetof(VdiHeader, header_size) == 0x48);
static_assert(offsetof(VdiHeader, type) == 0x4C);
static_assert(offsetof(VdiHeader, blocks_offset) == 0x154);
static_assert(offsetof(VdiHeader, data_offset) == 0x158);
static_assert(offsetof(VdiHeader, disk_size) == 0x170);
static_assert(offsetof(VdiHeader, block_size) == 0x178);
static_assert(offsetof(VdiHeader, block_extra) == 0x17C);
static_assert(offsetof(VdiHeader, block_count) == 0x180);
static_assert(offsetof(VdiHeader, blocks_allocated) == 0x184);

// The header's fields this reader takes lie within the first header_size
// bytes from header_size itself.
constexpr uint32_t kVdiMinHeaderSize = offsetof(VdiHeader, uuid_create) - offsetof(VdiHeader, header_size);

}  // namespace plat
