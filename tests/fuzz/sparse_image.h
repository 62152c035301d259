// A disk image written compactly as the image of zeros it mostly is, plus the
// bytes that differ: the input of the disk-image fuzzer and the form its kept
// inputs take. Layout, every number little-endian:
//   4 bytes   the image's size in bytes
//   then any number of patches, each
//   4 bytes   offset in the image
//   2 bytes   length
//   length bytes, written over the image at that offset
// Bytes no patch covers are zero. A later patch wins where patches overlap,
// bytes beyond the image's end are dropped, a patch cut short by the end of
// the input keeps the bytes it has, and a header cut short is ignored, so
// every input describes some image.
//
// Use: decode_sparse(input) once, then sparse_source() for the FAT reader or
// write_sparse_file() for a file the programs can open; encode_sparse() turns
// a real image into this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "volume/image/image_source.h"

namespace zt {

struct SparseImage {
    struct Patch {
        uint64_t offset = 0;
        size_t at = 0;        // where its bytes start in `bytes`
        size_t length = 0;
    };
    uint64_t size = 0;
    std::vector<uint8_t> bytes;   // the patches' bytes, in input order
    std::vector<Patch> patches;   // in input order, each inside the image
};

SparseImage decode_sparse(const uint8_t* data, size_t size);

// The compact form of `image`; runs of zeros shorter than a patch header
// are written out rather than starting a new patch. Images of 4 GiB or more
// do not fit the size field: empty result.
std::vector<uint8_t> encode_sparse(const std::vector<uint8_t>& image);

// Reads the described image the way the file and memory sources read theirs.
std::unique_ptr<plat::ImageSource> sparse_source(SparseImage image);

// Writes the image to `path` as a sparse file. False, with `why` set, when
// the file cannot be written.
bool write_sparse_file(const SparseImage& image, const std::string& path, std::string& why);

}  // namespace zt
