#include "dos/disk_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "volume/fat/fat_layout.h"
#include "volume/image/image_source.h"

namespace plat {
namespace {

constexpr size_t kHead = 512;
constexpr uint64_t kIsoDescriptor = 16 * 2048;

enum class Kind { gzip, vhd, qcow, floppy, iso, plain };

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

bool starts_with(const std::array<uint8_t, kHead>& head, size_t have, std::string_view magic) {
    return have >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin(),
                                              [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

Found identify(ImageSource& src, const std::array<uint8_t, kHead>& head, size_t have) {
    if (starts_with(head, have, "\x1f\x8b")) return {Kind::gzip};
    if (starts_with(head, have, "QFI\xfb")) return {Kind::qcow};
    if (starts_with(head, have, "vhdxfile") || starts_with(head, have, "conectix")) return {Kind::vhd};
    for (const auto& s : kFloppySignatures)
        if (starts_with(head, have, s.magic)) return {Kind::floppy, s.format};
    std::array<uint8_t, 8> footer{};
    if (src.size() >= kHead && src.read(src.size() - kHead, footer.data(), footer.size()) &&
        std::memcmp(footer.data(), "conectix", 8) == 0)
        return {Kind::vhd};   // a fixed VHD keeps its only header at the end
    std::array<uint8_t, 6> cd{};
    if (src.read(kIsoDescriptor, cd.data(), cd.size()) && std::memcmp(cd.data() + 1, "CD001", 5) == 0)
        return {Kind::iso};
    return {Kind::plain};
}

// Old DOS disks may lack 55AA but always start with a jump to the boot code.
bool starts_with_jump(const std::array<uint8_t, kHead>& s, size_t have) {
    return have == kHead && (s[0] == 0xE9 || (s[0] == 0xEB && s[2] == 0x90));
}

bool looks_like_boot_sector(const std::array<uint8_t, kHead>& s, size_t have) {
    return starts_with_jump(s, have) || (have == kHead && s[510] == 0x55 && s[511] == 0xAA);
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
    std::array<uint8_t, kHead> head{};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(src->size(), kHead));
    if (!src->read(0, head.data(), have)) {
        why = "cannot read the start of the file";
        return nullptr;
    }
    const Found found = identify(*src, head, have);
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
        case Kind::qcow: {
            const bool vhd = found.kind == Kind::vhd;
            if (in_gzip) {
                why = std::string(vhd ? "a VHD" : "a qcow") + " image: unpack it first (gunzip)";
                return nullptr;
            }
            src.reset();
            return open_inner_disk(vhd ? open_vhd_image(path, why) : open_qcow_image(path, why),
                                   vhd ? "the VHD image" : "the qcow image", path, why);
        }
        case Kind::floppy:
            return open_inner_disk(open_floppy_image(*src, found.floppy_format, why), "the floppy image", path, why);
        case Kind::iso:
            // A FAT volume may hold those bytes in a file at that very
            // offset; a CD-ROM never starts with a FAT boot sector.
            if (std::string fat_why; starts_with_jump(head, have) && find_fat_volume(*src, fat_why))
                return open_fat_volume(std::move(src), path, why);
            return open_iso_volume(std::move(src), why);
        case Kind::plain:
            break;
    }
    if (!looks_like_boot_sector(head, have)) {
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
