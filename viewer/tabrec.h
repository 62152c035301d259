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
    uint8_t LEN;
    uint8_t CH[N];

    // Cuts to N; the slot bytes after the last character keep what they held.
    constexpr void assign(std::string_view s) {
        size_t n = s.size() < size_t(N) ? s.size() : size_t(N);
        LEN = static_cast<uint8_t>(n);
        for (size_t i = 0; i < n; ++i) CH[i] = static_cast<uint8_t>(s[i]);
    }
    // A length byte beyond the capacity (a damaged file) reads as the full slot.
    constexpr int size() const { return LEN < N ? LEN : N; }
    std::string str() const { return std::string(reinterpret_cast<const char*>(CH), size_t(size())); }
    // As strings: length and characters.
    constexpr bool same(const ShortStr& o) const {
        if (LEN != o.LEN) return false;
        for (int i = 0; i < size(); ++i)
            if (CH[i] != o.CH[i]) return false;
        return true;
    }
};

struct LE16 {
    uint8_t B[2];
    constexpr operator int16_t() const { return static_cast<int16_t>(B[0] | (B[1] << 8)); }
    constexpr LE16& operator=(int v) {
        B[0] = static_cast<uint8_t>(v & 0xFF);
        B[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        return *this;
    }
};

struct LE32 {
    uint8_t B[4];
    constexpr operator int32_t() const {
        return static_cast<int32_t>(uint32_t(B[0]) | (uint32_t(B[1]) << 8) |
                                    (uint32_t(B[2]) << 16) | (uint32_t(B[3]) << 24));
    }
    constexpr LE32& operator=(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) B[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
        return *this;
    }
};

constexpr int TXTLINES = 277;   // lines 0..276
constexpr int TXTWIDTH = 79;

struct TABREC {
    ShortStr<30> KEYIDREC;
    ShortStr<TXTWIDTH> TXTSTRREC[TXTLINES];
    LE16 EGAATTR[7];
    LE16 MONATTR[7];
    LE32 OFFCNFG;
    LE16 MAXENTREC;
};

constexpr size_t TABRECLEN = 22225;
static_assert(sizeof(TABREC) == TABRECLEN);
static_assert(offsetof(TABREC, TXTSTRREC) == 31);
static_assert(offsetof(TABREC, EGAATTR) == 22191);
static_assert(offsetof(TABREC, MONATTR) == 22205);
static_assert(offsetof(TABREC, OFFCNFG) == 22219);
static_assert(offsetof(TABREC, MAXENTREC) == 22223);

// The block and the three globals that follow it directly in the program's
// initialised data. Being one object keeps them in one piece and in order.
struct BLOCKDATA {
    TABREC TAB;
    ShortStr<30> KEYID;   // the reference copy of the tag
    LE16 ACTATTR[7];      // unused in the file; the running viewer keeps its own
    uint8_t TAGLEN[2];    // the search probe: the tag's first two bytes
};
static_assert(offsetof(BLOCKDATA, KEYID) == TABRECLEN);
static_assert(sizeof(BLOCKDATA) == TABRECLEN + 31 + 14 + 2);

// The shipped block. Nothing writes it while the viewer runs.
extern BLOCKDATA BLOCK;

}  // namespace tavrin
