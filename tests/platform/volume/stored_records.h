// Reading and changing the records of an image stored in a byte vector or
// a file, through the format's own layouts (byte_fields.h): the tests damage
// images field by field, never by bare offsets.
//
// Example:
//   edit<plat::BootSector>(bytes, 0, [](plat::BootSector& s) { s.fat_count = 0; });
//   const plat::Mbr mbr = read_record<plat::Mbr>(path, 0);
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "volume/image/byte_fields.h"

namespace zt {

using Bytes = std::vector<uint8_t>;

// Changes the record of type Record at byte `at` of `bytes`.
template <typename Record, typename Change>
void edit(Bytes& bytes, size_t at, Change change) {
    ASSERT_LE(at + sizeof(Record), bytes.size());
    Record r = plat::load<Record>(&bytes[at]);
    change(r);
    plat::store(r, &bytes[at]);
}

// The same, in the file at `path`.
template <typename Record, typename Change>
void edit_file(const std::string& path, uint64_t at, Change change) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t raw[sizeof(Record)] = {};
    f.seekg(static_cast<std::streamoff>(at));
    f.read(reinterpret_cast<char*>(raw), sizeof raw);
    ASSERT_TRUE(f) << "no " << sizeof raw << " bytes at " << at << " of " << path;
    Record r = plat::load<Record>(raw);
    change(r);
    plat::store(r, raw);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(raw), sizeof raw);
}

template <typename Record>
Record read_record(const std::string& path, uint64_t at) {
    std::ifstream f(path, std::ios::binary);
    uint8_t raw[sizeof(Record)] = {};
    f.seekg(static_cast<std::streamoff>(at));
    f.read(reinterpret_cast<char*>(raw), sizeof raw);
    EXPECT_TRUE(f) << "no " << sizeof raw << " bytes at " << at << " of " << path;
    return plat::load<Record>(raw);
}

}  // namespace zt
