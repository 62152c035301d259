// The running program's own file, and a path cut into the parts DOS named:
// directory, name and extension.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The running program's path; empty when it cannot be told.
std::string own_path();

// Directory up to and including the last "\", "/" or ":"; name up to the
// next "."; extension the rest, dot included; each cut to its capacity
// (67, 8, 4).
void split_path(std::string_view path, std::string& dir, std::string& name, std::string& ext);

}  // namespace plat
