// DOS 8.3 names for the long names of one directory: a host directory's,
// or a CD-ROM's.
//
// A host name is read as UTF-8, upper-cased as Unicode does and written in
// code page 437 ("Müller.txt" is "MÜLLER.TXT"); a name that is not UTF-8 is
// read byte by byte, every byte above 0x7F starting a character code page
// 437 lacks. When that form is an 8.3 name the name keeps it. Any other name
// (long, several dots, a leading dot, spaces, characters DOS forbids or code
// page 437 lacks), and a valid name whose form an earlier name already took,
// gets an alias: up to six characters of its form, "~N", and up to three of
// its last extension, forbidden and lacking characters as "_".
// Names are handled in byte order, so the same directory content always gives
// the same aliases, and the byte-smallest of README.TXT and readme.txt keeps
// the plain name.
//
// Example:
//   assign_short_names({"readme.txt", "README.TXT", ".profile", "a b.c.d", "Übung", "Ÿ"})
//     -> {"README~1.TXT", "README.TXT", "PROFIL~1", "ABC~1.D", "ÜBUNG", "_~1"}
//   (the Ü as code page 437's byte 0x9A)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// True when `name`, in code page 437, is a name DOS could hold: 1 to 8
// characters, optionally a dot and 1 to 3 more, none of them forbidden
// (controls, space, 0x7F, 0xFF, "*+,./:;<=>?[\]| and the double quote).
// ASCII lower case counts as its upper case.
bool is_short_name(std::string_view name);

// One 8.3 name per host name, unique within the set; out[i] is for names[i].
// A name given twice (an ISO 9660 directory may hold one so) is kept at most
// once; the other gets an alias. A non-empty pinned[i] is the
// name names[i] keeps whatever else the set holds (a name given out earlier
// in the run); the others are made around it.
std::vector<std::string> assign_short_names(const std::vector<std::string_view>& names,
                                            const std::vector<std::string>& pinned = {});

}  // namespace plat
