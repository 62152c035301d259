#include "volume/fat/fat_volume.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ascii.h"
#include "core/escaped_text.h"
#include "volume/dos_path.h"
#include "volume/fat/fat_dir_entry.h"
#include "volume/fat/fat_layout.h"
#include "volume/fat/fat_long_name.h"
#include "volume/fat/fat_table.h"
#include "volume/image/image_source.h"
#include "volume/volume.h"

namespace plat {
namespace {

constexpr uint32_t kMaxDirEntries = 65536;   // the most a FAT directory may hold
constexpr size_t kMaxRemembered = 1 << 20;    // bounds the lookup cache on hostile images
constexpr uint32_t kRoot = 0;                  // how entries name the root directory
constexpr size_t kRootBlock = 16 * 1024;


std::string trimmed(const char* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
}

// The name as DOS's search delivers it. A label is one 11-character field,
// given a "." after its eighth character when it is longer.
std::string delivered_name(const FatDirEntry& e) {
    char raw[sizeof e.name];
    std::copy(std::begin(e.name), std::end(e.name), raw);
    if (e.name[0] == kLeadingE5) raw[0] = static_cast<char>(kDeletedEntry);
    // A hostile image's CR, LF, form feed or ESC would break the report's
    // lines and pages and reach a printer or terminal as a control.
    for (char& c : raw)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '_';
    if ((e.attr & kVolumeId) != 0) {
        std::string label = trimmed(raw, sizeof raw);
        if (label.size() > 8) label.insert(8, ".");
        return label;
    }
    std::string name = trimmed(raw, kNameBaseChars);
    std::string ext = trimmed(raw + kNameBaseChars, sizeof raw - kNameBaseChars);
    return ext.empty() ? name : name + "." + ext;
}

struct Image {
    Image(std::unique_ptr<ImageSource> s, const FatLayout& l, std::string n)
        : source(std::move(s)), layout(l), fat(*source, layout), name(std::move(n)) {}

    std::unique_ptr<ImageSource> source;
    const FatLayout layout;
    FatTable fat;
    const std::string name;   // for messages
    // A damaged image may point many entries, or many chains, at the same
    // directory clusters; walking each of them again multiplies the work
    // without bound. So every directory cluster belongs to the first
    // directory whose chain reached it (cluster -> that directory's first
    // cluster), and every directory to the first path that entered it.
    std::unordered_map<uint32_t, uint32_t> chain_owner;
    std::unordered_map<uint32_t, std::string> entered_as;
    std::unordered_set<std::string> told;   // paths already reported
    std::unordered_set<std::string> told_unread;   // paths said to be not read in full
    std::ostream* err = nullptr;
    char letter = '?';
    // Parent cluster and upper-case name -> first cluster, for every
    // subdirectory entry a listing has passed; keeps deep walks linear.
    std::unordered_map<std::string, uint32_t> children;
    std::optional<int64_t> free_bytes;

    uint32_t first_cluster(const FatDirEntry& e) const {
        uint32_t c = e.cluster_low;
        if (layout.fat_bits == 32) c |= static_cast<uint32_t>(e.cluster_high) << 16;
        return c;
    }
    static std::string child_key(uint32_t parent, std::string_view name) {
        std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
        return key + ascii_upper(name);
    }
};

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// The slots of one directory in order: the fixed root of FAT12/16,
// or a cluster chain, which ends early where it breaks or loops; damage()
// then says why.
class DirCursor {
public:
    DirCursor(Image& img, uint32_t dir) : img_(img) {
        const FatLayout& l = img.layout;
        if (dir == kRoot && l.fat_bits != 32) {
            fixed_ = true;
            pos_ = l.root_offset;
            end_ = l.root_offset + l.root_bytes;
        } else {
            cluster_ = first_ = dir == kRoot ? l.root_cluster : dir;
            done_ = cluster_ < 2 || cluster_ > l.max_cluster();
        }
    }

