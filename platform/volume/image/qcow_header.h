// The header at the start of a qcow file, version 1 or versions 2 and 3
// (version 3 adds fields after those here), all numbers big-endian. The
// disk's clusters are found through a two-level table: the L1 table names
// L2 tables, whose entries name data clusters; every entry is a Be64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "volume/image/byte_fields.h"

namespace plat {

constexpr std::string_view kQcowMagic = "QFI\xfb";

struct QcowHeaderV1 {
    uint8_t magic[4];           // kQcowMagic
    Be32 version;               // 1
    Be64 backing_file_offset;
    Be32 backing_file_size;
    Be32 modified;
    Be64 disk_size;             // bytes
    uint8_t cluster_bits;
    uint8_t l2_bits;            // an L2 table holds 2^l2_bits entries
    uint8_t padding[2];
    Be32 crypt_method;
    Be64 l1_table_offset;
};

struct QcowHeaderV2 {
    uint8_t magic[4];
    Be32 version;               // 2 or 3
    Be64 backing_file_offset;
    Be32 backing_file_size;
    Be32 cluster_bits;
    Be64 disk_size;
    Be32 crypt_method;
    Be32 l1_entries;
    Be64 l1_table_offset;
    Be64 refcount_table_offset;
    Be32 refcount_table_clusters;
    Be32 snapshot_count;
    Be64 snapshots_offset;
};

using QcowTableEntry = Be64;

static_assert(sizeof(QcowHeaderV1) == 48);
static_assert(offsetof(QcowHeaderV1, version) == 4);
static_assert(offsetof(QcowHeaderV1, disk_size) == 24);
static_assert(offsetof(QcowHeaderV1, cluster_bits) == 32);
static_assert(offsetof(QcowHeaderV1, l2_bits) == 33);
static_assert(offsetof(QcowHeaderV1, l1_table_offset) == 40);
static_assert(sizeof(QcowHeaderV2) == 72);
static_assert(offsetof(QcowHeaderV2, version) == 4);
static_assert(offsetof(QcowHeaderV2, cluster_bits) == 20);
static_assert(offsetof(QcowHeaderV2, disk_size) == 24);
static_assert(offsetof(QcowHeaderV2, l1_entries) == 36);
static_assert(offsetof(QcowHeaderV2, l1_table_offset) == 40);
static_assert(offsetof(QcowHeaderV2, refcount_table_offset) == 48);
static_assert(offsetof(QcowHeaderV2, refcount_table_clusters) == 56);
static_assert(sizeof(QcowTableEntry) == 8);

}  // namespace plat
