// VHD and VHDX virtual disks through libvhdi, opened read-only.
#include <libvhdi.h>

#include "volume/image/image_source.h"
#include "volume/image/library_image.h"
#include "core/shared_library.h"

namespace plat {
namespace {

// libvhdi's functions, loaded when the first VHD image is opened.
struct Libvhdi {
    SharedLibrary library{"libvhdi.so.1", "libvhdi1"};
    decltype(&::libvhdi_error_backtrace_sprint) error_backtrace_sprint = nullptr;
    decltype(&::libvhdi_error_free) error_free = nullptr;
    decltype(&::libvhdi_file_close) file_close = nullptr;
    decltype(&::libvhdi_file_free) file_free = nullptr;
    decltype(&::libvhdi_file_get_disk_type) file_get_disk_type = nullptr;
    decltype(&::libvhdi_file_get_media_size) file_get_media_size = nullptr;
    decltype(&::libvhdi_file_initialize) file_initialize = nullptr;
    decltype(&::libvhdi_file_open) file_open = nullptr;
    decltype(&::libvhdi_file_read_buffer_at_offset) file_read_buffer_at_offset = nullptr;

    Libvhdi() {
        library.bind(error_backtrace_sprint, "libvhdi_error_backtrace_sprint");
        library.bind(error_free, "libvhdi_error_free");
        library.bind(file_close, "libvhdi_file_close");
        library.bind(file_free, "libvhdi_file_free");
        library.bind(file_get_disk_type, "libvhdi_file_get_disk_type");
        library.bind(file_get_media_size, "libvhdi_file_get_media_size");
        library.bind(file_initialize, "libvhdi_file_initialize");
        library.bind(file_open, "libvhdi_file_open");
        library.bind(file_read_buffer_at_offset, "libvhdi_file_read_buffer_at_offset");
    }
};

const Libvhdi& libvhdi() {
    static Libvhdi functions;
    return functions;
}

struct Vhdi {
    using File = libvhdi_file_t;
    using Error = libvhdi_error_t;
    static ssize_t read(File* f, void* dst, size_t n, off_t off) {
        return libvhdi().file_read_buffer_at_offset(f, dst, n, off, nullptr);
    }
    static void free_file(File* f) { libvhdi().file_free(&f, nullptr); }
    static void close_file(File* f) { libvhdi().file_close(f, nullptr); }
    static void trace(Error* e, char* text, size_t size) { libvhdi().error_backtrace_sprint(e, text, size); }
    static void free_error(Error** e) { libvhdi().error_free(e); }
};

}  // namespace

std::unique_ptr<ImageSource> open_vhd_image(const std::string& path, std::string& why) {
    if (!libvhdi().library.why().empty()) {
        why = "VHD: " + libvhdi().library.why();
        return nullptr;
    }
    libvhdi_file_t* fresh = nullptr;
    libvhdi_error_t* error = nullptr;
    if (libvhdi().file_initialize(&fresh, &error) != 1) {
        why = "VHD: " + take_library_error<Vhdi>(error);
        return nullptr;
    }
    FileHandle<Vhdi> unopened(fresh);
    if (libvhdi().file_open(unopened.get(), path.c_str(), LIBVHDI_OPEN_READ, &error) != 1) {
        why = "VHD: the header is damaged: " + take_library_error<Vhdi>(error);
        return nullptr;
    }
    OpenFile<Vhdi> file(unopened.release());
    uint32_t type = 0;
    size64_t size = 0;
    if (libvhdi().file_get_disk_type(file.get(), &type, &error) != 1 ||
        libvhdi().file_get_media_size(file.get(), &size, &error) != 1) {
        why = "VHD: " + take_library_error<Vhdi>(error);
        return nullptr;
    }
    if (type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
        why = "a differencing VHD: its contents depend on a parent disk, which is not read; "
              "merge it first (qemu-img convert -O raw)";
        return nullptr;
    }
    return std::make_unique<LibraryImage<Vhdi>>(std::move(file), size);
}

}  // namespace plat
