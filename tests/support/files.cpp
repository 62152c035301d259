/*
 * Reads and writes whole files in binary, with the byte versions built on the string ones. Each
 * failure becomes an exception made from the path and errno.
 */
#include "support/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zt {

namespace {

// Reads errno, so call it right after the failing step.
std::runtime_error failure(const char* what, const std::filesystem::path& path) {
    return std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    // Clears what an earlier call left, which would otherwise pass for this file's reason.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw failure("cannot open", path);
    std::string content{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) throw failure("cannot read", path);
    return content;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string content = read_file(path);
    return {content.begin(), content.end()};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw failure("cannot open", path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a full disk may show only now; hence the check comes after
    // it.
    out.close();
    if (!out) throw failure("cannot write", path);
}

void write_bytes(const std::filesystem::path& path, std::span<const uint8_t> content) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

}  // namespace zt
