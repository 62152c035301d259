// An ISO 9660 CD-ROM image as DOS shows a CD-ROM drive: the plain ISO names
// (the Rock Ridge or Joliet ones only for Detail::all), every entry read-only, the volume
// identifier as the label, no free space. libarchive reads the directory
// records once at open; listings are served from that catalogue.
// Detail::all reads them again, when the first listing asks for it, for
// what DOS does not show (detailed_catalogue below).
#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "core/ascii.h"
#include "core/clock.h"
#include "core/shared_library.h"
#include "volume/image/byte_fields.h"
#include "volume/image/image_source.h"
#include "volume/iso/iso9660.h"
#include "volume/volume.h"

namespace plat {
namespace {

// libarchive's functions, loaded when the first ISO 9660 image is opened.
struct Libarchive {
    SharedLibrary library{"libarchive.so.13", "libarchive13"};
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_mtime) entry_mtime = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
    decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_open1) read_open1 = nullptr;
    decltype(&::archive_read_set_callback_data) read_set_callback_data = nullptr;
    decltype(&::archive_read_set_options) read_set_options = nullptr;
    decltype(&::archive_read_set_read_callback) read_set_read_callback = nullptr;
    decltype(&::archive_read_set_seek_callback) read_set_seek_callback = nullptr;
    decltype(&::archive_read_set_skip_callback) read_set_skip_callback = nullptr;
    decltype(&::archive_read_support_format_iso9660) read_support_format_iso9660 = nullptr;
    decltype(&::archive_set_error) set_error = nullptr;

    Libarchive() {
        library.bind(entry_filetype, "archive_entry_filetype");
        library.bind(entry_mtime, "archive_entry_mtime");
        library.bind(entry_pathname, "archive_entry_pathname");
        library.bind(entry_size, "archive_entry_size");
        library.bind(entry_size_is_set, "archive_entry_size_is_set");
        library.bind(error_string, "archive_error_string");
        library.bind(read_free, "archive_read_free");
        library.bind(read_new, "archive_read_new");
        library.bind(read_next_header, "archive_read_next_header");
        library.bind(read_open1, "archive_read_open1");
        library.bind(read_set_callback_data, "archive_read_set_callback_data");
        library.bind(read_set_options, "archive_read_set_options");
        library.bind(read_set_read_callback, "archive_read_set_read_callback");
        library.bind(read_set_seek_callback, "archive_read_set_seek_callback");
        library.bind(read_set_skip_callback, "archive_read_set_skip_callback");
        library.bind(read_support_format_iso9660, "archive_read_support_format_iso9660");
        library.bind(set_error, "archive_set_error");
    }
};

const Libarchive& libarchive() {
    static Libarchive functions;
    return functions;
}

constexpr size_t kMaxEntries = 1u << 20;     // bounds the catalogue of a hostile image
// The smallest directory record, with an identifier of one byte: an image
// cannot hold more entries than it has room for records, and more means the
// directories lead back into themselves.
constexpr uint64_t kMinRecord = sizeof(DirectoryRecord);
constexpr size_t kReadBlock = 64 * 1024;

// One path component as DOS sees it: the version suffix gone, cut to 8.3,
// and never a character that would split a DOS path.
std::string dos_name(std::string s) {
    if (auto semi = s.find(';'); semi != std::string::npos) s.erase(semi);
    while (!s.empty() && s.back() == '.') s.pop_back();
    for (char& c : s)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    s = ascii_upper(s);
    const size_t dot = s.find('.');
    std::string base = s.substr(0, dot), ext = dot == std::string::npos ? "" : s.substr(dot + 1);
    std::replace(ext.begin(), ext.end(), '.', '_');
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
    return ext.empty() ? base : base + "." + ext;
}

// The volume identifier as DOS's search delivers a label: 11 characters, a
// "." after the eighth when longer.
std::string label_name(const PrimaryVolumeDescriptor& pvd) {
    std::string s(reinterpret_cast<const char*>(pvd.volume_id), sizeof pvd.volume_id);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = '_';
    s = s.substr(0, 11);
    if (s.size() > 8) s.insert(8, ".");
    return s;
}

struct Catalogue {
    std::string label;
    // DOS directory path ("\" or "\A\B\") -> its entries, without "." and "..".
    std::map<std::string, std::vector<DirEntry>> dirs;
    std::map<std::string, uint32_t> dir_time;
    size_t entries = 0;

