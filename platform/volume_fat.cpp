/*
 * Refuses every image path unread: the caller gets null and `why`.
 */
#include "platform/volume.h"

namespace plat {

std::unique_ptr<Volume> open_fat_volume(const std::string&, std::string& why) {
    why = "disk images are not supported yet";
    return nullptr;
}

}  // namespace plat
