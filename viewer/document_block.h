// The document block carried in the viewer's own program file, byte for
// byte as it lies there: short strings and little-endian integers, no gaps.
// Every member is made of bytes, so the records have alignment 1 and the
// compiler can add no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// A length byte followed by up to N characters (code page 437).
template <int N>
struct ShortStr {
    uint8_t length;
    uint8_t chars[static_cast<size_t>(N)];

    // Cuts to N; the slot bytes after the last character keep what they held.
    constexpr void assign(std::string_view s) {
        size_t n = s.size() < size_t(N) ? s.size() : size_t(N);
        length = static_cast<uint8_t>(n);
        for (size_t i = 0; i < n; ++i) chars[i] = static_cast<uint8_t>(s[i]);
    }
    // A length byte beyond the capacity (a damaged file) reads as the full slot.
    constexpr int size() const { return length < N ? length : N; }
    std::string str() const { return std::string(reinterpret_cast<const char*>(chars), size_t(size())); }
    // As strings: length and characters.
    constexpr bool same(const ShortStr& o) const {
        if (length != o.length) return false;
        for (int i = 0; i < size(); ++i)
            if (chars[i] != o.chars[i]) return false;
        return true;
    }
};

struct Le16 {
    uint8_t bytes[2];
    constexpr operator int16_t() const { return static_cast<int16_t>(bytes[0] | (bytes[1] << 8)); }
    constexpr Le16& operator=(int v) {
        bytes[0] = static_cast<uint8_t>(v & 0xFF);
        bytes[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        return *this;
    }
};

struct Le32 {
    uint8_t bytes[4];
    constexpr operator int32_t() const {
        return static_cast<int32_t>(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) |
                                    (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24));
    }
    constexpr Le32& operator=(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
        return *this;
    }
};

constexpr int kTagCapacity = 30;
constexpr int kDocumentLines = 277;   // lines 0..276
constexpr int kLineWidth = 79;

struct DocumentBlock {
    ShortStr<kTagCapacity> tag;
    ShortStr<kLineWidth> lines[kDocumentLines];
    Le16 colour_attributes[7];       // attribute slots 1..7 at [0..6]
    Le16 monochrome_attributes[7];
    Le32 file_offset_minus_one;      // where the block lies in the program file, less 1; 0: not recorded
    Le16 last_line;                  // index of the document's last line
};

constexpr size_t kDocumentBlockSize = 22225;
static_assert(sizeof(DocumentBlock) == kDocumentBlockSize);
static_assert(offsetof(DocumentBlock, lines) == 31);
static_assert(offsetof(DocumentBlock, colour_attributes) == 22191);
static_assert(offsetof(DocumentBlock, monochrome_attributes) == 22205);
static_assert(offsetof(DocumentBlock, file_offset_minus_one) == 22219);
static_assert(offsetof(DocumentBlock, last_line) == 22223);

// The block and the three globals that follow it directly in the program's
// initialised data. Being one object keeps them in one piece and in order.
struct ShippedData {
    DocumentBlock document;
    ShortStr<kTagCapacity> tag_copy;   // the reference copy of the tag
    Le16 unused_attributes[7];        // unused in the file; the running viewer keeps its own
    uint8_t search_probe[2];          // the tag's first two bytes, which the search looks for
};
static_assert(offsetof(ShippedData, tag_copy) == kDocumentBlockSize);
static_assert(sizeof(ShippedData) == kDocumentBlockSize + 31 + 14 + 2);

// The shipped block. Nothing writes it while the viewer runs.
extern ShippedData shipped_data;

}  // namespace tavrin
