// Names from a disk, an image or the environment, made safe to print in a
// message: a terminal must never act on a control byte or a stray byte
// inside a file name, and a message must stay one line.
//
//     escaped_for_message("bad\033[31mRED\nline\xff")   // bad\033[31mRED\nline\xff, as plain text
//
// Printable ASCII and valid UTF-8 pass unchanged (backslashes too, so DOS
// paths read as they are); \n, \r and \t are written so; every other byte
// below 0x20 and 0x7F as three octal digits (\033, \177); C1 controls
// (U+0080 to U+009F, which some terminals obey) and bytes that are no part
// of a valid UTF-8 sequence as \xHH. Escaping escaped text changes nothing.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::string escaped_for_message(std::string_view text);

}  // namespace plat
