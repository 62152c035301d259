// The footer of a VHD file: its last 512 bytes, and for a dynamic or
// differencing disk also its first 512 (the copy that a dynamic disk's own
// header follows). Numbers are big-endian. A VHDX file instead begins with
// its own signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "volume/image/byte_fields.h"

namespace plat {

constexpr std::string_view kVhdCookie = "conectix";
constexpr std::string_view kVhdxSignature = "vhdxfile";

constexpr uint32_t kVhdFixed = 2;
constexpr uint32_t kVhdDynamic = 3;
constexpr uint32_t kVhdDifferencing = 4;

struct VhdFooter {
    uint8_t cookie[8];            // kVhdCookie
    Be32 features;
    Be32 format_version;
    Be64 data_offset;             // of the dynamic disk header; all ones for a fixed disk
    Be32 created;
    uint8_t creator_application[4];
    Be32 creator_version;
    uint8_t creator_os[4];
    Be64 original_size;
    Be64 current_size;
    Be32 geometry;
    Be32 disk_type;               // kVhdFixed, kVhdDynamic or kVhdDifferencing
    Be32 checksum;                // ones' complement of the sum of every other byte
    uint8_t unique_id[16];
    uint8_t saved_state;
    uint8_t reserved[427];
};

static_assert(sizeof(VhdFooter) == 512);
static_assert(offsetof(VhdFooter, data_offset) == 16);
static_assert(offsetof(VhdFooter, current_size) == 48);
static_assert(offsetof(VhdFooter, disk_type) == 60);
static_assert(offsetof(VhdFooter, checksum) == 64);

}  // namespace plat
