#include "manual.h"
#include "tabrec.h"

namespace tavrin {
namespace {

// The tag is put together here, at compile time, straight into the block and
// its reference copy: a string literal of it would leave a third copy in the
// executable, before the block, where the self-update's search would find it.
constexpr void put_tag(ShortStr<30>& s) {
    constexpr unsigned char L = 0xAE, R = 0xAF;   // « and » in code page 437
    constexpr unsigned char tag[30] = {
        'T', 'a', 'v', 'r', 'i', 'n', ' ', L, R, ' ', 'V', '1', '.', '2', '0',
        ' ', L, R, ' ', '1', '1', ' ', 'N', 'o', 'v', ' ', '1', '9', '8', '8'};
    s.LEN = 30;
    for (int i = 0; i < 30; ++i) s.CH[i] = tag[i];
}

constexpr BLOCKDATA shipped() {
    BLOCKDATA d{};
    put_tag(d.TAB.KEYIDREC);
    int n = 0;
    for (const char* line : MANUAL) d.TAB.TXTSTRREC[n++].assign(line);
    constexpr int colors[7] = {13, 10, 7, 12, 27, 14, 15};
    constexpr int attrib[7] = {15, 15, 7, 15, 112, 15, 15};
    for (int i = 0; i < 7; ++i) {
        d.TAB.EGAATTR[i] = colors[i];
        d.TAB.MONATTR[i] = attrib[i];
    }
    // 0 means "no offset recorded"; the build writes the real one into the
    // executable after linking.
    d.TAB.OFFCNFG = 0;
    d.TAB.MAXENTREC = n - 1;
    put_tag(d.KEYID);
    d.TAGLEN[0] = 30;
    d.TAGLEN[1] = 'T';
    return d;
}

static_assert(sizeof(MANUAL) / sizeof(MANUAL[0]) == 70);

}  // namespace

// constinit: the bytes must be initialised data in the file, not built at run
// time. ".data1", the linker's second initialised-data section, follows all
// other initialised data, so that only a short tail of the file lies behind
// the block, whatever else the program (or an instrumented build) carries.
[[gnu::section(".data1")]] constinit BLOCKDATA BLOCK = shipped();

}  // namespace tavrin
