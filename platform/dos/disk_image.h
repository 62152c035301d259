// A disk image file of any kind the drives accept, told by its contents
// (never by its name): first the container, by its signature (gzip, VHD,
// VHDX, qcow, qcow2, VMDK, VDI, ImageDisk, TeleDisk, CopyQM, LDBS, CPC DSK,
// ApriDisk),
// then what the container holds: an ISO 9660 CD-ROM, a FAT volume, or an MBR
// disk with a FAT partition. The file is opened read-only and never written.
#pragma once

#include <memory>
#include <string>

#include "volume/volume.h"

namespace plat {

// Null, with `why` set to one line saying what was found, when the file is
// none of these or is damaged.
std::unique_ptr<Volume> open_disk_image(const std::string& path, std::string& why);

}  // namespace plat
