// qcow and qcow2 virtual disks through libqcow, opened read-only.
#include <libqcow.h>

#include "volume/image/image_source.h"
#include "volume/image/library_image.h"
#include "core/shared_library.h"

namespace plat {
namespace {

// libqcow's functions, loaded when the first qcow image is opened.
struct Libqcow {
    SharedLibrary library{"libqcow.so.1", "libqcow1"};
    decltype(&::libqcow_error_backtrace_sprint) error_backtrace_sprint = nullptr;
    decltype(&::libqcow_error_free) error_free = nullptr;
    decltype(&::libqcow_file_close) file_close = nullptr;
    decltype(&::libqcow_file_free) file_free = nullptr;
    decltype(&::libqcow_file_get_encryption_method) file_get_encryption_method = nullptr;
    decltype(&::libqcow_file_get_media_size) file_get_media_size = nullptr;
    decltype(&::libqcow_file_get_utf8_backing_filename) file_get_utf8_backing_filename = nullptr;
    decltype(&::libqcow_file_get_utf8_backing_filename_size) file_get_utf8_backing_filename_size = nullptr;
    decltype(&::libqcow_file_initialize) file_initialize = nullptr;
    decltype(&::libqcow_file_open) file_open = nullptr;
    decltype(&::libqcow_file_read_buffer_at_offset) file_read_buffer_at_offset = nullptr;

    Libqcow() {
        library.bind(error_backtrace_sprint, "libqcow_error_backtrace_sprint");
        library.bind(error_free, "libqcow_error_free");
        library.bind(file_close, "libqcow_file_close");
        library.bind(file_free, "libqcow_file_free");
        library.bind(file_get_encryption_method, "libqcow_file_get_encryption_method");
        library.bind(file_get_media_size, "libqcow_file_get_media_size");
        library.bind(file_get_utf8_backing_filename, "libqcow_file_get_utf8_backing_filename");
        library.bind(file_get_utf8_backing_filename_size, "libqcow_file_get_utf8_backing_filename_size");
        library.bind(file_initialize, "libqcow_file_initialize");
        library.bind(file_open, "libqcow_file_open");
        library.bind(file_read_buffer_at_offset, "libqcow_file_read_buffer_at_offset");
    }
};

const Libqcow& libqcow() {
    static Libqcow functions;
    return functions;
}

struct Qcow {
    using File = libqcow_file_t;
    using Error = libqcow_error_t;
    static ssize_t read(File* f, void* dst, size_t n, off_t off) {
        return libqcow().file_read_buffer_at_offset(f, dst, n, off, nullptr);
    }
    static void close_and_free(File* f) {
        libqcow().file_close(f, nullptr);
        libqcow().file_free(&f, nullptr);
    }
    static void trace(Error* e, char* text, size_t size) { libqcow().error_backtrace_sprint(e, text, size); }
    static void free_error(Error** e) { libqcow().error_free(e); }
};

// Why an opened file cannot be read on its own, or empty when it can.
std::string dependence(libqcow_file_t* file) {
    libqcow_error_t* error = nullptr;
    size_t backing = 0;
    const int has_backing = libqcow().file_get_utf8_backing_filename_size(file, &backing, &error);
    if (has_backing < 0) return "qcow: " + take_library_error<Qcow>(error);
    if (has_backing == 1 && backing > 1) {
        std::string name(backing, '\0');
        if (libqcow().file_get_utf8_backing_filename(file, reinterpret_cast<uint8_t*>(name.data()), backing, &error) != 1)
            return "qcow: " + take_library_error<Qcow>(error);
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        return "qcow with a backing file (" + name + "): its contents depend on that file, which is not read; "
               "merge it first (qemu-img convert -O raw)";
    }
    uint32_t method = 0;
    if (libqcow().file_get_encryption_method(file, &method, &error) != 1) return "qcow: " + take_library_error<Qcow>(error);
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) return "an encrypted qcow image: it cannot be read without its key";
    return {};
}

}  // namespace

std::unique_ptr<ImageSource> open_qcow_image(const std::string& path, std::string& why) {
    if (!libqcow().library.why().empty()) {
        why = "qcow: " + libqcow().library.why();
        return nullptr;
    }
    libqcow_file_t* file = nullptr;
    libqcow_error_t* error = nullptr;
    if (libqcow().file_initialize(&file, &error) != 1) {
        why = "qcow: " + take_library_error<Qcow>(error);
        return nullptr;
    }
    if (libqcow().file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
        why = "qcow: the header is damaged: " + take_library_error<Qcow>(error);
        libqcow().file_free(&file, nullptr);
        return nullptr;
    }
    why = dependence(file);
    size64_t size = 0;
    if (why.empty() && libqcow().file_get_media_size(file, &size, &error) != 1)
        why = "qcow: " + take_library_error<Qcow>(error);
    if (!why.empty()) {
        Qcow::close_and_free(file);
        return nullptr;
    }
    return std::make_unique<LibraryImage<Qcow>>(file, size);
}

}  // namespace plat
