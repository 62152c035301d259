// A shared library opened at run time, on first use: a run that never needs
// it neither maps nor relocates it (nor what it depends on) at start-up.
//
// A missing library or function is told in words, never a crash: why()
// names the library, the package that provides it and the loader's reason.
//
// Example:
//   SharedLibrary z("libz.so.1", "zlib1g");
//   const char* (*version)() = nullptr;
//   if (!z.bind(version, "zlibVersion")) report(z.why());
//   else puts(version());
#pragma once

#include <string>

namespace plat {

class SharedLibrary {
public:
    SharedLibrary(const char* soname, const char* package);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Empty while the library and every function asked for were found.
    const std::string& why() const { return why_; }

    // Points `function` at the library's function `name`; false (and why()
    // set) when the library or the function is not there.
    template <typename Function>
    bool bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(address(name));
        return function != nullptr;
    }

private:
    void* address(const char* name);

    void* handle_ = nullptr;
    std::string soname_;
    std::string package_;
    std::string why_;
};

}  // namespace plat
