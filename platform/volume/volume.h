// A DOS volume: what a drive letter stands for.
//
// The directory search of the DOS services (Dos::find_first, Dos::find_next)
// runs over one of these. Implementations:
//   host/host_volume.cpp  a host directory, presented the way a file server
//                         presents Unix files to DOS clients (8.3 aliases);
//   fat/fat_volume.cpp    a FAT12/16/32 disk image, read-only;
//   iso/iso_volume.cpp    an ISO 9660 CD-ROM image, read-only, shown as DOS
//                         shows a CD-ROM drive (8.3 names, all read-only, no
//                         free space).
// dos/disk_image.h tells from a file's contents which of the images it is
// and which container (gzip, VHD, qcow, floppy formats) holds it. Every
// opener below returns null and sets `why` to one line when it cannot open.
//
// Calls:
//   set_error_stream(err, letter)  where a volume writes one line for each
//                                directory it could not read in full (the
//                                drive letter and the path name it, and the
//                                host path or the image) or would not walk
//                                again (the FAT volume, on a damaged image;
//                                the image's name names it).
//                                Volumes write nowhere else; nowhere until
//                                a stream is given.
//   read_ahead()                 a hint, once, before listing the whole
//                                drive: the volume may start reading every
//                                directory in the background. The listings
//                                deliver the same either way.
//   read_ahead_depth_first(n)    the same hint from a caller that lists
//                                every directory once, depth first, with
//                                Detail::all: the volume reads ahead of it
//                                by about n entries at most, so that what
//                                is read but not yet listed stays bounded.
//   total_bytes(), free_bytes()  the drive's size and free space, any time.
//   list(dir, detail)            starts listing one directory. `dir` is a DOS
//                                path below the drive, upper case, beginning
//                                and ending with "\" ("\" is the root,
//                                "\DOS\UTIL\" a subdirectory). Returns null
//                                when the directory does not exist or cannot
//                                be opened. A directory that can be opened
//                                but not read in full delivers what could be
//                                read.
//   Listing::next(entry)         the next entry, in the order the directory
//                                holds them; false at the end. A non-root
//                                directory starts with "." and "..", and the
//                                root holds the volume label entry (kVolumeId)
//                                if the volume has one. Every name delivered
//                                for a directory can be listed as dir + name
//                                + "\".
//   Listing::read_in_full()      after next() has said false: whether the
//                                directory was read to its end.
//
// Detail::names lets the volume leave size, time and the kReadOnly bit unset
// (zero) when finding them costs extra work; name and every other attr bit are
// always right. Detail::full is also the caller's word that it needs that
// directory no more: a volume that keeps what it read between listings (the
// host volume does, so that two walks read the host once) lets it go then,
// and a later listing reads the directory afresh. Detail::all is
// Detail::full and also the fields below marked so, which cost the volume
// extra work or memory and stay at their defaults otherwise (an ISO volume
// gives them only when its first listing asks for Detail::all: it reads
// the image again for them then, and lets the image go after it).
//
// Example:
//   std::string why;
//   auto vol = open_host_volume("/srv/dos", why);
//   if (!vol) { ... why ... }
//   vol->set_error_stream(&std::cerr, 'C');
//   vol->read_ahead();
//   auto root = vol->list("\\", Detail::names);
//   DirEntry e;
//   while (root && root->next(e)) { ... e.name == "DOS", e.attr & kDirectory ... }
//   auto sub = vol->list("\\DOS\\", Detail::full);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class ImageSource;

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeId = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kAnyFile = 0x3F;

struct DirEntry {
    static constexpr int64_t kNoSeconds = INT64_MIN;

    std::string name;   // 8.3 name as DOS delivers it: "NAME.EXT", unpadded
    uint8_t attr = 0;
    uint32_t time = 0;  // packed stamp
    int64_t size = 0;
    // Detail::all only. The name the volume holds besides the 8.3 one, as
    // its own bytes (UTF-8 where the volume says what they are): a host
    // file's own name, a VFAT, Joliet or Rock Ridge name; empty when the
    // 8.3 name is all there is.
    std::string long_name = {};
    int64_t allocated = -1;   // Detail::all: bytes taken (clusters, sectors, blocks); -1 unknown
    // Detail::all: seconds since 1970 where the volume keeps a time of its
    // own (host, CD-ROM); kNoSeconds where the packed stamp is all there is.
    int64_t seconds = kNoSeconds;
    bool special = false;       // Detail::all: neither file nor directory (a link, a device)
    bool other_mount = false;   // Detail::all: a directory where another file system is mounted
};

enum class Detail { full, names, all };

class Listing {
public:
    virtual ~Listing() = default;
    virtual bool next(DirEntry& entry) = 0;
    virtual bool read_in_full() const { return true; }
};

class Volume {
public:
    virtual ~Volume() = default;
    virtual int64_t total_bytes() = 0;
    virtual int64_t free_bytes() = 0;
    virtual std::unique_ptr<Listing> list(std::string_view dir, Detail detail) = 0;
    virtual void set_error_stream(std::ostream* err, char drive_letter) { (void)err; (void)drive_letter; }
    virtual void read_ahead() {}
    virtual void read_ahead_depth_first(size_t max_entries_ahead) { (void)max_entries_ahead; }
};

struct HostVolumeOptions {
    // Threads reading ahead after read_ahead(); 0 reads each directory only
    // when it is first listed. Many requests in flight are what makes a cold
    // disk fast: with 8, a cold root file system was mapped in 0.42 of the
    // time du -s -x / took.
    unsigned readers = 8;
    // Test seam: called with a directory's path below the root ("." for the
    // root) after its names are read and before its entries are stat'ed and
    // its subdirectories opened. Runs on the reading thread.
    std::function<void(const std::string& host_path)> after_names;
};

// A host directory as a volume. Returns null and sets `why` when `root` is
// not a usable directory.
std::unique_ptr<Volume> open_host_volume(const std::string& root, std::string& why,
                                         HostVolumeOptions options = {});

// A FAT disk image (raw volume or MBR-partitioned) as a volume. Returns null
// and sets `why` when the file is not a FAT volume.
std::unique_ptr<Volume> open_fat_volume(const std::string& image, std::string& why);
std::unique_ptr<Volume> open_fat_volume(std::unique_ptr<ImageSource> image, const std::string& name, std::string& why);

// An ISO 9660 image as a volume; its catalogue is read once, here. `name`
// names the image in the lines said about damaged directories. Returns null
// and sets `why` when there is no readable ISO 9660 volume.
std::unique_ptr<Volume> open_iso_volume(std::unique_ptr<ImageSource> image, const std::string& name,
                                        std::string& why);

}  // namespace plat