    // The next slot's bytes, a FatDirEntry; null at the end.
    const uint8_t* next() {
        if (done_) return nullptr;
        if (off_ >= buf_.size() && !refill()) {
            done_ = true;
            return nullptr;
        }
        if (++slots_ > kMaxDirEntries) {
            damage_ = "it holds more than " + std::to_string(kMaxDirEntries) + " entries";
            done_ = true;
            return nullptr;
        }
        const uint8_t* e = buf_.data() + off_;
        off_ += sizeof(FatDirEntry);
        return e;
    }

    // Why the slots ended before the directory's end; empty when they did not.
    const std::string& damage() const { return damage_; }

private:
    bool broken(std::string why) {
        damage_ = std::move(why);
        return false;
    }

    bool refill() {
        off_ = 0;
        if (fixed_) {
            if (pos_ >= end_) return false;
            buf_.resize(static_cast<size_t>(std::min<uint64_t>(end_ - pos_, kRootBlock)));
            if (!img_.source->read(pos_, buf_.data(), buf_.size())) return broken("the root directory cannot be read");
            pos_ += buf_.size();
            return true;
        }
        if (started_) {
            uint32_t next = 0;
            const std::string at = "its cluster chain breaks at cluster " + std::to_string(cluster_);
            switch (img_.fat.follow(cluster_, next)) {
                case FatTable::Link::next: break;
                case FatTable::Link::end: return false;
                case FatTable::Link::free: return broken(at + " (marked free)");
                case FatTable::Link::bad: return broken(at + " (marked bad)");
                case FatTable::Link::out_of_range: return broken(at + " (FAT entry " + hex(next) + ")");
                case FatTable::Link::unreadable: return broken(at + " (its FAT entry cannot be read)");
            }
            cluster_ = next;
        }
        started_ = true;
        if (!seen_.insert(cluster_).second)
            return broken("its cluster chain leads back to cluster " + std::to_string(cluster_));
        const auto owner = img_.chain_owner.emplace(cluster_, first_).first;
        if (owner->second != first_)
            return broken("its cluster chain runs into another directory's cluster " + std::to_string(cluster_));
        buf_.resize(img_.layout.bytes_per_cluster);
        if (!img_.source->read(img_.layout.cluster_offset(cluster_), buf_.data(), buf_.size()))
            return broken("its cluster " + std::to_string(cluster_) + " lies beyond the end of the image");
        return true;
    }

    Image& img_;
    bool fixed_ = false, started_ = false, done_ = false;
    uint64_t pos_ = 0, end_ = 0;
    uint32_t cluster_ = 0, first_ = 0;
    std::unordered_set<uint32_t> seen_;
    std::vector<uint8_t> buf_;
    size_t off_ = 0;
    uint32_t slots_ = 0;
    std::string damage_;
};

// Detail::all: the bytes of a directory's cluster chain as far as it is
// sound: inside the volume and the image, looping nowhere, belonging to no
// other directory, no longer than a directory may be. Reads the FAT only.
uint64_t chain_bytes(Image& img, uint32_t first) {
    const FatLayout& l = img.layout;
    if (first == kRoot && l.fat_bits != 32) return l.root_bytes;
    const uint32_t start = first == kRoot ? l.root_cluster : first;
    const uint64_t most = uint64_t{kMaxDirEntries} * sizeof(FatDirEntry);
    std::unordered_set<uint32_t> seen;
    uint64_t bytes = 0;
    for (uint32_t c = start;;) {
        const auto owner = img.chain_owner.find(c);
        if (c < 2 || c > l.max_cluster() || !seen.insert(c).second || bytes >= most ||
            l.cluster_offset(c) + l.bytes_per_cluster > img.source->size() ||
            (owner != img.chain_owner.end() && owner->second != start))
            return bytes;
        bytes += l.bytes_per_cluster;
        uint32_t next = 0;
        if (img.fat.follow(c, next) != FatTable::Link::next) return bytes;
        c = next;
    }
}

// The 8.3 name in the case the entry records for its base and extension:
// a name that fits 8.3 in lower case is kept so, without a long name.
constexpr uint8_t kLowerCaseBase = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;

std::string shown_case(std::string name, uint8_t flags) {
    const size_t dot = name.find('.');
    for (size_t i = 0; i < name.size(); ++i) {
        const bool in_base = dot == std::string::npos || i < dot;
        if ((in_base ? flags & kLowerCaseBase : flags & kLowerCaseExtension) && name[i] >= 'A' && name[i] <= 'Z')
            name[i] = static_cast<char>(name[i] - 'A' + 'a');
    }
    return name;
}

// The entries of one directory. `path` names it in the line said when its
// slots end before the directory does; an empty path says nothing (a
// listing made only to find a subdirectory).
class FatListing : public Listing {
public:
    FatListing(std::shared_ptr<Image> img, uint32_t dir, Detail detail = Detail::full, std::string path = {})
        : img_(std::move(img)), dir_(dir), path_(std::move(path)), cursor_(*img_, dir), all_(detail == Detail::all) {}