    // Makes sure the directory exists, and every directory above it.
    void add_dir(const std::vector<std::string>& parts, size_t depth, uint32_t time, bool known_time) {
        std::string path = "\\";
        dirs[path];
        for (size_t i = 0; i < depth; ++i) {
            const std::string child = path + parts[i] + "\\";
            auto [it, fresh] = dirs.try_emplace(child);
            (void)it;
            if (fresh) {
                DirEntry e;
                e.name = parts[i];
                e.attr = kDirectory | kReadOnly;
                dirs[path].push_back(e);
                ++entries;
            }
            path = child;
        }
        if (known_time) {
            dir_time[path] = time;
            // The entry in the parent carries the directory's own date.
            if (depth > 0) {
                const std::string parent = path.substr(0, path.size() - parts[depth - 1].size() - 1);
                for (DirEntry& e : dirs[parent])
                    if ((e.attr & kDirectory) && e.name == parts[depth - 1]) e.time = time;
            }
        }
    }

    void add(archive_entry* ae) {
        const char* raw = libarchive().entry_pathname(ae);
        if (!raw) return;
        std::vector<std::string> parts;
        std::string p = raw;
        for (size_t i = 0; i <= p.size();) {
            size_t j = p.find('/', i);
            if (j == std::string::npos) j = p.size();
            std::string part = p.substr(i, j - i);
            if (!part.empty() && part != ".") {
                std::string name = dos_name(part);
                if (name.empty()) return;
                parts.push_back(name);
            }
            i = j + 1;
        }
        const uint32_t time = pack_stamp(libarchive().entry_mtime(ae));
        if (libarchive().entry_filetype(ae) == AE_IFDIR) {
            add_dir(parts, parts.size(), time, true);
            return;
        }
        if (parts.empty()) return;
        add_dir(parts, parts.size() - 1, 0, false);
        std::string dir = "\\";
        for (size_t i = 0; i + 1 < parts.size(); ++i) dir += parts[i] + "\\";
        DirEntry e;
        e.name = parts.back();
        e.attr = kReadOnly;
        e.time = time;
        e.size = libarchive().entry_size_is_set(ae) ? std::max<int64_t>(0, libarchive().entry_size(ae)) : 0;
        dirs[dir].push_back(e);
        ++entries;
    }

    // Directory records are kept in name order on the disc.
    void sort() {
        for (auto& [path, list] : dirs)
            std::stable_sort(list.begin(), list.end(), [](const DirEntry& a, const DirEntry& b) {
                auto split = [](const std::string& n) {
                    const size_t dot = n.find('.');
                    return std::make_pair(n.substr(0, dot), dot == std::string::npos ? "" : n.substr(dot + 1));
                };
                return split(a.name) < split(b.name);
            });
    }
};

// libarchive reads the image through these.
struct Reader {
    ImageSource* src;
    uint64_t pos = 0;
    std::vector<uint8_t> buf = std::vector<uint8_t>(kReadBlock);

    static la_ssize_t read(archive* a, void* self, const void** out) {
        auto* r = static_cast<Reader*>(self);
        const uint64_t left = r->src->size() - std::min(r->pos, r->src->size());
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, r->buf.size()));
        if (n > 0 && !r->src->read(r->pos, r->buf.data(), n)) {
            libarchive().set_error(a, EIO, "cannot read the image at byte %llu", static_cast<unsigned long long>(r->pos));
            return -1;
        }
        r->pos += n;
        *out = r->buf.data();
        return static_cast<la_ssize_t>(n);
    }
    static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence) {
        auto* r = static_cast<Reader*>(self);
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(r->pos)
                                                                    : static_cast<int64_t>(r->src->size());
        const int64_t to = base + offset;
        if (to < 0) return ARCHIVE_FATAL;
        r->pos = static_cast<uint64_t>(to);
        return to;
    }
    static la_int64_t skip(archive*, void* self, la_int64_t request) {
        auto* r = static_cast<Reader*>(self);
        if (request < 0) return 0;
        r->pos += static_cast<uint64_t>(request);
        return request;
    }
};

