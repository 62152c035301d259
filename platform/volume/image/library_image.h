// The disk inside a virtual disk file opened by one of the two similar C
// libraries for VHD and qcow, as an ImageSource. `Lib` adapts one library:
//   File, Error                         its handle types;
//   free_file(file)                     frees a handle, open or not;
//   close_file(file)                    closes an open file;
//   read(file, dst, n, off)             bytes read at `off`, or -1;
//   trace(error, text, size)            the error's messages, innermost first,
//                                       one to a line, as
//                                       "function_name: text.";
//   free_error(error)                   frees the error.
// A handle is owned from the moment the library makes it: as a FileHandle
// until the file is open, as an OpenFile after.
// Used by image_vhd.cpp and image_qcow.cpp only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "volume/image/image_source.h"

namespace plat {

template <typename Lib>
struct FreeFile {
    void operator()(typename Lib::File* f) const { Lib::free_file(f); }
};
template <typename Lib>
using FileHandle = std::unique_ptr<typename Lib::File, FreeFile<Lib>>;

template <typename Lib>
struct CloseAndFreeFile {
    void operator()(typename Lib::File* f) const {
        Lib::close_file(f);
        Lib::free_file(f);
    }
};
template <typename Lib>
using OpenFile = std::unique_ptr<typename Lib::File, CloseAndFreeFile<Lib>>;

template <typename Lib>
class LibraryImage : public ImageSource {
public:
    LibraryImage(OpenFile<Lib> file, uint64_t size) : file_(std::move(file)) { size_ = size; }

    bool read(uint64_t off, void* dst, size_t n) override {
        if (off > size_ || n > size_ - off) return false;
        if (n == 0) return true;
        const ssize_t got = Lib::read(file_.get(), dst, n, static_cast<off_t>(off));
        return got >= 0 && static_cast<size_t>(got) == n;
    }

private:
    OpenFile<Lib> file_;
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
