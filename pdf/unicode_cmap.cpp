/*
 * Builds the text of the CMap by collecting the high bytes of the Unicode values that code page
 * 437 uses and mapping each such block of 256 codes to itself.
 */
#include "unicode_cmap.h"

#include <cstdio>
#include <set>

#include "core/cp437.h"

namespace zorvi_pdf {

std::string code_page_437_to_unicode_cmap() {
    // One range per block of 256 codes in use: a range may not cross the
    // last byte's boundary.
    std::set<unsigned> blocks;
    for (unsigned byte = 0; byte < 256; ++byte)
        blocks.insert(static_cast<unsigned>(plat::cp437_to_unicode(static_cast<uint8_t>(byte))) >> 8);
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    char line[64];
    // The section states its number of ranges up front, so the blocks are gathered before any is
    // written; the set has already sorted them and removed duplicates.
    std::snprintf(line, sizeof line, "%zu beginbfrange\n", blocks.size());
    cmap += line;
    for (unsigned block : blocks) {
        // The corner 0xC9 is U+2554, so its block 0x25 gives <2500> <25FF> <2500>.
        std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", block, block, block);
        cmap += line;
    }
    cmap +=
        "endbfrange\n"
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\n"
        "end\n";
    return cmap;
}

}  // namespace zorvi_pdf