class VectorListing : public Listing {
public:
    explicit VectorListing(std::vector<DirEntry> entries) : entries_(std::move(entries)) {}
    bool next(DirEntry& e) override {
        if (at_ >= entries_.size()) return false;
        e = entries_[at_++];
        return true;
    }

private:
    std::vector<DirEntry> entries_;
    size_t at_ = 0;
};

std::shared_ptr<const Catalogue> detailed_catalogue(ImageSource& image, const Catalogue& plain, uint64_t block);

class IsoVolume : public Volume {
public:
    IsoVolume(std::shared_ptr<const Catalogue> cat, int64_t size, std::unique_ptr<ImageSource> image = nullptr,
              uint64_t block = 0)
        : cat_(std::move(cat)), size_(size), image_(std::move(image)), block_(block) {}

    int64_t total_bytes() override { return size_; }
    int64_t free_bytes() override { return 0; }

    std::unique_ptr<Listing> list(std::string_view dir, Detail detail) override {
        // The image is read again for the first listing if that one wants
        // every detail; a walk that begins otherwise (the report) lets the
        // image go at once, as it did before Detail::all.
        if (detail == Detail::all && !detailed_ && image_) detailed_ = detailed_catalogue(*image_, *cat_, block_);
        if (detail == Detail::all && !detailed_) detailed_ = cat_;
        image_.reset();
        const Catalogue& cat = detail == Detail::all ? *detailed_ : *cat_;
        auto it = cat.dirs.find(ascii_upper(dir));
        if (it == cat.dirs.end()) return nullptr;
        std::vector<DirEntry> out;
        if (it->first == "\\") {
            if (!cat.label.empty()) out.push_back(DirEntry{cat.label, kVolumeId, 0, 0});
        } else {
            const auto t = cat.dir_time.find(it->first);
            const uint32_t time = t == cat.dir_time.end() ? 0 : t->second;
            out.push_back(DirEntry{".", kDirectory | kReadOnly, time, 0});
            out.push_back(DirEntry{"..", kDirectory | kReadOnly, time, 0});
        }
        out.insert(out.end(), it->second.begin(), it->second.end());
        return std::make_unique<VectorListing>(std::move(out));
    }

private:
    std::shared_ptr<const Catalogue> cat_;
    int64_t size_;
    std::unique_ptr<ImageSource> image_;   // until the first listing
    uint64_t block_;
    std::shared_ptr<const Catalogue> detailed_;
};

// Follows the directory records from the root, each directory once, before
// libarchive reads them: libarchive only refuses a directory that contains
// itself, so directories sharing their sectors, or a directory record naming
// the system area, make it list the same records over and over until memory
// runs out. False, with `why` set, when the tree is not sound.
bool check_directory_tree(ImageSource& image, uint64_t block, uint64_t root_sector, uint64_t root_len,
                          std::string& why) {
    // After the system area and the primary descriptor.
    constexpr uint64_t kFirstDataSector = kIsoFirstDescriptorSector + 1;
    auto damaged = [&](const char* what) {
        why = std::string("ISO 9660: the directory tree is damaged (") + what + ")";
        return false;
    };
    struct Dir {
        uint64_t sector, length;
    };
    std::vector<Dir> pending;
    std::map<uint64_t, uint64_t> claimed;   // start -> end of the bytes of every directory met so far
    std::vector<uint8_t> bytes;
    // Queues the directory; false when it overlaps one met before.
    auto claim = [&](const Dir& d) {
        const uint64_t start = d.sector * block;
        const uint64_t end = start + std::max<uint64_t>((d.length + block - 1) / block, 1) * block;
        auto next = claimed.lower_bound(start);
        if (next != claimed.end() && next->first < end) return false;
        if (next != claimed.begin() && std::prev(next)->second > start) return false;
        claimed.emplace_hint(next, start, end);
        pending.push_back(d);
        return true;
    };
    // Directories cut by the end of the image are left to libarchive, which
    // ends the catalogue there.
    auto inside = [&](const Dir& d) {
        return d.sector <= image.size() / block && d.length <= image.size() - d.sector * block;
    };
    if (inside({root_sector, root_len})) claim({root_sector, root_len});
    while (!pending.empty()) {
        const Dir dir = pending.back();
        pending.pop_back();
        bytes.resize(static_cast<size_t>(dir.length));
        if (!image.read(dir.sector * block, bytes.data(), bytes.size())) continue;   // libarchive says why
        for (size_t off = 0; off < bytes.size();) {
            const size_t len = bytes[off];   // DirectoryRecord::length
            if (len == 0) {   // records never cross a sector: the rest of this one is padding
                off = (off / block + 1) * block;
                continue;
            }
            if (len < sizeof(DirectoryRecord) || off + len > bytes.size()) break;   // libarchive reports the damage itself
            const DirectoryRecord r = load<DirectoryRecord>(&bytes[off]);
            off += len;
            const uint64_t sector = r.extent, length = r.data_length;
            const bool self_or_parent = r.identifier_length == 1 && r.identifier[0] <= 1;
            if (self_or_parent) continue;
            if (sector == 0 && length > 0) return damaged("an entry lies at sector 0, in the system area");
            if (!(r.flags & kIsoDirectoryFlag)) continue;
            if (sector < kFirstDataSector) return damaged("a directory lies among the volume descriptors");
            const Dir child{sector + r.extended_attr_length, length};
            if (inside(child) && !claim(child)) return damaged("two directories share sectors");
        }
    }
    return true;
}

