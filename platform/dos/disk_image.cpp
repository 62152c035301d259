#include "dos/disk_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "volume/fat/boot_sector.h"
#include "volume/fat/fat_layout.h"
#include "volume/image/byte_fields.h"
#include "volume/image/gzip_member.h"
#include "volume/image/image_source.h"
#include "volume/image/qcow_header.h"
#include "volume/image/vdi_header.h"
#include "volume/image/vhd_footer.h"
#include "volume/iso/iso9660.h"

namespace plat {
namespace {

// The start of the file, as much of it as a boot sector holds.
constexpr size_t kHead = sizeof(BootSector);
using Head = std::array<uint8_t, kHead>;

enum class Kind { gzip, vhd, qcow, vmdk, vdi, floppy, iso, plain };

struct Found {
    Kind kind = Kind::plain;
    const char* floppy_format = nullptr;   // libdsk's name for the container
};

struct FloppySignature {
    std::string_view magic;
    const char* format;
};

constexpr std::array<FloppySignature, 8> kFloppySignatures{{
    {"IMD ", "imd"},
    {std::string_view("TD\0", 3), "tele"},   // TeleDisk, plain
    {std::string_view("td\0", 3), "tele"},   // TeleDisk, "advanced" compression
    {"CQ\x14", "copyqm"},
    {std::string_view("LBS\1DSK\2", 8), "ldbs"},
    {"MV - CPC", "dsk"},
    {"EXTENDED CPC DSK File", "edsk"},
    {"ACT Apricot disk image\x1a\x04", "apridisk"},
}};

bool starts_with(const Head& head, size_t have, std::string_view magic) {
    return have >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin(),
                                              [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// A VMDK file: a sparse extent (which a monolithic file begins with), an
// ESX sparse extent, or a descriptor of its own.
constexpr std::array<std::string_view, 3> kVmdkSignatures{{"KDMV", "COWD", "# Disk DescriptorFile"}};

// A VDI file: a line of text, then the signature.
bool is_vdi(const Head& head, size_t have) {
    static_assert(sizeof(VdiHeader) <= kHead);
    return have == kHead && starts_with(head, have, "<<< ") &&
           load<VdiHeader>(head.data()).signature == kVdiSignature;
}

Found identify(ImageSource& src, const Head& head, size_t have) {
    if (starts_with(head, have, kGzipMagic)) return {Kind::gzip};
    if (starts_with(head, have, kQcowMagic)) return {Kind::qcow};
    if (starts_with(head, have, kVhdxSignature) || starts_with(head, have, kVhdCookie)) return {Kind::vhd};
    for (std::string_view magic : kVmdkSignatures)
        if (starts_with(head, have, magic)) return {Kind::vmdk};
    if (is_vdi(head, have)) return {Kind::vdi};
    for (const auto& s : kFloppySignatures)
        if (starts_with(head, have, s.magic)) return {Kind::floppy, s.format};
    VhdFooter footer{};
    if (src.size() >= sizeof footer && src.read(src.size() - sizeof footer, footer.cookie, sizeof footer.cookie) &&
        matches(footer.cookie, kVhdCookie))
        return {Kind::vhd};   // a fixed VHD keeps its only header at the end
    // The type and the identifier; the version byte that follows is not needed.
    VolumeDescriptorHead cd{};
    if (src.read(kIsoFirstDescriptorOffset, &cd, offsetof(VolumeDescriptorHead, version)) && has_iso_standard_id(cd))
        return {Kind::iso};
    return {Kind::plain};
}

// The head as a boot sector; none when the file is shorter than one.
std::optional<BootSector> boot_sector(const Head& head, size_t have) {
    if (have < kHead) return std::nullopt;
    return load<BootSector>(head.data());
}

// The hard disk or floppy inside a container: a FAT volume or an MBR disk.
std::unique_ptr<Volume> open_inner_disk(std::unique_ptr<ImageSource> disk, const std::string& kind,
                                        const std::string& name, std::string& why) {
    if (!disk) return nullptr;
    auto vol = open_fat_volume(std::move(disk), name, why);
    if (!vol) why = kind + " holds no usable disk: " + why;
    return vol;
}

std::unique_ptr<Volume> open_contents(const std::string& path, std::unique_ptr<ImageSource> src, bool in_gzip,
                                      std::string& why) {
    Head head{};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(src->size(), kHead));
    if (!src->read(0, head.data(), have)) {
        why = "cannot read the start of the file";
        return nullptr;
    }
    const Found found = identify(*src, head, have);
    const std::optional<BootSector> boot = boot_sector(head, have);
    switch (found.kind) {
        case Kind::gzip: {
            if (in_gzip) {
                why = "gzip inside gzip: unpack the outer one first";
                return nullptr;
            }
            auto inner = open_gzip_image(std::move(src), why);
            if (!inner) return nullptr;
            auto vol = open_contents(path, std::move(inner), true, why);
            if (!vol) why = "inside the gzip file: " + why;
            return vol;
        }
        case Kind::vhd:
        case Kind::qcow:
        case Kind::vmdk: {
            // Their libraries open the file by name.
            const char* what = found.kind == Kind::vhd ? "VHD" : found.kind == Kind::qcow ? "qcow" : "VMDK";
            if (in_gzip) {
                why = std::string("a ") + what + " image: unpack it first (gunzip)";
                return nullptr;
            }
            src.reset();
            auto disk = found.kind == Kind::vhd    ? open_vhd_image(path, why)
                        : found.kind == Kind::qcow ? open_qcow_image(path, why)
                                                   : open_vmdk_image(path, why);
            return open_inner_disk(std::move(disk), std::string("the ") + what + " image", path, why);
        }
        case Kind::vdi:
            return open_inner_disk(open_vdi_image(std::move(src), why), "the VDI image", path, why);
        case Kind::floppy:
            return open_inner_disk(open_floppy_image(*src, found.floppy_format, why), "the floppy image", path, why);
        case Kind::iso:
            // A FAT volume may hold those bytes in a file at that very
            // offset; a CD-ROM never starts with a FAT boot sector.
            if (std::string fat_why; boot && has_boot_jump(*boot) && find_fat_volume(*src, fat_why))
                return open_fat_volume(std::move(src), path, why);
            return open_iso_volume(std::move(src), path, why);
        case Kind::plain:
            break;
    }
    if ((!boot || !looks_like_boot_sector(*boot)) && !is_bpb_less_floppy(*src)) {
        why = "not a disk image: no FAT boot sector, no known container signature";
        return nullptr;
    }
    return open_fat_volume(std::move(src), path, why);
}

}  // namespace

std::unique_ptr<Volume> open_disk_image(const std::string& path, std::string& why) {
    auto file = open_image_file(path, why);
    if (!file) return nullptr;
    return open_contents(path, std::move(file), false, why);
}

}  // namespace plat
