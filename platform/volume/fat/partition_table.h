// The partitions of a hard-disk image that may hold a FAT volume, in the
// order of their numbers: on an MBR disk the primary partitions of a FAT
// type (1 to 4), then the logical ones of every extended partition, along
// the chain of its extended boot records (5 on); on a GPT disk (a protective
// MBR) the EFI System and basic data partitions, in the order of the
// partition array.
//
// The walk is bounded by the image: every extended boot record is read at
// most once and must lie inside the image; the GPT's header and array must
// pass their CRCs (the backup at the disk's end stands in for a damaged
// primary copy) and lie inside the image. A partition may still start past
// the image's end; opening it says so.
//
// Example:
//   std::string why;
//   for (const Partition& p : fat_partitions(image, why)) try_volume_at(p.offset);
//   // none found: `why` may say what in the tables was damaged
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/image/image_source.h"

namespace plat {

struct Partition {
    std::string name;      // for messages: "partition 5 (type 0x06)", "GPT partition 2 (basic data)"
    uint64_t offset = 0;   // bytes from the start of the image
    uint64_t size = 0;
};

// The candidates, first to last; empty when the first sector holds no
// partition table or none of FAT. `why` is set when a table was found
// damaged (a GPT whose copies both fail their checks, a broken chain of
// extended boot records); partitions found before the damage still count.
std::vector<Partition> fat_partitions(ImageSource& image, std::string& why);

}  // namespace plat
