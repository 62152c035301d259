/*
 * Checks the layout and contents of the document block byte by byte, first in the object linked
 * into this test, then in the built executable. Offsets come from offsetof, while the expected
 * values are written out here or come from vt::manual_line(). In the executable the block is found
 * by searching for its tag, and is then compared with the linked object.
 */
#include <cstddef>
#include <cstring>

#include "harness.h"
#include "document_block.h"

namespace {

using tavrin::shipped_data;

using tavrin::DocumentBlock;
using tavrin::kDocumentBlockSize;

constexpr size_t kLinesAt = offsetof(DocumentBlock, lines);
constexpr size_t kLineSize = sizeof(DocumentBlock::lines[0]);
constexpr size_t kColoursAt = offsetof(DocumentBlock, colour_attributes);
constexpr size_t kMonochromeAt = offsetof(DocumentBlock, monochrome_attributes);
constexpr size_t kOffsetAt = offsetof(DocumentBlock, file_offset_minus_one);
constexpr size_t kLineCountAt = offsetof(DocumentBlock, last_line);
constexpr size_t kTagLength = sizeof(tavrin::ShippedData::tag_copy);

const uint8_t* raw() { return reinterpret_cast<const uint8_t*>(&shipped_data); }
int le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
// Built from single bytes, so the host's byte order does not matter. The top byte is shifted as
// unsigned, because 0x80 or more would not fit an int after 24 places; the outer cast brings the
// sign back, so FF FF FF FF gives -1.
int le32(const uint8_t* p) { return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); }

const uint8_t kTag[31] = {30,  'T', 'a', 'v', 'r', 'i', 'n', ' ', 0xAE, 0xAF, ' ',
                          'V', '1', '.', '2', '0', ' ', 0xAE, 0xAF, ' ', '1', '1',
                          ' ', 'N', 'o', 'v', ' ', '1', '9', '8', '8'};

TEST(Block, FieldsLieAtTheirOffsetsWithTheShippedValues) {
    const uint8_t* b = raw();
    // The comparisons read kTagLength bytes from kTag, so the two sizes have to agree.
    static_assert(sizeof kTag == kTagLength);
    EXPECT_EQ(0, std::memcmp(b, kTag, kTagLength)) << "tag at 0";
    const int colour[7] = {13, 10, 7, 12, 27, 14, 15};
    const int monochrome[7] = {15, 15, 7, 15, 112, 15, 15};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(le16(b + kColoursAt + 2 * i), colour[i]) << "colour attribute slot " << i + 1;
        EXPECT_EQ(le16(b + kMonochromeAt + 2 * i), monochrome[i]) << "monochrome attribute slot " << i + 1;
    }
    EXPECT_EQ(le32(b + kOffsetAt), 0) << "file offset before the build records it";
    EXPECT_EQ(le16(b + kLineCountAt), 69) << "last line";
    // Behind the block: tag_copy, unused_attributes, search_probe.
    EXPECT_EQ(0, std::memcmp(b + offsetof(tavrin::ShippedData, tag_copy), kTag, kTagLength));
    EXPECT_EQ(b[offsetof(tavrin::ShippedData, search_probe)], 30);
    EXPECT_EQ(b[offsetof(tavrin::ShippedData, search_probe) + 1], 'T');
}

TEST(Block, DocumentLinesHoldTheManualAndNothingAfterIt) {
    const uint8_t* b = raw();
    for (int i = 0; i < tavrin::kDocumentLines; ++i) {
        const uint8_t* slot = b + kLinesAt + kLineSize * static_cast<size_t>(i);
        // 69 is the value last_line holds: slots 0 to 69 carry text, and each later one must have
        // length 0.
        if (i <= 69) {
            std::string text = vt::manual_line(i);
            ASSERT_LE(text.size(), 79u) << "line " << i;
            EXPECT_EQ(slot[0], text.size()) << "line " << i;
            // A slot is a length byte followed by its characters, hence slot + 1.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + 1), slot[0]), text);
            for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "control byte in line " << i;
        } else {
            EXPECT_EQ(slot[0], 0) << "line " << i;
        }
    }
    EXPECT_NE(vt::manual_line(0).find("ZORVI"), std::string::npos);
}

// The shipped file: the tag lies at the block and at tag_copy behind it and
// nowhere else, file_offset_minus_one holds the block's offset minus 1, and
// too little follows tag_copy for a search that ran past the block to take
// it for one.
TEST(BuiltExecutable, CarriesTheBlockOnceWithItsOffsetRecorded) {
    std::string exe = vt::read_file(vt::built_tavrin());
    ASSERT_FALSE(exe.empty()) << vt::built_tavrin();
    std::vector<size_t> at = vt::find_all(exe, vt::tag_bytes());
    // Stops the test on another count, as both positions are used below.
    ASSERT_EQ(at.size(), 2u);
    size_t block = at[0];
    EXPECT_EQ(at[1], block + kDocumentBlockSize);
    EXPECT_LT(exe.size() - at[1], kDocumentBlockSize);
    const uint8_t* f = reinterpret_cast<const uint8_t*>(exe.data()) + block;
    // For a block at offset 4096 the field holds 4095; in the linked object it is 0.
    EXPECT_EQ(le32(f + kOffsetAt), static_cast<int32_t>(block - 1));
    // Apart from file_offset_minus_one the block is the one compiled in.
    EXPECT_EQ(0, std::memcmp(f, raw(), kOffsetAt));
    // Runs past the block to the end of shipped_data, so tag_copy and what follows it are compared
    // too.
    EXPECT_EQ(0, std::memcmp(f + kLineCountAt, raw() + kLineCountAt, sizeof shipped_data - kLineCountAt));
}

}  // namespace
