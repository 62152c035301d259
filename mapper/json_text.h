// The pieces of text the JSON export is made of: strings, DOS names and
// times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvi {

// Appends `bytes` as a JSON string, quotes included. Valid UTF-8 passes as
// it is; every byte that is no part of valid UTF-8 is written as \u00XX,
// the character of that number (the byte read as Latin-1), so the string
// stays valid JSON and readers show the byte as a character. Control
// characters, the quote and the backslash are escaped.
void append_json_string(std::string& out, std::string_view bytes);

// A name in code page 437 (every name DOS shows) as UTF-8.
std::string dos_name_utf8(std::string_view name);

// A packed DOS time stamp read as UTC, in seconds since 1970. The fields
// are taken as they come; a stamp that names no date (month 0, day 0) is
// counted from the first of its month or year.
int64_t stamp_seconds(uint32_t stamp);

}  // namespace zorvi
