#include "document_block.h"
#include "manual.h"

namespace tavrin {
namespace {

// The tag is put together here, at compile time, straight into the block and
// its reference copy: a string literal of it would leave a third copy in the
// executable, before the block, where the self-update's search would find it.
constexpr void put_tag(ShortStr<kTagCapacity>& s) {
    constexpr unsigned char kOpen = 0xAE, kClose = 0xAF;   // « and » in code page 437
    constexpr unsigned char tag[kTagCapacity] = {
        'T', 'a', 'v', 'r', 'i', 'n', ' ', kOpen, kClose, ' ', 'V', '1', '.', '2', '0',
        ' ', kOpen, kClose, ' ', '1', '1', ' ', 'N', 'o', 'v', ' ', '1', '9', '8', '8'};
    s.length = kTagCapacity;
    for (int i = 0; i < kTagCapacity; ++i) s.chars[i] = tag[i];
}

constexpr ShippedData shipped() {
    ShippedData d{};
    put_tag(d.document.tag);
    int n = 0;
    for (const char* line : kManual) d.document.lines[n++].assign(line);
    constexpr int colour[7] = {13, 10, 7, 12, 27, 14, 15};
    constexpr int monochrome[7] = {15, 15, 7, 15, 112, 15, 15};
    for (int i = 0; i < 7; ++i) {
        d.document.colour_attributes[i] = colour[i];
        d.document.monochrome_attributes[i] = monochrome[i];
    }
    // 0 means "no offset recorded"; the build writes the real one into the
    // executable after linking.
    d.document.file_offset_minus_one = 0;
    d.document.last_line = n - 1;
    put_tag(d.tag_copy);
    d.search_probe[0] = kTagCapacity;
    d.search_probe[1] = 'T';
    return d;
}

static_assert(sizeof(kManual) / sizeof(kManual[0]) == 70);

}  // namespace

// constinit: the bytes must be initialised data in the file, not built at run
// time. ".data1", the linker's second initialised-data section, follows all
// other initialised data, so that only a short tail of the file lies behind
// the block, whatever else the program (or an instrumented build) carries.
[[gnu::section(".data1")]] constinit ShippedData shipped_data = shipped();

}  // namespace tavrin
