// An ISO 9660 CD-ROM image as DOS shows a CD-ROM drive: the plain ISO names
// (the Rock Ridge or Joliet ones only for Detail::all) as DOS 8.3 names,
// every entry read-only, the volume identifier as the label, no free space.
// libarchive reads the directory records once at open, past the damaged
// records the survey (iso_survey.h) hid from it; listings are served from
// that catalogue. Detail::all reads them again, when the first listing asks
// for it, for what DOS does not show (detailed_catalogue below).
#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/ascii.h"
#include "core/clock.h"
#include "core/escaped_text.h"
#include "core/shared_library.h"
#include "volume/image/byte_fields.h"
#include "volume/image/image_source.h"
#include "volume/iso/iso9660.h"
#include "volume/iso/iso_survey.h"
#include "volume/short_names.h"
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

// An ISO name as a step of a DOS path can take it: the version suffix and
// trailing dots gone. Empty for a name of nothing else.
std::string iso_name(std::string s) {
    if (auto semi = s.find(';'); semi != std::string::npos) s.erase(semi);
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// DOS names for the ISO names of one directory: a name that is 8.3 already
// stays as it is, upper-cased; any other gets an alias by the rules of the
// host volume's names (short_names.h), unique in the directory.
std::vector<std::string> dos_names(const std::vector<std::string>& iso_names) {
    const std::vector<std::string_view> names(iso_names.begin(), iso_names.end());
    std::vector<std::string> pinned(iso_names.size());
    for (size_t i = 0; i < iso_names.size(); ++i)
        if (std::string upper = ascii_upper(iso_names[i]); is_short_name(upper)) pinned[i] = std::move(upper);
    return assign_short_names(names, pinned);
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

// What the listings serve: every directory by its DOS path.
struct Catalogue {
    std::string label;
    // DOS directory path ("\" or "\A\B\") -> its entries, without "." and "..".
    std::map<std::string, std::vector<DirEntry>> dirs;
    std::map<std::string, uint32_t> dir_time;
    std::map<std::string, std::string> damage;   // why a directory was not read in full
};

// An entry as libarchive's reading of the tree gave it; none for the
// records the survey kept.
struct Found {
    size_t reading = SIZE_MAX;
    int64_t seconds = DirEntry::kNoSeconds;
    int64_t record_size = 0;   // a directory's too: the length of its records
};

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

Seen seen_of(archive_entry* ae) {
    Seen s;
    s.parts = path_parts(libarchive().entry_pathname(ae));
    s.dir = libarchive().entry_filetype(ae) == AE_IFDIR;
    s.size_set = libarchive().entry_size_is_set(ae) != 0;
    s.size = s.size_set ? std::max<int64_t>(0, libarchive().entry_size(ae)) : 0;
    s.seconds = libarchive().entry_mtime(ae);
    return s;
}

// The tree as the ISO names it, filled from libarchive's entries and the
// survey's hidden records, then named for DOS.
class IsoTree {
public:
    IsoTree() : dirs_(1) {}

    size_t entries() const { return entries_; }

    // `reading`: the entry's place in libarchive's reading, for the details.
    void add(const Seen& seen, size_t reading) {
        const uint32_t time = pack_stamp(seen.seconds);
        const Found found{reading, seen.seconds, seen.size};
        if (seen.dir) {
            add_dir(seen.parts, time, found);
            return;
        }
        add_file(seen.parts, time, seen.size, found);
    }

    // A record the survey kept from libarchive, below the directory `parent`
    // names.
    void add(std::vector<std::string> parent, const IsoHiddenRecord& r) {
        parent.push_back(r.name);
        if (!r.directory) {
            add_file(parent, r.time, r.size);
            return;
        }
        if (auto dir = add_dir(parent, r.time)) dirs_[*dir].damage = r.damage;
    }

    // Why the directory at `path` was not read in full.
    void damaged(const std::vector<std::string>& path, const std::string& why) {
        if (auto dir = find_dir(path)) dirs_[*dir].damage = why;
    }

    // What Detail::all adds to the catalogue: each entry's sectors, its
    // time in seconds, and the name the volume holds besides the DOS one:
    // its Rock Ridge or Joliet name where the readings paired it with one
    // (match: the plain reading's index -> the preferred reading's), else
    // its ISO name where that is not the DOS name.
    struct Details {
        uint64_t sector = 0;
        const std::vector<std::string>* preferred = nullptr;   // each entry's last path step
        const std::vector<ptrdiff_t>* match = nullptr;
    };

    // The catalogue, every name made a DOS name, each directory's entries in
    // name order, as the records lie on the disc.
    void name_for_dos(Catalogue& cat, const Details* details = nullptr) const {
        std::deque<std::pair<size_t, std::string>> todo{{0, "\\"}};
        while (!todo.empty()) {
            const auto [index, path] = todo.front();
            todo.pop_front();
            const Dir& d = dirs_[index];
            std::vector<std::string> iso_names;
            for (const Entry& e : d.entries) iso_names.push_back(e.name);
            const std::vector<std::string> names = dos_names(iso_names);
            auto& list = cat.dirs[path];
            for (size_t i = 0; i < d.entries.size(); ++i) {
                const Entry& e = d.entries[i];
                list.push_back(DirEntry{names[i], e.attr, e.time, e.size});
                if (details) add_details(list.back(), e, *details);
                if (e.dir != kNone) todo.emplace_back(e.dir, path + names[i] + "\\");
            }
            std::stable_sort(list.begin(), list.end(), [](const DirEntry& a, const DirEntry& b) {
                auto split = [](const std::string& n) {
                    const size_t dot = n.find('.');
                    return std::make_pair(n.substr(0, dot), dot == std::string::npos ? "" : n.substr(dot + 1));
                };
                return split(a.name) < split(b.name);
            });
            if (d.time_known) cat.dir_time[path] = d.time;
            if (!d.damage.empty()) cat.damage[path] = d.damage;
        }
    }

private:
    static constexpr size_t kNone = SIZE_MAX;

    struct Entry {
        std::string name;   // the ISO name
        uint8_t attr = 0;
        uint32_t time = 0;
        int64_t size = 0;
        size_t dir = kNone;   // a subdirectory's index
        Found found = {};
    };

    static void add_details(DirEntry& out, const Entry& e, const Details& d) {
        const auto whole_sectors = [&d](int64_t bytes) {
            return static_cast<int64_t>((static_cast<uint64_t>(bytes) + d.sector - 1) / d.sector * d.sector);
        };
        out.allocated = whole_sectors(e.dir != kNone ? e.found.record_size : e.size);
        out.seconds = e.found.seconds;
        if (e.found.reading < d.match->size()) {
            const ptrdiff_t m = (*d.match)[e.found.reading];
            if (m >= 0 && (*d.preferred)[static_cast<size_t>(m)] != out.name) {
                out.long_name = (*d.preferred)[static_cast<size_t>(m)];
                return;
            }
        }
        if (e.name != out.name) out.long_name = e.name;
    }
    struct Dir {
        std::vector<Entry> entries;
        std::unordered_map<std::string, size_t> subdirs;   // ISO name -> index
        uint32_t time = 0;
        bool time_known = false;
        std::string damage;
    };

    std::optional<size_t> find_dir(const std::vector<std::string>& path) const {
        size_t at = 0;
        for (const std::string& raw : path) {
            const auto it = dirs_[at].subdirs.find(iso_name(raw));
            if (it == dirs_[at].subdirs.end()) return std::nullopt;
            at = it->second;
        }
        return at;
    }

    // The directory `parts[0..depth)` names, made with every one above it
    // as needed; none when a name is empty.
    std::optional<size_t> dir_at(const std::vector<std::string>& parts, size_t depth) {
        size_t at = 0;
        for (size_t i = 0; i < depth; ++i) {
            const std::string name = iso_name(parts[i]);
            if (name.empty()) return std::nullopt;
            auto [it, fresh] = dirs_[at].subdirs.try_emplace(name, dirs_.size());
            if (fresh) {
                dirs_[at].entries.push_back(Entry{name, kDirectory | kReadOnly, 0, 0, dirs_.size()});
                dirs_.emplace_back();
                ++entries_;
            }
            at = it->second;
        }
        return at;
    }

    std::optional<size_t> add_dir(const std::vector<std::string>& parts, uint32_t time, const Found& found = {}) {
        const auto dir = dir_at(parts, parts.size());
        if (!dir) return std::nullopt;
        dirs_[*dir].time = time;
        dirs_[*dir].time_known = true;
        // The entry in the parent carries the directory's own date.
        if (!parts.empty()) {
            Dir& parent = dirs_[*dir_at(parts, parts.size() - 1)];
            for (Entry& e : parent.entries)
                if (e.dir == *dir) {
                    e.time = time;
                    e.found = found;
                }
        }
        return dir;
    }

    void add_file(const std::vector<std::string>& parts, uint32_t time, int64_t size, const Found& found = {}) {
        if (parts.empty()) return;
        const auto dir = dir_at(parts, parts.size() - 1);
        const std::string name = iso_name(parts.back());
        if (!dir || name.empty()) return;
        dirs_[*dir].entries.push_back(Entry{name, kReadOnly, time, size, kNone, found});
        ++entries_;
    }

    std::vector<Dir> dirs_;   // 0 is the root
    size_t entries_ = 0;
};

// libarchive reads the image through these, with the survey's overlay.
struct Reader {
    ImageSource* src;
    const std::map<uint64_t, uint8_t>* overlay;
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
        for (auto it = r->overlay->lower_bound(r->pos); it != r->overlay->end() && it->first < r->pos + n; ++it)
            r->buf[static_cast<size_t>(it->first - r->pos)] = it->second;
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
    VectorListing(std::vector<DirEntry> entries, bool complete)
        : entries_(std::move(entries)), complete_(complete) {}
    bool next(DirEntry& e) override {
        if (at_ >= entries_.size()) return false;
        e = entries_[at_++];
        return true;
    }
    bool read_in_full() const override { return complete_; }

private:
    std::vector<DirEntry> entries_;
    size_t at_ = 0;
    bool complete_;
};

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

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string key;
    for (size_t i = 0; i < count; ++i) key += parts[i] + '/';
    return key;
}

// Runs libarchive over the image's directory records, with the survey's
// overlay, with `options`, each entry to `take`, at most `most` of them;
// false when none could be read.
template <typename Take>
bool read_records(ImageSource& image, const std::map<uint64_t, uint8_t>& overlay, const char* options, size_t most,
                  Take take) {
    Reader reader{&image, &overlay};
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

// Whether the image's Joliet tree, if it has one, is one libarchive can
// read whole: the survey finds nothing in it to hide.
bool joliet_tree_sound(ImageSource& image) {
    for (uint64_t sector = kIsoFirstDescriptorSector + 1; sector < kIsoFirstDescriptorSector + 64; ++sector) {
        PrimaryVolumeDescriptor d;
        if (!image.read(sector * kIsoDescriptorSectorBytes, &d, sizeof d) || !has_iso_standard_id(d.head)) return true;
        if (d.head.type == kIsoDescriptorSetEnd) return true;
        if (!is_joliet_descriptor(d)) continue;
        const uint64_t block = d.logical_block_size;
        const uint64_t root_at = uint64_t(d.root.extent) * block;
        if (block == 0 || root_at > image.size() || d.root.data_length > image.size() - root_at) return false;
        const IsoSurvey survey =
            survey_directories(image, block, d.volume_space_size, root_at / block, d.root.data_length);
        if (!survey.overlay.empty() || !survey.hidden.empty()) return false;
        for (const IsoSurvey::Dir& dir : survey.dirs)
            if (!dir.damage.empty()) return false;
        return true;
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

// The catalogue made again from `tree` (the one the volume shows), each
// entry with its details; the readings run over the same records, with the
// same overlay, as the one the tree was made from.
std::shared_ptr<const Catalogue> detailed_catalogue(ImageSource& image, const IsoTree& tree,
                                                    const std::map<uint64_t, uint8_t>& overlay, size_t readings,
                                                    uint64_t block, std::string label) {
    if (!libarchive().library.why().empty() || block == 0) return nullptr;
    std::vector<Seen> plain, preferred;
    read_records(image, overlay, "iso9660:!rockridge,iso9660:!joliet", readings,
                 [&](archive_entry* ae) { plain.push_back(seen_of(ae)); });
    {
        const Utf8Locale utf8;
        read_records(image, overlay, joliet_tree_sound(image) ? nullptr : "iso9660:!joliet", readings,
                     [&](archive_entry* ae) { preferred.push_back(seen_of(ae)); });
    }
    // A reading that differs from the one the tree was made from pairs nothing.
    const std::vector<ptrdiff_t> match =
        plain.size() == readings ? pair_readings(plain, preferred) : std::vector<ptrdiff_t>{};
    std::vector<std::string> preferred_names;
    preferred_names.reserve(preferred.size());
    for (const Seen& s : preferred) preferred_names.push_back(s.parts.empty() ? std::string() : s.parts.back());
    auto cat = std::make_shared<Catalogue>();
    cat->label = std::move(label);
    const IsoTree::Details details{block, &preferred_names, &match};
    tree.name_for_dos(*cat, &details);
    return cat;
}

class IsoVolume : public Volume {
public:
    // `image`, `tree`, `overlay` and `readings` are kept until the first
    // listing, for the details if it asks for them.
    IsoVolume(std::shared_ptr<const Catalogue> cat, int64_t size, std::string name,
              std::unique_ptr<ImageSource> image = nullptr, std::unique_ptr<IsoTree> tree = nullptr,
              std::map<uint64_t, uint8_t> overlay = {}, size_t readings = 0, uint64_t block = 0)
        : cat_(std::move(cat)),
          size_(size),
          name_(std::move(name)),
          image_(std::move(image)),
          tree_(std::move(tree)),
          overlay_(std::move(overlay)),
          readings_(readings),
          block_(block) {}

    int64_t total_bytes() override { return size_; }
    int64_t free_bytes() override { return 0; }

    void set_error_stream(std::ostream* err, char drive_letter) override {
        err_ = err;
        letter_ = drive_letter;
    }

    std::unique_ptr<Listing> list(std::string_view dir, Detail detail) override {
        // The image is read again for the first listing if that one wants
        // every detail; a walk that begins otherwise (the report) lets the
        // image go at once.
        if (detail == Detail::all && !detailed_ && image_ && tree_)
            detailed_ = detailed_catalogue(*image_, *tree_, overlay_, readings_, block_, cat_->label);
        if (detail == Detail::all && !detailed_) detailed_ = cat_;
        image_.reset();
        tree_.reset();
        overlay_.clear();
        const Catalogue& cat = detail == Detail::all ? *detailed_ : *cat_;
        auto it = cat.dirs.find(ascii_upper(dir));
        if (it == cat.dirs.end()) return nullptr;
        say_damage(it->first);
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
        return std::make_unique<VectorListing>(std::move(out), !cat.damage.count(it->first));
    }

private:
    // One line per damaged directory, the first time it is listed.
    void say_damage(const std::string& path) {
        const auto d = cat_->damage.find(path);
        if (d == cat_->damage.end() || !err_ || !told_.insert(path).second) return;
        *err_ << letter_ << ':' << path << " (" << escaped_for_message(name_) << ") not read in full: " << d->second
              << std::endl;
    }

    std::shared_ptr<const Catalogue> cat_;
    int64_t size_;
    std::string name_;
    std::unique_ptr<ImageSource> image_;
    std::unique_ptr<IsoTree> tree_;
    std::map<uint64_t, uint8_t> overlay_;
    size_t readings_;
    uint64_t block_;
    std::shared_ptr<const Catalogue> detailed_;
    std::ostream* err_ = nullptr;
    char letter_ = '?';
    std::set<std::string> told_;
};

}  // namespace

std::unique_ptr<Volume> open_iso_volume(std::unique_ptr<ImageSource> image, const std::string& name,
                                        std::string& why) {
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
    // libarchive refuses a volume without a block size by itself.
    IsoSurvey survey = block == 0 ? IsoSurvey{}
                                        : survey_directories(*image, block, pvd.volume_space_size, root_at / block,
                                                             root_len);
    if (!libarchive().library.why().empty()) {
        why = "ISO 9660: " + libarchive().library.why();
        return nullptr;
    }
    Reader reader{image.get(), &survey.overlay};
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
    auto tree = std::make_unique<IsoTree>();
    size_t readings = 0;
    archive_entry* ae = nullptr;
    int r = ARCHIVE_OK;
    bool any = false;
    // Damage the survey did not foresee ends the catalogue there, as a
    // damaged directory ends a listing; damage before the first entry refuses.
    const size_t max_entries = static_cast<size_t>(std::min<uint64_t>(kMaxEntries, image->size() / kMinRecord));
    while (tree->entries() < max_entries && (r = libarchive().read_next_header(a.get(), &ae)) >= ARCHIVE_WARN) {
        // An entry without a path is passed over, its place in the reading kept.
        if (libarchive().entry_pathname(ae)) tree->add(seen_of(ae), readings);
        ++readings;
        any = true;
    }
    if (!any && r < ARCHIVE_WARN) {
        why = "ISO 9660: the directory records are damaged" + archive_error(a.get());
        return nullptr;
    }
    for (const IsoHiddenRecord& hidden : survey.hidden)
        if (tree->entries() < max_entries) tree->add(survey.path_of(hidden.parent), hidden);
    for (size_t d = 0; d < survey.dirs.size(); ++d)
        if (!survey.dirs[d].damage.empty()) tree->damaged(survey.path_of(d), survey.dirs[d].damage);
    auto cat = std::make_shared<Catalogue>();
    cat->label = label_name(pvd);
    tree->name_for_dos(*cat);
    const int64_t size = static_cast<int64_t>(image->size());
    return std::make_unique<IsoVolume>(std::move(cat), size, name, std::move(image), std::move(tree),
                                       std::move(survey.overlay), readings, block);
}

}  // namespace plat
