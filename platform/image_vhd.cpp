// VHD and VHDX virtual disks through libvhdi, opened read-only.
#include <libvhdi.h>

#include "platform/image_source.h"
#include "platform/library_error.h"

namespace plat {
namespace {

std::string take_error(libvhdi_error_t*& error) {
    char text[1024] = "";
    if (error) libvhdi_error_backtrace_sprint(error, text, sizeof text);
    // Frees the error and resets the caller's pointer, so the same variable can serve the next
    // library call.
    libvhdi_error_free(&error);
    return innermost_message(text);
}

class VhdSource : public ImageSource {
public:
    explicit VhdSource(libvhdi_file_t* file, uint64_t size) : file_(file) { size_ = size; }
    // Close comes before free, both on the handle taken over from open_vhd_image.
    ~VhdSource() override {
        libvhdi_file_close(file_, nullptr);
        libvhdi_file_free(&file_, nullptr);
    }
    VhdSource(const VhdSource&) = delete;
    VhdSource& operator=(const VhdSource&) = delete;

    bool read(uint64_t off, void* dst, size_t n) override {
        // Checking off first keeps size_ - off from wrapping below zero. For size_ 512, off 512
        // leaves 0 bytes, so only n = 0 succeeds there.
        if (off > size_ || n > size_ - off) return false;
        if (n == 0) return true;
        ssize_t got = libvhdi_file_read_buffer_at_offset(file_, dst, n, static_cast<off64_t>(off), nullptr);
        return got >= 0 && static_cast<size_t>(got) == n;
    }

private:
    libvhdi_file_t* file_;
};

}  // namespace

std::unique_ptr<ImageSource> open_vhd_image(const std::string& path, std::string& why) {
    libvhdi_file_t* file = nullptr;
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_initialize(&file, &error) != 1) {
        why = "VHD: " + take_error(error);
        return nullptr;
    }
    // Only frees the handle, so a refusal after a successful open must call libvhdi_file_close
    // itself first.
    auto give_up = [&](const std::string& text) -> std::unique_ptr<ImageSource> {
        why = text;
        libvhdi_file_free(&file, nullptr);
        return nullptr;
    };
    if (libvhdi_file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &error) != 1)
        return give_up("VHD: the header is damaged: " + take_error(error));
    uint32_t type = 0;
    size64_t size = 0;
    // The || stops at the first failure, so error describes the call that failed and the second
    // never runs on an error already set.
    if (libvhdi_file_get_disk_type(file, &type, &error) != 1 ||
        libvhdi_file_get_media_size(file, &size, &error) != 1) {
        libvhdi_file_close(file, nullptr);
        return give_up("VHD: " + take_error(error));
    }
    // A differencing disk holds just the blocks that differ from its parent, so reading it alone
    // would give wrong contents.
    if (type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
        libvhdi_file_close(file, nullptr);
        return give_up("a differencing VHD: its contents depend on a parent disk, which is not read; "
                       "merge it first (qemu-img convert -O raw)");
    }
    return std::make_unique<VhdSource>(file, size);
}

}  // namespace plat
