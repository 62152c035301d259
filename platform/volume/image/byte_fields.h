// Fields of on-disk records, byte for byte as they lie in the file. Every
// field is made of bytes, so a record built of them has alignment 1 and no
// padding: its offsets are the format's own, which each layout header pins
// with static_asserts. A field reads as a number in the host's order;
// assigning one stores it in the format's order (tests damage images so).
//
// Example:
//   struct Header { uint8_t magic[4]; Be32 version; Le16 flags; };
//   const Header h = load<Header>(bytes);
//   if (matches(h.magic, "QFI\xfb") && h.version == 2) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "core/little_endian.h"

namespace plat {

struct Le16 {
    uint8_t bytes[2];
    operator uint16_t() const { return le16(bytes); }
    Le16& operator=(uint16_t v) {
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
};

struct Le32 {
    uint8_t bytes[4];
    operator uint32_t() const { return le32(bytes); }
    Le32& operator=(uint32_t v) {
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
};

struct Le64 {
    uint8_t bytes[8];
    operator uint64_t() const { return le32(bytes) | static_cast<uint64_t>(le32(bytes + 4)) << 32; }
    Le64& operator=(uint64_t v) {
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
};

template <typename T>
struct BigEndian {
    uint8_t bytes[sizeof(T)];
    operator T() const {
        T v = 0;
        for (uint8_t b : bytes) v = static_cast<T>(v << 8 | b);
        return v;
    }
    BigEndian& operator=(T v) {
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * (sizeof bytes - 1 - i)));
        return *this;
    }
};
using Be32 = BigEndian<uint32_t>;
using Be64 = BigEndian<uint64_t>;

// A number stored twice, little-endian first, then big-endian (ISO 9660).
// Readers take the little-endian copy; assignment stores both.
template <typename Le, typename T>
struct BothEndian {
    Le le;
    BigEndian<T> be;
    operator T() const { return le; }
    BothEndian& operator=(T v) {
        le = v;
        be = v;
        return *this;
    }
};
using Both16 = BothEndian<Le16, uint16_t>;
using Both32 = BothEndian<Le32, uint32_t>;

// Whether a field of raw bytes holds exactly `magic`.
template <size_t N>
bool matches(const uint8_t (&field)[N], std::string_view magic) {
    return magic.size() == N && std::memcmp(field, magic.data(), N) == 0;
}

template <typename Record>
constexpr bool kIsByteRecord = std::is_trivially_copyable_v<Record> && alignof(Record) == 1;

// The record stored at `p`; any address will do.
template <typename Record>
Record load(const uint8_t* p) {
    static_assert(kIsByteRecord<Record>);
    Record r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

// Stores `r` at `p`, byte for byte.
template <typename Record>
void store(const Record& r, uint8_t* p) {
    static_assert(kIsByteRecord<Record>);
    std::memcpy(p, &r, sizeof r);
}

}  // namespace plat
