// One run of the viewer's fuzz targets over an input, shared by the fuzzers
// and by the tests that replay their kept inputs. Each returns null when the
// input was handled soundly, else what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "textfile.h"
#include "update.h"

namespace zt {

// The input as the text file, loaded as in a UTF-8 terminal and as in any
// other, whole and as the first part of a longer file: the lines must fit
// the document and hold no line end.
inline const char* load_text(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    for (const bool utf8 : {false, true}) {
        for (const bool cut : {false, true}) {
            const tavrin::LoadedText text = tavrin::parse_text(raw, cut, utf8);
            if (text.lines.size() > size_t(tavrin::kDocumentLines))
                return "more lines than the document holds";
            for (const std::string& line : text.lines) {
                if (line.size() > size_t(tavrin::kLineWidth)) return "a line longer than a document line";
                if (line.find_first_of("\r\n") != std::string::npos) return "a line end inside a line";
            }
            if (cut && !text.lost) return "a text cut short without the warning";
            // Without UTF-8 only a text marked as UTF-8 is converted.
            const bool marked_utf8 = raw.starts_with("\xEF\xBB\xBF");
            if (text.replaced < 0 || (!utf8 && !marked_utf8 && text.replaced != 0))
                return "a wrong count of replaced characters";
        }
    }
    return nullptr;
}

// The input as 2 bytes, the offset the running block records (signed,
// little-endian), then the program file, searched for the block as the
// self-update does: a block found must lie wholly inside the file, tag and
// reference copy included; it is then written over as the update writes it.
inline const char* search_block(const uint8_t* data, size_t size) {
    if (size < 2) return nullptr;
    const int32_t config_offset = static_cast<int16_t>(data[0] | data[1] << 8);
    std::vector<uint8_t> file(data + 2, data + size);
    tavrin::DocumentBlock rec;
    const int64_t pos = tavrin::find_block(file, config_offset, rec);
    if (pos < 0) return nullptr;
    const auto& tag = tavrin::shipped_data.tag_copy;
    if (size_t(pos) + tavrin::kDocumentBlockSize + sizeof tag > file.size())
        return "a block reaching past the file's end";
    if (!rec.tag.same(tag) || std::memcmp(file.data() + pos + tavrin::kDocumentBlockSize, &tag, sizeof tag) != 0)
        return "a block without its tag and the tag's copy";
    rec.file_offset_minus_one = static_cast<int32_t>(pos - 1);
    std::memcpy(file.data() + pos, &rec, tavrin::kDocumentBlockSize);
    return nullptr;
}

}  // namespace zt