    bool next(DirEntry& out) override {
        while (!done_) {
            const uint8_t* slot = cursor_.next();
            if (!slot) {
                say_damage();
                break;
            }
            const FatDirEntry e = load<FatDirEntry>(slot);
            if (e.name[0] == kEndOfDirectory) break;
            if (e.name[0] == kDeletedEntry) {
                long_name_.clear();
                continue;
            }
            const uint8_t attr = e.attr;
            if ((attr & kAnyFile) == kLongNameAttr) {
                if (all_) long_name_.add(load<FatLongNameSlot>(slot));
                continue;
            }
            // The root's first label names the volume; any other entry
            // marked so is no label, nor a file.
            if (attr & kVolumeId) {
                if (dir_ != kRoot || label_seen_) {
                    long_name_.clear();
                    continue;
                }
                label_seen_ = true;
            }
            out.name = delivered_name(e);
            out.attr = attr;
            out.time = static_cast<uint32_t>(e.date) << 16 | e.time;
            out.size = (attr & kDirectory) ? 0 : int64_t{e.size};
            last_cluster_ = img_->first_cluster(e);
            if ((attr & kDirectory) && img_->children.size() < kMaxRemembered)
                img_->children.emplace(Image::child_key(dir_, out.name), last_cluster_);
            if (all_) add_details(out, e);
            return true;
        }
        done_ = true;
        return false;
    }

    // The slots ended where the directory does, not at a break: the same
    // judgement as the line said about it.
    bool read_in_full() const override { return cursor_.damage().empty(); }

    uint32_t last_cluster() const { return last_cluster_; }

private:
    void add_details(DirEntry& out, const FatDirEntry& e) {
        out.long_name = long_name_.take(e.name);
        if (out.long_name.empty() && (e.case_flags & (kLowerCaseBase | kLowerCaseExtension)) &&
            !(e.attr & kVolumeId))
            out.long_name = shown_case(out.name, e.case_flags);
        const uint64_t cluster = img_->layout.bytes_per_cluster;
        if (e.attr & kVolumeId) {
            out.allocated = 0;
        } else if (e.attr & kDirectory) {
            // A subdirectory pointing at the root (cluster 0) is damage, not the root's space.
            const bool own = out.name != "." && out.name != ".." && last_cluster_ >= 2;
            out.allocated = own ? int64_t(chain_bytes(*img_, last_cluster_)) : 0;
        } else {
            out.allocated = int64_t((uint64_t{e.size} + cluster - 1) / cluster * cluster);
        }
    }

    // One line per directory, the first time its damage is met.
    void say_damage() {
        if (cursor_.damage().empty() || path_.empty() || !img_->err || !img_->told_unread.insert(path_).second) return;
        *img_->err << img_->letter << ':' << path_ << " (" << escaped_for_message(img_->name) << ") not read in full: " << cursor_.damage()
                   << std::endl;
    }

    std::shared_ptr<Image> img_;
    uint32_t dir_;
    std::string path_;
    DirCursor cursor_;
    bool all_;
    LongNameParts long_name_;
    bool done_ = false;
    bool label_seen_ = false;
    uint32_t last_cluster_ = 0;
};

class FatVolume : public Volume {
public:
    explicit FatVolume(std::shared_ptr<Image> img) : img_(std::move(img)) {}

    int64_t total_bytes() override {
        return int64_t(img_->layout.cluster_count) * img_->layout.bytes_per_cluster;
    }

