// The boot sector of a FAT volume, as it lies at the volume's first byte:
// the jump to the boot code, the BIOS parameter block, FAT32's extension of
// it, and the 55AA signature that ends the sector. FAT12 and FAT16 keep
// other fields where FAT32 keeps its extension; a reader takes those only
// when fat16_size is zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/image/byte_fields.h"

namespace plat {

// The two bytes that end a bootable sector, a boot sector or an MBR.
struct BootSignature {
    uint8_t bytes[2];
    bool present() const { return bytes[0] == 0x55 && bytes[1] == 0xAA; }
};

struct BootSector {
    uint8_t jump[3];               // to the boot code
    uint8_t oem_name[8];
    Le16 bytes_per_sector;
    uint8_t sectors_per_cluster;
    Le16 reserved_sectors;         // before the first FAT, the boot sector included
    uint8_t fat_count;
    Le16 root_entries;             // FAT12/16: the fixed root directory's slots; FAT32: 0
    Le16 total_sectors16;          // 0: see total_sectors32
    uint8_t media;
    Le16 fat16_size;               // sectors per FAT; 0 on FAT32, which keeps fat32_size
    Le16 sectors_per_track;
    Le16 heads;
    Le32 hidden_sectors;
    Le32 total_sectors32;
    // FAT32 only
    Le32 fat32_size;
    Le16 fat32_flags;              // kFat32MirroringOff, kFat32ActiveFat
    Le16 fat32_version;
    Le32 fat32_root_cluster;
    Le16 fat32_info_sector;        // the FSInfo sector, which keeps a free count of its own
    Le16 fat32_backup_sector;
    uint8_t boot_code[458];
    BootSignature signature;
};

static_assert(sizeof(BootSector) == 512);
static_assert(offsetof(BootSector, bytes_per_sector) == 11);
static_assert(offsetof(BootSector, sectors_per_cluster) == 13);
static_assert(offsetof(BootSector, reserved_sectors) == 14);
static_assert(offsetof(BootSector, fat_count) == 16);
static_assert(offsetof(BootSector, root_entries) == 17);
static_assert(offsetof(BootSector, total_sectors16) == 19);
static_assert(offsetof(BootSector, media) == 21);
static_assert(offsetof(BootSector, fat16_size) == 22);
static_assert(offsetof(BootSector, total_sectors32) == 32);
static_assert(offsetof(BootSector, fat32_size) == 36);
static_assert(offsetof(BootSector, fat32_flags) == 40);
static_assert(offsetof(BootSector, fat32_root_cluster) == 44);
static_assert(offsetof(BootSector, fat32_info_sector) == 48);
static_assert(offsetof(BootSector, signature) == 510);

// FAT32's flags: with mirroring off only one FAT is kept up to date, the
// one the low bits name.
constexpr uint16_t kFat32MirroringOff = 0x80;
constexpr uint16_t kFat32ActiveFat = 0x0F;

// Old DOS disks may lack 55AA but always start with a jump to the boot code.
inline bool has_boot_jump(const BootSector& s) {
    return s.jump[0] == 0xE9 || (s.jump[0] == 0xEB && s.jump[2] == 0x90);
}

inline bool looks_like_boot_sector(const BootSector& s) { return has_boot_jump(s) || s.signature.present(); }

}  // namespace plat
