// qcow and qcow2 virtual disks through libqcow, opened read-only.
#include <libqcow.h>

#include "platform/image_source.h"
#include "platform/library_error.h"

namespace plat {
namespace {

std::string take_error(libqcow_error_t*& error) {
    char text[1024] = "";
    // Without an error object the text stays empty, and innermost_message turns that into "unknown
    // error".
    if (error) libqcow_error_backtrace_sprint(error, text, sizeof text);
    libqcow_error_free(&error);
    return innermost_message(text);
}

class QcowSource : public ImageSource {
public:
    // Takes over an already opened handle: the destructor closes and frees it, which is why
    // copying is disabled.
    explicit QcowSource(libqcow_file_t* file, uint64_t size) : file_(file) { size_ = size; }
    ~QcowSource() override {
        libqcow_file_close(file_, nullptr);
        libqcow_file_free(&file_, nullptr);
    }
    QcowSource(const QcowSource&) = delete;
    QcowSource& operator=(const QcowSource&) = delete;

    bool read(uint64_t off, void* dst, size_t n) override {
        // Compares n with the bytes left rather than adding off and n, which could wrap. With
        // size_ 1000 and off 990, n = 10 passes and n = 20 fails.
        if (off > size_ || n > size_ - off) return false;
        if (n == 0) return true;
        ssize_t got = libqcow_file_read_buffer_at_offset(file_, dst, n, static_cast<off64_t>(off), nullptr);
        // A short read counts as failure, since callers are promised exactly n bytes.
        return got >= 0 && static_cast<size_t>(got) == n;
    }

private:
    libqcow_file_t* file_;
};

}  // namespace

std::unique_ptr<ImageSource> open_qcow_image(const std::string& path, std::string& why) {
    libqcow_file_t* file = nullptr;
    libqcow_error_t* error = nullptr;
    if (libqcow_file_initialize(&file, &error) != 1) {
        why = "qcow: " + take_error(error);
        return nullptr;
    }
    bool opened = false;
    // Every refusal after initialization ends here: close only if the open succeeded, then free.
    // The message is built before the call, so take_error has finished with the error object by
    // then.
    auto give_up = [&](const std::string& text) -> std::unique_ptr<ImageSource> {
        why = text;
        if (opened) libqcow_file_close(file, nullptr);
        libqcow_file_free(&file, nullptr);
        return nullptr;
    };
    if (libqcow_file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1)
        return give_up("qcow: the header is damaged: " + take_error(error));
    opened = true;
    size_t backing = 0;
    const int has_backing = libqcow_file_get_utf8_backing_filename_size(file, &backing, &error);
    if (has_backing < 0) return give_up("qcow: " + take_error(error));
    // The size includes the terminating NUL, so 1 is an empty name and counts as no backing file.
    if (has_backing == 1 && backing > 1) {
        std::string name(backing, '\0');
        if (libqcow_file_get_utf8_backing_filename(file, reinterpret_cast<uint8_t*>(name.data()), backing,
                                                   &error) != 1)
            return give_up("qcow: " + take_error(error));
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        return give_up("qcow with a backing file (" + name + "): its contents depend on that file, "
                       "which is not read; merge it first (qemu-img convert -O raw)");
    }
    uint32_t method = 0;
    if (libqcow_file_get_encryption_method(file, &method, &error) != 1) return give_up("qcow: " + take_error(error));
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) return give_up("an encrypted qcow image: it cannot be read without its key");
    size64_t size = 0;
    if (libqcow_file_get_media_size(file, &size, &error) != 1) return give_up("qcow: " + take_error(error));
    // From here the source owns the handle; give_up must not run after this.
    return std::make_unique<QcowSource>(file, size);
}

}  // namespace plat
