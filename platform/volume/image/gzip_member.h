// A gzip member: this header, its optional fields (in the order of their
// flags below), the deflate data, and the trailer. A file may hold several
// members one after the other; their data reads as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "volume/image/byte_fields.h"

namespace plat {

constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr uint8_t kGzipDeflate = 8;

struct GzipMemberHeader {
    uint8_t magic[2];   // kGzipMagic
    uint8_t method;     // kGzipDeflate
    uint8_t flags;
    Le32 modified;
    uint8_t extra_flags;
    uint8_t os;
};

// The flags, and the optional fields they announce.
constexpr uint8_t kGzipText = 0x01;
constexpr uint8_t kGzipHeaderCrc = 0x02;   // a 2-byte CRC of the header, after the fields below
constexpr uint8_t kGzipExtra = 0x04;       // a GzipExtraLength, then that many bytes
constexpr uint8_t kGzipName = 0x08;        // a zero-terminated file name
constexpr uint8_t kGzipComment = 0x10;     // a zero-terminated comment
constexpr uint8_t kGzipReservedFlags = 0xE0;

using GzipExtraLength = Le16;
constexpr size_t kGzipHeaderCrcBytes = 2;

struct GzipTrailer {
    Le32 crc;    // CRC-32 of the member's uncompressed data
    Le32 size;   // its length, modulo 2^32
};

static_assert(sizeof(GzipMemberHeader) == 10);
static_assert(offsetof(GzipMemberHeader, method) == 2);
static_assert(offsetof(GzipMemberHeader, flags) == 3);
static_assert(sizeof(GzipTrailer) == 8);
static_assert(offsetof(GzipTrailer, size) == 4);

}  // namespace plat