// Frees a libarchive reader through the loaded library.
struct ArchiveFree {
    void operator()(archive* a) const { libarchive().read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// libarchive's message for what went wrong last, in brackets.
std::string archive_error(archive* a) {
    const char* text = libarchive().error_string(a);
    return std::string(" (") + (text ? text : "unreadable") + ")";
}

// Detail::all: the catalogue made again, each entry with what DOS does not
// show: its Joliet or Rock Ridge name, the sectors it takes, its time in
// seconds. libarchive reads the tree twice, by the plain ISO names (as the
// catalogue was made) and by the names it prefers (Rock Ridge, else
// Joliet). Files with data come in the order their data lies on the disc
// in both readings, so they pair up one by one; their directories pair up
// through them, and what is left (empty files, directories holding none)
// pairs up within paired directories where that is unambiguous. An entry
// left unpaired keeps its 8.3 name.

// One entry of a reading.
struct Seen {
    std::vector<std::string> parts;   // the path, as libarchive gives it
    bool dir = false;
    bool size_set = false;
    int64_t size = 0;
    int64_t seconds = 0;
};

std::vector<std::string> path_parts(const char* raw) {
    std::vector<std::string> parts;
    const std::string p = raw ? raw : "";
    for (size_t i = 0; i <= p.size();) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        i = j + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string key;
    for (size_t i = 0; i < count; ++i) key += parts[i] + '/';
    return key;
}

Seen seen_of(archive_entry* ae) {
    Seen s;
    s.parts = path_parts(libarchive().entry_pathname(ae));
    s.dir = libarchive().entry_filetype(ae) == AE_IFDIR;
    s.size_set = libarchive().entry_size_is_set(ae) != 0;
    s.size = s.size_set ? std::max<int64_t>(0, libarchive().entry_size(ae)) : 0;
    s.seconds = libarchive().entry_mtime(ae);
    return s;
}

// Runs libarchive over the image's directory records with `options`, each
// entry to `take`, at most `most` of them; false when none could be read.
template <typename Take>
bool read_records(ImageSource& image, const char* options, size_t most, Take take) {
    Reader reader{&image};
    const ArchiveReader a(libarchive().read_new());
    libarchive().read_support_format_iso9660(a.get());
    if (options) libarchive().read_set_options(a.get(), options);
    libarchive().read_set_read_callback(a.get(), Reader::read);
    libarchive().read_set_seek_callback(a.get(), Reader::seek);
    libarchive().read_set_skip_callback(a.get(), Reader::skip);
    libarchive().read_set_callback_data(a.get(), &reader);
    if (libarchive().read_open1(a.get()) != ARCHIVE_OK) return false;
    archive_entry* ae = nullptr;
    size_t n = 0;
    while (n < most && libarchive().read_next_header(a.get(), &ae) >= ARCHIVE_WARN) {
        take(ae);
        ++n;
    }
    return n > 0;
}

// Joliet names arrive in the locale's character set: UTF-8 for as long as
// this lives, on this thread only.
class Utf8Locale {
public:
    Utf8Locale() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
        if (utf8_) previous_ = ::uselocale(utf8_);
    }
    ~Utf8Locale() {
        if (!utf8_) return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

// Whether the image's Joliet tree, if it has one, is as sound as the
// primary tree was found to be at open.
bool joliet_tree_sound(ImageSource& image) {
    for (uint64_t sector = kIsoFirstDescriptorSector + 1; sector < kIsoFirstDescriptorSector + 64; ++sector) {
        PrimaryVolumeDescriptor d;
        if (!image.read(sector * kIsoDescriptorSectorBytes, &d, sizeof d) || !has_iso_standard_id(d.head)) return true;
        if (d.head.type == kIsoDescriptorSetEnd) return true;
        if (!is_joliet_descriptor(d)) continue;
        const uint64_t block = d.logical_block_size;
        const uint64_t root_at = uint64_t(d.root.extent) * block;
        std::string why;
        return block != 0 && root_at <= image.size() && d.root.data_length <= image.size() - root_at &&
               check_directory_tree(image, block, root_at / block, d.root.data_length, why);
    }
    return true;
}

// How many leading characters of the plain name `iso` agree with the
// preferred name `wanted` as ISO 9660 writers shorten it (upper case, "_"
// for what plain names may not hold).
size_t agreement(const std::string& iso, const std::string& wanted) {
    size_t n = 0;
    for (; n < iso.size() && n < wanted.size(); ++n) {
        char w = ascii_upper(wanted[n]);
        if (!((w >= 'A' && w <= 'Z') || (w >= '0' && w <= '9') || w == '.')) w = '_';
        if (ascii_upper(iso[n]) != w) break;
    }
    return n;
}

// For each plain entry, the index of the preferred entry it is, or -1.
std::vector<ptrdiff_t> pair_readings(const std::vector<Seen>& plain, const std::vector<Seen>& preferred) {
    std::vector<ptrdiff_t> match(plain.size(), -1);
    std::vector<bool> taken(preferred.size(), false);
    auto pair = [&](size_t a, size_t b) {
        match[a] = static_cast<ptrdiff_t>(b);
        taken[b] = true;
    };
    auto with_data = [](const std::vector<Seen>& v) {
        std::vector<size_t> out;
        for (size_t i = 0; i < v.size(); ++i)
            if (!v[i].dir && v[i].size_set && v[i].size > 0) out.push_back(i);
        return out;
    };
    const std::vector<size_t> fa = with_data(plain), fb = with_data(preferred);
    if (fa.size() != fb.size()) return match;
    for (size_t i = 0; i < fa.size(); ++i)
        if (plain[fa[i]].size != preferred[fb[i]].size) return match;
    for (size_t i = 0; i < fa.size(); ++i) pair(fa[i], fb[i]);

    // Directories by their paths; a directory the files pair with two
    // others is left unpaired.
    std::map<std::string, size_t> plain_dirs, preferred_dirs;
    for (size_t i = 0; i < plain.size(); ++i)
        if (plain[i].dir) plain_dirs.emplace(joined(plain[i].parts, plain[i].parts.size()), i);
    for (size_t i = 0; i < preferred.size(); ++i)
        if (preferred[i].dir) preferred_dirs.emplace(joined(preferred[i].parts, preferred[i].parts.size()), i);
    std::map<std::string, std::string> dir_of{{"", ""}};
    std::set<std::string> doubtful, claimed{""};
    for (size_t a : fa) {
        const Seen& x = plain[a];
        const Seen& y = preferred[static_cast<size_t>(match[a])];
        if (x.parts.size() != y.parts.size()) continue;
        for (size_t depth = 1; depth < x.parts.size(); ++depth) {
            const std::string ka = joined(x.parts, depth), kb = joined(y.parts, depth);
            auto [it, fresh] = dir_of.emplace(ka, kb);
            if (!fresh && it->second != kb) doubtful.insert(ka);
            if (fresh && !claimed.insert(kb).second) doubtful.insert(ka);
        }
    }
    for (const std::string& d : doubtful) dir_of.erase(d);
    for (const auto& [ka, kb] : dir_of) {
        auto da = plain_dirs.find(ka), db = preferred_dirs.find(kb);
        if (da != plain_dirs.end() && db != preferred_dirs.end() && !taken[db->second]) pair(da->second, db->second);
    }

    // The rest, directory by directory from the root down.
    std::map<std::string, std::vector<size_t>> plain_children, preferred_children;
    for (size_t i = 0; i < plain.size(); ++i)
        if (match[i] < 0 && !plain[i].parts.empty())
            plain_children[joined(plain[i].parts, plain[i].parts.size() - 1)].push_back(i);
    for (size_t i = 0; i < preferred.size(); ++i)
        if (!taken[i] && !preferred[i].parts.empty())
            preferred_children[joined(preferred[i].parts, preferred[i].parts.size() - 1)].push_back(i);
    std::vector<std::string> order{""};
    for (const Seen& x : plain)
        if (x.dir && !x.parts.empty()) order.push_back(joined(x.parts, x.parts.size()));
    for (const std::string& parent : order) {
        const auto to = dir_of.find(parent);
        const auto mine = plain_children.find(parent);
        if (to == dir_of.end() || mine == plain_children.end()) continue;
        std::vector<size_t>& theirs = preferred_children[to->second];
        for (bool dirs : {true, false}) {
            std::vector<size_t> a, b;
            for (size_t i : mine->second)
                if (plain[i].dir == dirs) a.push_back(i);
            for (size_t i : theirs)
                if (preferred[i].dir == dirs && !taken[i]) b.push_back(i);
            std::vector<std::pair<size_t, size_t>> found;
            if (a.size() == 1 && b.size() == 1) {
                found.emplace_back(a[0], b[0]);
            } else {
                // Each the other's one best match by name.
                auto best = [&](size_t from, const std::vector<size_t>& among, bool from_plain) {
                    size_t top = 0, second = 0, at = SIZE_MAX;
                    for (size_t k : among) {
                        const size_t score = from_plain ? agreement(plain[from].parts.back(), preferred[k].parts.back())
                                                        : agreement(plain[k].parts.back(), preferred[from].parts.back());
                        if (score > top) {
                            second = top;
                            top = score;
                            at = k;
                        } else if (score > second) {
                            second = score;
                        }
                    }
                    return top > second ? at : SIZE_MAX;
                };
                for (size_t i : a) {
                    const size_t j = best(i, b, true);
                    if (j != SIZE_MAX && best(j, a, false) == i) found.emplace_back(i, j);
                }
            }
            for (auto [i, j] : found) {
                if (taken[j]) continue;
                pair(i, j);
                if (dirs) dir_of.emplace(joined(plain[i].parts, plain[i].parts.size()),
                                         joined(preferred[j].parts, preferred[j].parts.size()));
            }
        }
    }
    return match;
}

std::shared_ptr<const Catalogue> detailed_catalogue(ImageSource& image, const Catalogue& plain_cat, uint64_t block) {
    if (!libarchive().library.why().empty() || block == 0) return nullptr;
    const size_t most = static_cast<size_t>(std::min<uint64_t>(kMaxEntries, image.size() / kMinRecord));
    // The plain reading again, through the catalogue's own making; each
    // entry it adds is marked with its place in the reading, found at the
    // end of its directory's list, so that it can be told after sorting.
    auto cat = std::make_shared<Catalogue>();
    cat->label = plain_cat.label;
    cat->dirs["\\"];
    std::vector<Seen> plain;
    std::map<std::string, std::string> dos_dir{{"", "\\"}};   // plain path -> its catalogue path
    read_records(image, "iso9660:!rockridge,iso9660:!joliet", most, [&](archive_entry* ae) {
        if (cat->entries >= most) return;
        Seen s = seen_of(ae);
        const size_t index = plain.size();
        const auto parent = s.parts.empty() ? dos_dir.end() : dos_dir.find(joined(s.parts, s.parts.size() - 1));
        std::vector<DirEntry>* list = nullptr;
        size_t before = 0;
        if (parent != dos_dir.end()) {
            list = &cat->dirs[parent->second];
            before = list->size();
        }
        cat->add(ae);
        if (list && list->size() == before + 1) {
            DirEntry& added = (*list)[before];
            added.allocated = static_cast<int64_t>(index);
            if (s.dir) dos_dir[joined(s.parts, s.parts.size())] = parent->second + added.name + "\\";
        }
        plain.push_back(std::move(s));
    });
    cat->sort();

    std::vector<Seen> preferred;
    {
        const Utf8Locale utf8;
        read_records(image, joliet_tree_sound(image) ? nullptr : "iso9660:!joliet", most,
                     [&](archive_entry* ae) { preferred.push_back(seen_of(ae)); });
    }
    const std::vector<ptrdiff_t> match = pair_readings(plain, preferred);

    const uint64_t sector = block;
    auto whole_sectors = [sector](int64_t bytes) {
        return static_cast<int64_t>((static_cast<uint64_t>(bytes) + sector - 1) / sector * sector);
    };
    for (auto& [path, list] : cat->dirs) {
        const auto same = plain_cat.dirs.find(path);
        for (size_t i = 0; i < list.size(); ++i) {
            DirEntry& e = list[i];
            const int64_t index = e.allocated;
            e.allocated = (e.attr & kDirectory) ? -1 : whole_sectors(e.size);
            // The catalogue made again must be the one the volume shows.
            if (same == plain_cat.dirs.end() || i >= same->second.size() || same->second[i].name != e.name) continue;
            if (index < 0 || static_cast<size_t>(index) >= plain.size()) continue;
            const Seen& x = plain[static_cast<size_t>(index)];
            e.seconds = x.seconds;
            if (x.dir) e.allocated = whole_sectors(x.size);
            const ptrdiff_t m = match[static_cast<size_t>(index)];
            if (m >= 0) {
                const std::string& name = preferred[static_cast<size_t>(m)].parts.back();
                if (name != e.name) e.long_name = name;
            }
        }
    }
    return cat;
}

}  // namespace

std::unique_ptr<Volume> open_iso_volume(std::unique_ptr<ImageSource> image, std::string& why) {
    if (!image) return nullptr;
    PrimaryVolumeDescriptor pvd;
    if (!image->read(kIsoFirstDescriptorOffset, &pvd, sizeof pvd) || !has_iso_standard_id(pvd.head)) {
        why = "ISO 9660: no volume descriptor at sector 16";
        return nullptr;
    }
    if (pvd.head.type != kIsoPrimaryDescriptor) {
        why = "ISO 9660: the first volume descriptor is of type " + std::to_string(pvd.head.type) + ", not primary";
        return nullptr;
    }
    // The root directory's record, as libarchive takes it: its recorded
    // length sizes a buffer before any of it is read.
    const uint64_t block = pvd.logical_block_size;
    const uint64_t root_at = uint64_t(pvd.root.extent) * block;
    const uint64_t root_len = pvd.root.data_length;
    if (root_at > image->size() || root_len > image->size() - root_at) {
        why = "ISO 9660: the root directory lies beyond the end of the image";
        return nullptr;
    }
    if (block != 0 && !check_directory_tree(*image, block, root_at / block, root_len, why)) return nullptr;
    auto cat = std::make_shared<Catalogue>();
    cat->label = label_name(pvd);
    cat->dirs["\\"];

    if (!libarchive().library.why().empty()) {
        why = "ISO 9660: " + libarchive().library.why();
        return nullptr;
    }
    Reader reader{image.get()};
    const ArchiveReader a(libarchive().read_new());
    libarchive().read_support_format_iso9660(a.get());
    libarchive().read_set_options(a.get(), "iso9660:!rockridge,iso9660:!joliet");
    libarchive().read_set_read_callback(a.get(), Reader::read);
    libarchive().read_set_seek_callback(a.get(), Reader::seek);
    libarchive().read_set_skip_callback(a.get(), Reader::skip);
    libarchive().read_set_callback_data(a.get(), &reader);
    if (libarchive().read_open1(a.get()) != ARCHIVE_OK) {
        why = "ISO 9660: the volume is damaged" + archive_error(a.get());
        return nullptr;
    }
    archive_entry* ae = nullptr;
    int r = ARCHIVE_OK;
    bool any = false;
    // Damage part way through ends the catalogue there, as a damaged
    // directory ends a listing; damage before the first entry refuses.
    const size_t max_entries = static_cast<size_t>(std::min<uint64_t>(kMaxEntries, image->size() / kMinRecord));
    while (cat->entries < max_entries && (r = libarchive().read_next_header(a.get(), &ae)) >= ARCHIVE_WARN) {
        cat->add(ae);
        any = true;
    }
    if (!any && r < ARCHIVE_WARN) {
        why = "ISO 9660: the directory records are damaged" + archive_error(a.get());
        return nullptr;
    }
    cat->sort();
    const int64_t size = static_cast<int64_t>(image->size());
    return std::make_unique<IsoVolume>(std::move(cat), size, std::move(image), block);
}

}  // namespace plat
