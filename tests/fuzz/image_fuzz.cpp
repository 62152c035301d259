// libFuzzer target: any bytes as a disk image file of any kind, through the
// detection of containers and contents. Opening must either succeed or say
// why; a bounded walk of every directory must end.
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/disk_image.h"
#include "fuzz/walk_volume.h"

namespace {

// The floppy containers are read in a child process, which may crash on
// hostile input by design; the parent turns that into a refusal. A sanitizer
// report in the child must not be saved as this fuzzer's own crash.
void leave_quietly() { ::_exit(70); }
void in_child() { __sanitizer_set_death_callback(leave_quietly); }
const int registered = ::pthread_atfork(nullptr, nullptr, in_child);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The container libraries open files by name, so the input becomes one.
    (void)registered;
    static const int fd = ::memfd_create("fuzz-image", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) __builtin_trap();
    for (size_t done = 0; done < size;) {
        const ssize_t w = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (w <= 0) __builtin_trap();
        done += static_cast<size_t>(w);
    }
    std::string why;
    auto vol = plat::open_disk_image("/proc/self/fd/" + std::to_string(fd), why);
    if (!vol) {
        if (why.empty()) __builtin_trap();   // a refusal must give its reason
        return 0;
    }
    zt::walk_volume(*vol, 64);
    return 0;
}
