// The lines zorvi writes on standard error about a mistyped command line.
// Each is one line without its line end; empty when there is nothing to say.
#pragma once

#include <string>
#include <string_view>

namespace zorvi {

// The characters of a switch word (upper case) that are no switch.
std::string unknown_switch_note(std::string_view word);

// A drive that does not exist. `drivespec` is the drive word (upper case);
// `letter_mapped` tells a letter whose DOSDRIVE_ mapping could not be used
// (the drive table has said why: nothing more to say) from one without any.
std::string missing_drive_note(std::string_view drivespec, bool letter_mapped);

}  // namespace zorvi
