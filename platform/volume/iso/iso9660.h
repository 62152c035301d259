// The records of an ISO 9660 image this reader takes itself: the volume
// descriptors that begin at sector 16 (in sectors of 2048 bytes, whatever
// the volume's logical block size), the primary one, and the directory
// records that make up every directory. Numbers are stored both ways round
// (byte_fields.h). Positions are in logical blocks of logical_block_size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "volume/image/byte_fields.h"

namespace plat {

constexpr uint64_t kIsoDescriptorSectorBytes = 2048;
constexpr uint64_t kIsoFirstDescriptorSector = 16;   // the sectors before it are the system area
constexpr uint64_t kIsoFirstDescriptorOffset = kIsoFirstDescriptorSector * kIsoDescriptorSectorBytes;
constexpr std::string_view kIsoStandardId = "CD001";
constexpr uint8_t kIsoPrimaryDescriptor = 1;

// What every volume descriptor begins with.
struct VolumeDescriptorHead {
    uint8_t type;
    uint8_t standard_id[5];   // kIsoStandardId
    uint8_t version;
};

// A directory record: this fixed part, then the identifier (its remaining
// bytes) and padding up to `length`. One identifier byte of 0 names the
// directory itself, of 1 its parent.
struct DirectoryRecord {
    uint8_t length;                 // of the whole record; 0 pads to the end of the sector
    uint8_t extended_attr_length;   // blocks before the data, at its extent
    Both32 extent;                  // the first logical block
    Both32 data_length;             // bytes
    uint8_t recorded[7];
    uint8_t flags;                  // kIsoDirectoryFlag
    uint8_t unit_size;
    uint8_t gap_size;
    Both16 volume_sequence;
    uint8_t identifier_length;
    uint8_t identifier[1];          // the first byte
};

constexpr uint8_t kIsoDirectoryFlag = 0x02;

struct PrimaryVolumeDescriptor {
    VolumeDescriptorHead head;
    uint8_t unused1;
    uint8_t system_id[32];
    uint8_t volume_id[32];          // the label, padded with spaces
    uint8_t unused2[8];
    Both32 volume_space_size;
    uint8_t unused3[32];
    Both16 volume_set_size;
    Both16 volume_sequence_number;
    Both16 logical_block_size;
    Both32 path_table_size;
    Le32 l_path_table;
    Le32 optional_l_path_table;
    Be32 m_path_table;
    Be32 optional_m_path_table;
    DirectoryRecord root;
    uint8_t rest[1858];
};

static_assert(sizeof(VolumeDescriptorHead) == 7);
static_assert(sizeof(DirectoryRecord) == 34);
static_assert(offsetof(DirectoryRecord, extent) == 2);
static_assert(offsetof(DirectoryRecord, data_length) == 10);
static_assert(offsetof(DirectoryRecord, flags) == 25);
static_assert(offsetof(DirectoryRecord, identifier_length) == 32);
static_assert(offsetof(DirectoryRecord, identifier) == 33);
static_assert(sizeof(PrimaryVolumeDescriptor) == kIsoDescriptorSectorBytes);
static_assert(offsetof(PrimaryVolumeDescriptor, volume_id) == 40);
static_assert(offsetof(PrimaryVolumeDescriptor, logical_block_size) == 128);
static_assert(offsetof(PrimaryVolumeDescriptor, root) == 156);

inline bool has_iso_standard_id(const VolumeDescriptorHead& h) { return matches(h.standard_id, kIsoStandardId); }

// A supplementary volume descriptor has the primary one's layout; Joliet's
// marks itself by an escape sequence where the primary keeps reserved bytes.
constexpr uint8_t kIsoSupplementaryDescriptor = 2;
constexpr uint8_t kIsoDescriptorSetEnd = 255;
constexpr size_t kIsoEscapeSequencesOffset = 88;
static_assert(offsetof(PrimaryVolumeDescriptor, unused3) == kIsoEscapeSequencesOffset);

// Whether a supplementary descriptor is Joliet's: "%/@", "%/C" or "%/E"
// (UCS-2 levels 1 to 3) in its escape sequences.
inline bool is_joliet_descriptor(const PrimaryVolumeDescriptor& d) {
    const uint8_t* esc = d.unused3;
    return d.head.type == kIsoSupplementaryDescriptor && esc[0] == '%' && esc[1] == '/' &&
           (esc[2] == '@' || esc[2] == 'C' || esc[2] == 'E');
}

}  // namespace plat
