// The steps of a DOS directory path as the volumes take it: "\" is the
// root, "\DOS\UTIL\" is two steps down, "." and ".." are steps like any
// other and left to the volume. The path must begin and end with "\" and
// hold no empty step; otherwise there are no steps at all:
//     dos_path_steps("\\DOS\\UTIL\\")  ->  {"DOS", "UTIL"}
//     dos_path_steps("\\")             ->  {}
//     dos_path_steps("\\DOS")          ->  nullopt (no closing "\")
//     dos_path_steps("\\DOS\\\\")      ->  nullopt (an empty step)
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace plat {

inline std::optional<std::vector<std::string_view>> dos_path_steps(std::string_view dir) {
    if (dir.empty() || dir.front() != '\\' || dir.back() != '\\') return std::nullopt;
    std::vector<std::string_view> steps;
    for (size_t i = 1; i < dir.size();) {
        const size_t end = dir.find('\\', i);
        if (end == i) return std::nullopt;
        steps.push_back(dir.substr(i, end - i));
        i = end + 1;
    }
    return steps;
}

}  // namespace plat
