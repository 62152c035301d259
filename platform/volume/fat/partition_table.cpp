/*
 * Turns the partition tables of a disk image into byte ranges that may hold a FAT volume.
 * fat_partitions() reads sector 0 and takes one of two routes: a protective entry hands the whole
 * disk to add_gpt(), otherwise the primary entries are taken directly and add_logical() walks each
 * extended partition. Both routes append to the same vector, and damage is told through `why`
 * without dropping what was already found. Extended boot records and GPT structures are checked
 * against the image size before they are read.
 */
#include "volume/fat/partition_table.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include "volume/fat/gpt.h"
#include "volume/fat/mbr.h"

namespace plat {
namespace {

constexpr uint64_t kSector = kMbrSectorBytes;
// No disk's partition array comes near this; 128 entries of 128 bytes are usual.
constexpr uint64_t kMaxGptArray = 4u << 20;
// Sectors beyond this would overflow a byte offset.
constexpr uint64_t kMaxSector = UINT64_MAX / kSector / 2;

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// The partition types of FAT12, FAT16 (below and above 32 MiB, and by
// LBA) and FAT32 (by CHS and by LBA).
bool is_fat_type(uint8_t t) {
    return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E;
}

// `first_sector` must count from the start of the disk; the entry's own field may be relative, so
// the caller resolves it. The count is widened before multiplying, since a 32-bit product would
// wrap from 4 GiB on.
Partition mbr_partition(unsigned number, const PartitionEntry& p, uint64_t first_sector) {
    return {"partition " + std::to_string(number) + " (type " + hex(p.type) + ")", first_sector * kSector,
            uint64_t{p.sector_count} * kSector};
}

uint32_t crc_of(const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// The logical partitions along the chain of extended boot records that
// starts at the extended partition `extended`; numbers go on from `number`.
void add_logical(ImageSource& image, const PartitionEntry& extended, unsigned& number, std::vector<Partition>& out,
                 std::string& why) {
    // Two origins apply along the chain: a logical partition counts from its own boot record, the
    // link to the next record from the extended partition's start. With base 1000, a logical start
    // of 63 gives sector 1063; a link of 500 leads to the record at 1500, whose logical start of
    // 63 gives 1563.
    const uint64_t base = extended.first_sector;
    std::unordered_set<uint64_t> seen;
    for (uint64_t at = base;;) {
        if (!seen.insert(at).second) {
            why = "the chain of extended boot records leads back into itself";
            return;
        }
        Ebr ebr;
        if (at >= image.size() / kSector || !image.read(at * kSector, &ebr, sizeof ebr)) {
            why = "an extended boot record lies beyond the end of the image";
            return;
        }
        if (!ebr.signature.present()) {
            why = "an extended boot record lacks its 55AA signature";
            return;
        }
        const PartitionEntry& p = ebr.logical;
        // A used entry takes a number even when it is not FAT, so later partitions keep theirs: a
        // non-FAT entry followed by a FAT one yields only partition 6.
        if (p.type != 0 && p.sector_count != 0) {
            if (is_fat_type(p.type) && p.first_sector != 0) out.push_back(mbr_partition(number, p, at + p.first_sector));
            ++number;
        }
        if (!is_extended_type(ebr.next.type) || ebr.next.first_sector == 0) return;
        at = base + ebr.next.first_sector;
    }
}

// One copy of the GPT, its header at sector `lba`, checked: the header and
// its partition array (into `array`). False, with `why` set, when it fails.
bool read_gpt_copy(ImageSource& image, uint64_t lba, GptHeader& header, std::vector<uint8_t>& array, std::string& why) {
    uint8_t sector[kSector];
    if (lba >= image.size() / kSector || !image.read(lba * kSector, sector, sizeof sector)) {
        why = "the header lies beyond the end of the image";
        return false;
    }
    header = load<GptHeader>(sector);
    if (!matches(header.signature, kGptSignature)) {
        why = "there is no header";
        return false;
    }
    // The CRC below runs over as many bytes as the header claims, so the claim must fit the sector
    // buffer and cover every field used here.
    const uint32_t size = header.header_size;
    if (size < sizeof(GptHeader) || size > kSector) {
        why = "the header claims " + std::to_string(size) + " bytes";
        return false;
    }
    // The header's CRC is computed with its own field zeroed. Only the copy in `sector` is
    // changed; `header` keeps the stored value for the comparison.
    GptHeader unsealed = header;
    unsealed.header_crc = 0;
    store(unsealed, sector);
    if (crc_of(sector, size) != header.header_crc) {
        why = "the header's CRC does not match";
        return false;
    }
    // An intact header must also be in its place: a primary header copied unchanged to the last
    // sector passes its CRC but is refused here.
    if (header.current_lba != lba) {
        why = "the header at sector " + std::to_string(lba) + " claims to lie at sector " +
              std::to_string(uint64_t{header.current_lba});
        return false;
    }
    const uint64_t entry = header.entry_size, bytes = entry * header.entry_count;
    if (entry < sizeof(GptEntry) || entry % 8 != 0) {
        why = "partition entries of " + std::to_string(entry) + " bytes";
        return false;
    }
    if (bytes > kMaxGptArray) {
        why = "a partition array of " + std::to_string(bytes) + " bytes";
        return false;
    }
    const uint64_t at = header.entries_lba;
    // The first test keeps `at * kSector` below the image size, so the subtraction in the second
    // cannot wrap.
    if (at >= image.size() / kSector || bytes > image.size() - at * kSector) {
        why = "the partition array lies beyond the end of the image";
        return false;
    }
    array.resize(static_cast<size_t>(bytes));
    if (!image.read(at * kSector, array.data(), array.size())) {
        why = "the partition array cannot be read";
        return false;
    }
    if (crc_of(array.data(), array.size()) != header.entries_crc) {
        why = "the partition array's CRC does not match";
        return false;
    }
    return true;
}

template <size_t N>
bool same_guid(const uint8_t (&a)[N], const uint8_t (&b)[N]) {
    return std::equal(std::begin(a), std::end(a), std::begin(b));
}

// The FAT candidates of a GPT disk, from the primary copy or, when that
// fails its checks, from the backup in the disk's last sector.
void add_gpt(ImageSource& image, std::vector<Partition>& out, std::string& why) {
    GptHeader header;
    std::vector<uint8_t> array;
    std::string primary, backup;
    // The backup is read only when the primary fails, and then overwrites both `header` and
    // `array`. If it passes, `why` stays untouched.
    if (!read_gpt_copy(image, kGptHeaderSector, header, array, primary) &&
        !read_gpt_copy(image, image.size() / kSector - 1, header, array, backup)) {
        why = "GPT: " + primary + " (the backup at the disk's end: " + backup + ")";
        return;
    }
    const size_t entry_size = header.entry_size;
    // Entries are stepped by the header's entry size, which may exceed GptEntry. Skipped entries
    // still count, so numbers follow the position in the array.
    for (size_t i = 0; i < header.entry_count; ++i) {
        const GptEntry e = load<GptEntry>(&array[i * entry_size]);
        const char* kind = same_guid(e.type_guid, kGptEfiSystem)   ? "EFI system"
                           : same_guid(e.type_guid, kGptBasicData) ? "basic data"
                                                                   : nullptr;
        // The last sector is inclusive: 2048 to 4095 is 2048 sectors, or 1048576 bytes.
        const uint64_t first = e.first_lba, last = e.last_lba;
        if (!kind || first == 0 || last < first || last > kMaxSector) continue;
        out.push_back({"GPT partition " + std::to_string(i + 1) + " (" + kind + ")", first * kSector,
                       (last - first + 1) * kSector});
    }
}

}  // namespace

std::vector<Partition> fat_partitions(ImageSource& image, std::string& why) {
    std::vector<Partition> out;
    Mbr mbr;
    if (!image.read(0, &mbr, sizeof mbr) || !mbr.signature.present()) return out;
    const auto* begin = std::begin(mbr.partitions);
    const auto* end = std::end(mbr.partitions);
    // One protective entry in any slot is enough, and there is no falling back to the other MBR
    // entries if the GPT fails.
    if (std::any_of(begin, end, [](const PartitionEntry& p) { return p.type == kGptProtective; })) {
        add_gpt(image, out, why);
        return out;
    }
    for (const auto* p = begin; p != end; ++p)
        if (is_fat_type(p->type) && p->first_sector != 0 && p->sector_count != 0)
            out.push_back(mbr_partition(static_cast<unsigned>(p - begin) + 1, *p, p->first_sector));
    // Logical numbers start after the four primary slots, used or not, and run on across all
    // extended partitions because add_logical() advances `number` by reference.
    unsigned number = 5;
    for (const auto* p = begin; p != end; ++p)
        if (is_extended_type(p->type) && p->first_sector != 0) add_logical(image, *p, number, out, why);
    return out;
}

}  // namespace plat
