// VMDK virtual disks through libvmdk, opened read-only: a descriptor (a
// file of its own, or embedded in a monolithic sparse or stream-optimized
// file) and the extent files it names. The extents are handed to libvmdk
// in a libbfio pool made here (libvmdk opens files with libbfio): libvmdk
// would look for them by the names the descriptor records, which a
// monolithic file that was renamed or copied no longer bears.
#include <sys/stat.h>

#include <libvmdk.h>   // brings libbfio.h along

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/shared_library.h"
#include "core/unique_fd.h"
#include "volume/image/image_source.h"
#include "volume/image/library_image.h"

namespace plat {
namespace {

// libvmdk's functions, loaded when the first VMDK image is opened.
struct Libvmdk {
    // open_vmdk_image looks at this library's why() before it calls through any pointer below, and
    // goes on only when that text is empty. Code that reaches libvmdk by another way needs the
    // same check first.
    SharedLibrary library{"libvmdk.so.1", "libvmdk1"};
    decltype(&::libvmdk_error_backtrace_sprint) error_backtrace_sprint = nullptr;
    decltype(&::libvmdk_error_free) error_free = nullptr;
    decltype(&::libvmdk_extent_descriptor_free) extent_descriptor_free = nullptr;
    decltype(&::libvmdk_extent_descriptor_get_utf8_filename) extent_descriptor_get_utf8_filename = nullptr;
    decltype(&::libvmdk_extent_descriptor_get_utf8_filename_size) extent_descriptor_get_utf8_filename_size = nullptr;
    decltype(&::libvmdk_handle_close) handle_close = nullptr;
    decltype(&::libvmdk_handle_free) handle_free = nullptr;
    decltype(&::libvmdk_handle_get_extent_descriptor) handle_get_extent_descriptor = nullptr;
    decltype(&::libvmdk_handle_get_media_size) handle_get_media_size = nullptr;
    decltype(&::libvmdk_handle_get_number_of_extents) handle_get_number_of_extents = nullptr;
    decltype(&::libvmdk_handle_get_parent_content_identifier) handle_get_parent_content_identifier = nullptr;
    decltype(&::libvmdk_handle_get_utf8_parent_filename) handle_get_utf8_parent_filename = nullptr;
    decltype(&::libvmdk_handle_get_utf8_parent_filename_size) handle_get_utf8_parent_filename_size = nullptr;
    decltype(&::libvmdk_handle_initialize) handle_initialize = nullptr;
    decltype(&::libvmdk_handle_open) handle_open = nullptr;
    decltype(&::libvmdk_handle_open_extent_data_files_file_io_pool) handle_open_extent_data_files_file_io_pool =
        nullptr;
    decltype(&::libvmdk_handle_read_buffer_at_offset) handle_read_buffer_at_offset = nullptr;

    Libvmdk() {
        library.bind(error_backtrace_sprint, "libvmdk_error_backtrace_sprint");
        library.bind(error_free, "libvmdk_error_free");
        library.bind(extent_descriptor_free, "libvmdk_extent_descriptor_free");
        library.bind(extent_descriptor_get_utf8_filename, "libvmdk_extent_descriptor_get_utf8_filename");
        library.bind(extent_descriptor_get_utf8_filename_size, "libvmdk_extent_descriptor_get_utf8_filename_size");
        library.bind(handle_close, "libvmdk_handle_close");
        library.bind(handle_free, "libvmdk_handle_free");
        library.bind(handle_get_extent_descriptor, "libvmdk_handle_get_extent_descriptor");
        library.bind(handle_get_media_size, "libvmdk_handle_get_media_size");
        library.bind(handle_get_number_of_extents, "libvmdk_handle_get_number_of_extents");
        library.bind(handle_get_parent_content_identifier, "libvmdk_handle_get_parent_content_identifier");
        library.bind(handle_get_utf8_parent_filename, "libvmdk_handle_get_utf8_parent_filename");
        library.bind(handle_get_utf8_parent_filename_size, "libvmdk_handle_get_utf8_parent_filename_size");
        library.bind(handle_initialize, "libvmdk_handle_initialize");
        library.bind(handle_open, "libvmdk_handle_open");
        library.bind(handle_open_extent_data_files_file_io_pool, "libvmdk_handle_open_extent_data_files_file_io_pool");
        library.bind(handle_read_buffer_at_offset, "libvmdk_handle_read_buffer_at_offset");
    }
};

const Libvmdk& libvmdk() {
    // A local static is built once, on the first call, even when several threads arrive together.
    // Every image therefore shares one table of functions.
    static Libvmdk functions;
    return functions;
}

// The few functions of libbfio that make the pool; libvmdk has loaded the
// library already, so this finds the same one.
struct Libbfio {
    SharedLibrary library{"libbfio.so.1", "libbfio1"};
    decltype(&::libbfio_error_free) error_free = nullptr;
    decltype(&::libbfio_file_pool_append_handles_for_names) file_pool_append_handles_for_names = nullptr;
    decltype(&::libbfio_pool_close_all) pool_close_all = nullptr;
    decltype(&::libbfio_pool_free) pool_free = nullptr;
    decltype(&::libbfio_pool_initialize) pool_initialize = nullptr;

