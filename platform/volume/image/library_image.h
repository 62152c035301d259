// The disk inside a virtual disk file opened by one of the two similar C
// libraries for VHD and qcow, as an ImageSource. `Lib` adapts one library:
//   File, Error                         its handle types;
//   read(file, dst, n, off)             bytes read at `off`, or -1;
//   close_and_free(file)                closes the file and frees the handle;
//   trace(error, text, size)            the error's messages, innermost first,
//                                       one to a line, as
//                                       "function_name: text.";
//   free_error(error)                   frees the error.
// Used by image_vhd.cpp and image_qcow.cpp only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "volume/image/image_source.h"

namespace plat {

template <typename Lib>
class LibraryImage : public ImageSource {
public:
    LibraryImage(typename Lib::File* file, uint64_t size) : file_(file) { size_ = size; }
    ~LibraryImage() override { Lib::close_and_free(file_); }
    LibraryImage(const LibraryImage&) = delete;
    LibraryImage& operator=(const LibraryImage&) = delete;

    bool read(uint64_t off, void* dst, size_t n) override {
        if (off > size_ || n > size_ - off) return false;
        if (n == 0) return true;
        const ssize_t got = Lib::read(file_, dst, n, static_cast<off_t>(off));
        return got >= 0 && static_cast<size_t>(got) == n;
    }

private:
    typename Lib::File* file_;
};

// The innermost message of the library's error, without the name of the
// function that raised it, as one line; frees the error.
template <typename Lib>
std::string take_library_error(typename Lib::Error*& error) {
    char trace[1024] = "";
    if (error) Lib::trace(error, trace, sizeof trace);
    Lib::free_error(&error);
    std::string s(trace);
    s = s.substr(0, s.find('\n'));
    const size_t colon = s.find(": ");
    if (colon != std::string::npos && s.find(' ') > colon) s.erase(0, colon + 2);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s.empty() ? "unknown error" : s;
}

}  // namespace plat
