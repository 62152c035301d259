// VHD and VHDX virtual disks through libvhdi, opened read-only.
#include <libvhdi.h>

#include "volume/image/image_source.h"
#include "volume/image/library_image.h"

namespace plat {
namespace {

struct Vhdi {
    using File = libvhdi_file_t;
    using Error = libvhdi_error_t;
    static ssize_t read(File* f, void* dst, size_t n, off_t off) {
        return libvhdi_file_read_buffer_at_offset(f, dst, n, off, nullptr);
    }
    static void close_and_free(File* f) {
        libvhdi_file_close(f, nullptr);
        libvhdi_file_free(&f, nullptr);
    }
    static void trace(Error* e, char* text, size_t size) { libvhdi_error_backtrace_sprint(e, text, size); }
    static void free_error(Error** e) { libvhdi_error_free(e); }
};

}  // namespace

std::unique_ptr<ImageSource> open_vhd_image(const std::string& path, std::string& why) {
    libvhdi_file_t* file = nullptr;
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_initialize(&file, &error) != 1) {
        why = "VHD: " + take_library_error<Vhdi>(error);
        return nullptr;
    }
    if (libvhdi_file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &error) != 1) {
        why = "VHD: the header is damaged: " + take_library_error<Vhdi>(error);
        libvhdi_file_free(&file, nullptr);
        return nullptr;
    }
    uint32_t type = 0;
    size64_t size = 0;
    if (libvhdi_file_get_disk_type(file, &type, &error) != 1 ||
        libvhdi_file_get_media_size(file, &size, &error) != 1) {
        why = "VHD: " + take_library_error<Vhdi>(error);
        Vhdi::close_and_free(file);
        return nullptr;
    }
    if (type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
        why = "a differencing VHD: its contents depend on a parent disk, which is not read; "
              "merge it first (qemu-img convert -O raw)";
        Vhdi::close_and_free(file);
        return nullptr;
    }
    return std::make_unique<LibraryImage<Vhdi>>(file, size);
}

}  // namespace plat