    Libbfio() {
        library.bind(error_free, "libbfio_error_free");
        library.bind(file_pool_append_handles_for_names, "libbfio_file_pool_append_handles_for_names");
        library.bind(pool_close_all, "libbfio_pool_close_all");
        library.bind(pool_free, "libbfio_pool_free");
        library.bind(pool_initialize, "libbfio_pool_initialize");
    }
};

const Libbfio& libbfio() {
    static Libbfio functions;
    return functions;
}

// The adapter that the templates of library_image.h ask for: FileHandle, OpenFile, LibraryImage
// and take_library_error reach libvmdk through these names.
struct Vmdk {
    using File = libvmdk_handle_t;
    using Error = libvmdk_error_t;
    // No error object is requested, so a failed read shows only in the returned count.
    // LibraryImage::read turns a negative or short count into false.
    static ssize_t read(File* f, void* dst, size_t n, off_t off) {
        return libvmdk().handle_read_buffer_at_offset(f, dst, n, off, nullptr);
    }
    // libvmdk nulls the pointer it is given, which here is just the local copy. The owning
    // unique_ptr has already let go of its own when it runs the deleter.
    static void free_file(File* f) { libvmdk().handle_free(&f, nullptr); }
    static void close_file(File* f) { libvmdk().handle_close(f, nullptr); }
    static void trace(Error* e, char* text, size_t size) { libvmdk().error_backtrace_sprint(e, text, size); }
    // Takes the address of the caller's pointer, so that freeing also nulls it. take_library_error
    // relies on this to leave the caller's variable ready for the next libvmdk call.
    static void free_error(Error** e) { libvmdk().error_free(e); }
};

// Closes every extent file before freeing the pool that lists them. Any handle still reading
// through the pool must be gone by then.
void free_pool(libbfio_pool_t* pool) {
    libbfio().pool_close_all(pool, nullptr);
    libbfio().pool_free(&pool, nullptr);
}
using Pool = UniqueHandle<libbfio_pool_t, free_pool>;

// The disk, read through libvmdk; the pool of extent files outlives it.
class VmdkImage : public ImageSource {
public:
    // The size is kept twice: disk_ has its own for the bounds check in its read, and this
    // object's must be set as well because callers see this object, not disk_.
    VmdkImage(Pool pool, OpenFile<Vmdk> file, uint64_t size)
        : pool_(std::move(pool)), disk_(std::move(file), size) {
        size_ = size;
    }
    // The bounds check happens in disk_. With a size of 1000, reading 20 bytes at 990 fails as a
    // whole, since only 10 remain; nothing is cut short to fit.
    bool read(uint64_t off, void* dst, size_t n) override { return disk_.read(off, dst, n); }

private:
    // Members are destroyed in reverse order, so disk_ closes its handle while pool_ still exists.
    // Swapping these two declarations would close the handle after its pool had been freed.
    Pool pool_;
    LibraryImage<Vmdk> disk_;
};

// Whether the file begins with a sparse extent's header, which a
// monolithic sparse or stream-optimized file embeds its descriptor in.
bool is_sparse_extent(const std::string& path) {
    // The reason for a failed open is dropped because a file that cannot be opened or read simply
    // counts as not sparse; extent_paths then goes by the recorded names.
    std::string ignored;
    const auto file = open_image_file(path, ignored);
    char magic[4] = {};
    return file && file->read(0, magic, sizeof magic) && std::memcmp(magic, "KDMV", sizeof magic) == 0;
}

// The extent files, in the descriptor's order, where they lie: beside the
// descriptor under their recorded names, except that the one extent of a
// monolithic file is that file itself, whatever it is called now.
bool extent_paths(libvmdk_handle_t* handle, const std::string& path, std::vector<std::string>& paths,
                  std::string& why) {
    libvmdk_error_t* error = nullptr;
    int count = 0;
    if (libvmdk().handle_get_number_of_extents(handle, &count, &error) != 1) {
        why = "VMDK: " + take_library_error<Vmdk>(error);
        return false;
    }
    // Both tests are needed. A text descriptor may also name a single extent, but it lacks the
    // magic, so its extent is looked up by name below. A monolithic a.vmdk renamed to b.vmdk
    // passes both and is used under the path given.
    if (count == 1 && is_sparse_extent(path)) {
        paths = {path};
        return true;
    }
    // The slash is kept: "/vm/a.vmdk" gives "/vm/". A bare "a.vmdk" gives an empty string, so the
    // extent names are then relative to the working directory.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (int i = 0; i < count; ++i) {
        libvmdk_extent_descriptor_t* extent = nullptr;
        if (libvmdk().handle_get_extent_descriptor(handle, i, &extent, &error) != 1) {
            why = "VMDK: " + take_library_error<Vmdk>(error);
            return false;
        }
        size_t size = 0;
        std::string name;
        // The size counts the terminating zero, so "a.vmdk" reports 7 and a size of 1 is an empty
        // name.
        if (libvmdk().extent_descriptor_get_utf8_filename_size(extent, &size, &error) == 1 && size > 1) {
            name.resize(size);
            if (libvmdk().extent_descriptor_get_utf8_filename(extent, reinterpret_cast<uint8_t*>(name.data()), size,
                                                              &error) != 1)
                name.clear();
            // Cuts the name at its terminating zero, from 7 bytes to 6 for "a.vmdk". Left in, the
            // zero would become part of the string.
            name.resize(std::strlen(name.c_str()));
        }
        // Freed before any of the returns below, so no path out of the loop leaks the descriptor.
        // The name was copied out above.
        libvmdk().extent_descriptor_free(&extent, nullptr);
        // An error from the two name calls is not reported itself; it shows as an empty name.
        // Freeing it also nulls the pointer for the next pass.
        libvmdk().error_free(&error);
        // An extent without a name ends the open instead of being skipped, so a successful return
        // has exactly one path per extent, in order. A file that two extents name is listed twice.
        if (name.empty()) {
            why = "VMDK: extent " + std::to_string(i + 1) + " names no file";
            return false;
        }
        const std::string extent_path = name.front() == '/' ? name : dir + name;
        struct stat st {};
        // Checked here because the pool opens its files later: this way the message can name the
        // missing file and the system's reason.
        if (::stat(extent_path.c_str(), &st) != 0) {
            why = "VMDK: the extent file " + extent_path + " cannot be opened: " + std::strerror(errno);
            return false;
        }
        paths.push_back(extent_path);
    }
    return true;
}

// False, with `why` set, when the disk depends on a parent disk.
bool readable_alone(libvmdk_handle_t* handle, std::string& why) {
    libvmdk_error_t* error = nullptr;
    uint32_t parent = 0;
    const int known = libvmdk().handle_get_parent_content_identifier(handle, &parent, &error);
    libvmdk().error_free(&error);
    // 0xFFFFFFFF is the identifier a VMDK records when it has no parent. A descriptor from which
    // no identifier could be obtained is also treated as standing alone.
    if (known != 1 || parent == 0xFFFFFFFF) return true;
    std::string name;
    size_t size = 0;
    // The name serves the message only. If it cannot be fetched it stays empty, the brackets are
    // left out, and the disk is refused all the same.
    if (libvmdk().handle_get_utf8_parent_filename_size(handle, &size, &error) == 1 && size > 1) {
        name.resize(size);
        if (libvmdk().handle_get_utf8_parent_filename(handle, reinterpret_cast<uint8_t*>(name.data()), size, &error) != 1)
            name.clear();
        name.resize(std::strlen(name.c_str()));
    }
    libvmdk().error_free(&error);
    why = "a VMDK with a parent disk" + (name.empty() ? std::string() : " (" + name + ")") +
          ": its contents depend on that disk, which is not read; merge it first (qemu-img convert -O raw)";
    return false;
}

// The pool of the extent files, each opened for reading when libvmdk asks.
Pool extent_pool(const std::vector<std::string>& paths, std::string& why) {
    libbfio_pool_t* fresh = nullptr;
    libbfio_error_t* error = nullptr;
    // The pool starts with no entries and grows as names are appended. With no limit on open
    // handles, it need not close one extent file to open another.
    if (libbfio().pool_initialize(&fresh, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES, &error) != 1) {
        libbfio().error_free(&error);
        why = "VMDK: cannot set up its extent files";
        return nullptr;
    }
    // Owned from here on, so the failure return below frees the pool through free_pool.
    Pool pool(fresh);
    std::vector<char*> names;
    // libbfio's signature wants non-const pointers. They borrow the strings in `paths`, which must
    // stay unchanged until the append call has returned.
    for (const std::string& p : paths) names.push_back(const_cast<char*>(p.c_str()));
    if (libbfio().file_pool_append_handles_for_names(pool.get(), names.data(), static_cast<int>(names.size()),
                                                     LIBBFIO_OPEN_READ, &error) != 1) {
        libbfio().error_free(&error);
        why = "VMDK: cannot set up its extent files";
        return nullptr;
    }
    return pool;
}

}  // namespace

