/*
 * Finds the program's path through /proc and cuts paths at their last separator and the first dot
 * after it.
 */
#include "core/program_path.h"

#include "core/fileio.h"

namespace plat {

std::string own_path() { return read_link("/proc/self/exe"); }

void split_path(std::string_view path, std::string& dir, std::string& name, std::string& ext) {
    size_t cut = path.find_last_of("\\/:");
    size_t start = (cut == std::string_view::npos) ? 0 : cut + 1;
    dir = std::string(path.substr(0, start)).substr(0, 67);
    std::string_view rest = path.substr(start);
    // "C:\DOS\A.B.TXT" gives "C:\DOS\", "A" and ".B.T".
    size_t dot = rest.find('.');
    name = std::string(rest.substr(0, dot)).substr(0, 8);
    ext = dot == std::string_view::npos ? std::string() : std::string(rest.substr(dot)).substr(0, 4);
}

}  // namespace plat
