// Whole files in and out, for fixtures and for checking what a program left.
// A file that cannot be read or written throws std::runtime_error naming it
// and the reason, so a test never compares against an empty string that
// only stands for a failed read.
//
//     zt::write_file(dir / "A.TXT", "line\r\n");
//     EXPECT_EQ(zt::read_file(dir / "A.TXT"), "line\r\n");
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

std::string read_file(const std::filesystem::path& path);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);

// Replaces the file's content, making the file if needed.
void write_file(const std::filesystem::path& path, std::string_view content);
void write_bytes(const std::filesystem::path& path, std::span<const uint8_t> content);

}  // namespace zt