    int64_t free_bytes() override {
        if (!img_->free_bytes) img_->free_bytes = int64_t(img_->fat.count_free()) * img_->layout.bytes_per_cluster;
        return *img_->free_bytes;
    }

    void set_error_stream(std::ostream* err, char drive_letter) override {
        img_->err = err;
        img_->letter = drive_letter;
    }

    std::unique_ptr<Listing> list(std::string_view dir, Detail detail) override {
        std::string canonical;
        auto cluster = resolve(dir, canonical);
        if (!cluster) return nullptr;
        return std::make_unique<FatListing>(img_, *cluster, detail, canonical);
    }

private:
    // Follows `dir` ("\" or "\A\B\") from the root; `canonical` is its
    // path in upper case, without dot steps. A subdirectory that was
    // entered already under another path (the root, one of its own parents,
    // a cross-linked twin) is not entered again: it counts as unreadable.
    std::optional<uint32_t> resolve(std::string_view dir, std::string& canonical) {
        const auto steps = dos_path_steps(dir);
        if (!steps) return std::nullopt;
        std::vector<uint32_t> path{kRoot};
        canonical = "\\";
        img_->entered_as.emplace(kRoot, canonical);
        for (const std::string_view name : *steps) {
            auto child = find_child(path.back(), name);
            if (!child) return std::nullopt;
            const bool dots = name == "." || name == "..";
            if (name == ".." && canonical.size() > 1)
                canonical.erase(canonical.find_last_of('\\', canonical.size() - 2) + 1);
            if (!dots) canonical += ascii_upper(name) + "\\";
            if (!dots && !enter(*child, canonical)) return std::nullopt;
            if (!dots && std::find(path.begin(), path.end(), *child) != path.end()) return std::nullopt;
            path.push_back(*child);
        }
        return path.back();
    }

    // Whether directory `dir` may be entered as `as`: the first path to ask
    // owns it. Any other path is refused, and said so once; the line names
    // the image, not the drive.
    bool enter(uint32_t dir, std::string_view as) {
        const auto owner = img_->entered_as.emplace(dir, as).first;
        if (owner->second == as) return true;
        if (img_->err && img_->told.emplace(as).second)
            *img_->err << escaped_for_message(img_->name) << ": " << as << " is the directory " << owner->second
                  << " again (a damaged image): listed, not walked again" << std::endl;
        return false;
    }

    std::optional<uint32_t> find_child(uint32_t parent, std::string_view name) {
        auto it = img_->children.find(Image::child_key(parent, name));
        if (it != img_->children.end()) return checked(it->second);
        const std::string wanted = ascii_upper(name);
        FatListing scan(img_, parent);
        DirEntry e;
        while (scan.next(e))
            if ((e.attr & kDirectory) && ascii_upper(e.name) == wanted) return checked(scan.last_cluster());
        return std::nullopt;
    }

    std::optional<uint32_t> checked(uint32_t c) const {
        const FatLayout& l = img_->layout;
        if (c == kRoot || (l.fat_bits == 32 && c == l.root_cluster)) return kRoot;
        if (c < 2 || c > l.max_cluster()) return std::nullopt;
        return c;
    }

    std::shared_ptr<Image> img_;
};

std::unique_ptr<Volume> open_source(std::unique_ptr<ImageSource> source, std::string name, std::string& why) {
    if (!source) return nullptr;
    auto layout = find_fat_volume(*source, why);
    if (!layout) return nullptr;
    return std::make_unique<FatVolume>(std::make_shared<Image>(std::move(source), *layout, std::move(name)));
}

}  // namespace

std::unique_ptr<Volume> open_fat_volume(const std::string& image, std::string& why) {
    return open_source(open_image_file(image, why), image, why);
}

std::unique_ptr<Volume> open_fat_volume(std::unique_ptr<ImageSource> image, const std::string& name,
                                        std::string& why) {
    return open_source(std::move(image), name, why);
}

std::unique_ptr<Volume> open_fat_volume_from_bytes(const uint8_t* data, size_t size, std::string& why) {
    return open_source(image_from_bytes(data, size), "disk image", why);
}

}  // namespace plat
