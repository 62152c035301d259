// A FAT disk image whose bytes are already in memory, as a volume; the same
// reader as open_fat_volume (volume.h) without a file. The bytes are copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "volume/volume.h"

namespace plat {

std::unique_ptr<Volume> open_fat_volume_from_bytes(const uint8_t* data, size_t size, std::string& why);

}  // namespace plat
