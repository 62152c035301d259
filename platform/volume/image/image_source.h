// Read-only random access to the bytes of a disk image. Implementations:
//   image_source.cpp  a file or block device read with pread, or a copy held
//                     in memory;
//   image_gzip.cpp    a raw image compressed with gzip, inflated on demand;
//   image_vhd.cpp     a VHD (fixed or dynamic) or VHDX virtual disk;
//   image_qcow.cpp    a qcow or qcow2 virtual disk (plain or compressed);
//   image_vmdk.cpp    a VMDK virtual disk (sparse, stream-optimized, flat);
//   image_vdi.cpp     a VDI virtual disk (dynamic or fixed);
//   image_floppy.cpp  a floppy container (ImageDisk, TeleDisk, CopyQM, ...)
//                     in the sector order of a raw image.
//
// Calls: open one (null and `why` set when the file is not what the opener
// reads, or is damaged); then size() and read() in any order, any number of
// times. Nothing is ever written to the file.
//
// Example:
//   auto file = open_image_file("disk.img.gz", why);
//   auto disk = open_gzip_image(std::move(file), why);
//   uint8_t boot[512];
//   if (disk && disk->read(0, boot, sizeof boot)) { ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    uint64_t size() const { return size_; }
    // Reads exactly n bytes at offset `off`; false when any of them lies
    // outside the image or cannot be read.
    virtual bool read(uint64_t off, void* dst, size_t n) = 0;

protected:
    uint64_t size_ = 0;
};

// Opens a regular file or block device read-only. Null, with `why` set, when
// it cannot be opened or is neither.
std::unique_ptr<ImageSource> open_image_file(const std::string& path, std::string& why);

// A private copy of `size` bytes at `data`.
std::unique_ptr<ImageSource> image_from_bytes(const uint8_t* data, size_t size);

// The uncompressed bytes of a gzip file. Opening reads the whole file once
// to check it and to note where reading can resume.
std::unique_ptr<ImageSource> open_gzip_image(std::unique_ptr<ImageSource> file, std::string& why);

// The disk inside a VHD or VHDX file. A differencing disk is refused.
std::unique_ptr<ImageSource> open_vhd_image(const std::string& path, std::string& why);

// The disk inside a qcow or qcow2 file. One with a backing file, or
// encrypted, is refused.
std::unique_ptr<ImageSource> open_qcow_image(const std::string& path, std::string& why);

// The disk of a VMDK descriptor or monolithic file, with its extent files
// (looked for beside it). One with a parent disk is refused, and so is one
// whose extent file is missing, naming that file.
std::unique_ptr<ImageSource> open_vmdk_image(const std::string& path, std::string& why);

// The disk inside a VDI file. A differencing disk is refused.
std::unique_ptr<ImageSource> open_vdi_image(std::unique_ptr<ImageSource> file, std::string& why);

// The sectors of a floppy container, through the container reader named
// `format` ("imd", "tele", "copyqm", "ldbs", ...). The container is copied to
// memory first (at most a few MiB), so its reader never touches the file.
std::unique_ptr<ImageSource> open_floppy_image(ImageSource& container, const char* format,
                                               std::string& why);

}  // namespace plat
