// DOS 8.3 names for the host names of one directory.
//
// A host name that already is an 8.3 name keeps it, upper-cased. Any other
// name (long, several dots, a leading dot, spaces, characters DOS forbids,
// bytes above 0x7F), and a valid name whose upper-cased form an earlier name
// already took, gets an alias: up to six characters of its name, "~N", and up
// to three of its last extension, upper case, forbidden characters as "_".
// Names are handled in byte order, so the same directory content always gives
// the same aliases, and the byte-smallest of README.TXT and readme.txt keeps
// the plain name.
//
// Example:
//   assign_short_names({"readme.txt", "README.TXT", ".profile", "a b.c.d"})
//     -> {"README~1.TXT", "README.TXT", "PROFIL~1", "ABC~1.D"}
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// True when `name`, upper-cased, is a name DOS could hold: 1 to 8 characters,
// optionally a dot and 1 to 3 more, none of them forbidden.
bool is_short_name(std::string_view name);

// One 8.3 name per host name, unique within the set; out[i] is for names[i].
// The host names must differ from each other. A non-empty pinned[i] is the
// name names[i] keeps whatever else the set holds (a name given out earlier
// in the run); the others are made around it.
std::vector<std::string> assign_short_names(const std::vector<std::string_view>& names,
                                            const std::vector<std::string>& pinned = {});

}  // namespace plat
