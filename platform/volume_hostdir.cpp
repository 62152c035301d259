#include "platform/volume.h"

namespace plat {

std::unique_ptr<Volume> open_host_volume(const std::string&, std::string& why) {
    why = "host directories are not supported yet";
    return nullptr;
}

}  // namespace plat
