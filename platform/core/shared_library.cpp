/*
 * Opens the library in the constructor and closes it in the destructor, so function pointers taken
 * from it must not be used after this object is gone.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

namespace plat {

SharedLibrary::SharedLibrary(const char* soname, const char* package) : soname_(soname), package_(package) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = ::dlerror();
        why_ = "the library " + soname_ + " cannot be loaded (package " + package_ + "): " +
               (reason ? reason : "unknown reason");
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* SharedLibrary::address(const char* name) {
    if (!handle_) return nullptr;
    ::dlerror();
    void* p = ::dlsym(handle_, name);
    // The first failure is kept; later missing functions do not replace it.
    if (!p && why_.empty()) why_ = "the library " + soname_ + " lacks " + name + " (package " + package_ + ")";
    return p;
}

}  // namespace plat
