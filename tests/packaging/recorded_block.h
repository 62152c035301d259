// Where a tavrin program file holds its document block, checked against the
// offset the build recorded in the block: the self-update's first probe
// lands there, so the tag must stand exactly at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "document_block.h"

namespace zt {

// The block's offset in `file` (the tag's first place; its reference copy
// follows the block), or npos after a test failure naming `what`.
inline size_t block_at_recorded_offset(const std::string& file, const std::string& what) {
    const auto& tag_copy = tavrin::shipped_data.tag_copy;
    const std::string tag(reinterpret_cast<const char*>(&tag_copy), sizeof tag_copy);
    const size_t at = file.find(tag);
    if (at == std::string::npos || at == 0) {
        ADD_FAILURE() << what << ": no document block";
        return std::string::npos;
    }
    const size_t field = at + offsetof(tavrin::DocumentBlock, file_offset_minus_one);
    if (field + 4 > file.size()) {
        ADD_FAILURE() << what << ": the block is cut short";
        return std::string::npos;
    }
    tavrin::Le32 recorded{};
    std::memcpy(recorded.bytes, file.data() + field, 4);
    if (static_cast<int32_t>(recorded) != static_cast<int32_t>(at - 1)) {
        ADD_FAILURE() << what << ": block at " << at << ", recorded " << static_cast<int32_t>(recorded) << " + 1";
        return std::string::npos;
    }
    return at;
}

}  // namespace zt