std::unique_ptr<ImageSource> open_vmdk_image(const std::string& path, std::string& why) {
    // The list is evaluated from left to right, so libvmdk is loaded before libbfio, as the
    // Libbfio struct expects. The first library with a complaint supplies the message.
    for (const SharedLibrary* l : {&libvmdk().library, &libbfio().library})
        if (!l->why().empty()) {
            why = "VMDK: " + l->why();
            return nullptr;
        }
    libvmdk_handle_t* fresh = nullptr;
    libvmdk_error_t* error = nullptr;
    if (libvmdk().handle_initialize(&fresh, &error) != 1) {
        why = "VMDK: " + take_library_error<Vmdk>(error);
        return nullptr;
    }
    // Until the open succeeds the handle needs freeing but not closing, which is what FileHandle
    // does.
    FileHandle<Vmdk> unopened(fresh);
    if (libvmdk().handle_open(unopened.get(), path.c_str(), LIBVMDK_OPEN_READ, &error) != 1) {
        why = "VMDK: the descriptor is damaged: " + take_library_error<Vmdk>(error);
        return nullptr;
    }
    // The handle is open now, so it moves to the owner that closes before it frees. This step
    // reads the descriptor; the extent files are attached further down.
    OpenFile<Vmdk> file(unopened.release());
    std::vector<std::string> paths;
    // The parent check comes first, so a disk that depends on a parent is refused for that reason
    // and not for an extent file that happens to be missing.
    if (!readable_alone(file.get(), why) || !extent_paths(file.get(), path, paths, why)) return nullptr;
    Pool pool = extent_pool(paths, why);
    if (!pool) return nullptr;
    // The handle goes before the pool it reads through.
    if (libvmdk().handle_open_extent_data_files_file_io_pool(file.get(), pool.get(), &error) != 1) {
        why = "VMDK: an extent is damaged: " + take_library_error<Vmdk>(error);
        // Locals are destroyed in reverse order and the pool was declared after the file, so a
        // plain return would free the pool first. The reset closes the handle beforehand; any
        // later failure return needs it too.
        file.reset();
        return nullptr;
    }
    size64_t size = 0;
    if (libvmdk().handle_get_media_size(file.get(), &size, &error) != 1) {
        why = "VMDK: " + take_library_error<Vmdk>(error);
        file.reset();
        return nullptr;
    }
    // From here the member order of VmdkImage, not the order of these locals, keeps the pool alive
    // longer than the handle.
    return std::make_unique<VmdkImage>(std::move(pool), std::move(file), size);
}

}  // namespace plat
