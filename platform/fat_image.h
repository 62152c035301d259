// A FAT disk image whose bytes are already in memory, or that any image
// source reads, as a volume; the same reader as open_fat_volume (volume.h)
// without a file. The bytes are copied; the source is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/image_source.h"
#include "platform/volume.h"

namespace plat {

std::unique_ptr<Volume> open_fat_volume_from_bytes(const uint8_t* data, size_t size, std::string& why);
std::unique_ptr<Volume> open_fat_volume_from_source(std::unique_ptr<ImageSource> source, std::string& why);

}  // namespace plat
