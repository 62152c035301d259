#include "dos/dos.h"

#include "core/ascii.h"
#include "core/fileio.h"

namespace plat {
namespace {
// DOS wildcard match of an 8.3 name against a pattern such as "*.*" or
// "A?C.*": name and extension are matched separately.
bool part_matches(std::string_view pat, std::string_view s) {
    size_t i = 0;
    for (char p : pat) {
        if (p == '*') return true;
        if (p == '?') { if (i < s.size()) ++i; continue; }
        if (i >= s.size() || ascii_upper(s[i]) != ascii_upper(p)) return false;
        ++i;
    }
    return i == s.size();
}

bool name_matches(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    auto split = [](std::string_view s, std::string_view& base, std::string_view& ext) {
        size_t dot = s.find('.');
        if (dot == std::string_view::npos) { base = s; ext = {}; }
        else { base = s.substr(0, dot); ext = s.substr(dot + 1); }
    };
    std::string_view pb, pe, nb, ne;
    split(pattern, pb, pe);
    split(name, nb, ne);
    if (name == "." || name == "..") return pattern.find('*') != std::string_view::npos;
    return part_matches(pb, nb) && part_matches(pe, ne);
}

bool wanted(uint8_t attr, uint8_t mask) {
    if (attr & kVolumeId) return (mask & kVolumeId) != 0;
    // Normal files always come back; hidden, system and directories only when asked.
    return (attr & (kHidden | kSystem | kDirectory) & ~mask) == 0;
}
}  // namespace

Args::Args(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    *this = Args(tail);
}

Args::Args(std::string_view tail) : tail_(tail) {
    std::string word;
    for (unsigned char c : tail) {
        if (c <= 0x20) {
            if (!word.empty()) words_.push_back(std::move(word));
            word.clear();
        } else {
            word += static_cast<char>(c);
        }
    }
    if (!word.empty()) words_.push_back(std::move(word));
}

std::string Args::arg_word(int n) const {
    if (n < 1 || n > arg_count()) return {};
    return words_[static_cast<size_t>(n - 1)];
}

std::string own_path() { return read_link("/proc/self/exe"); }

void split_path(std::string_view path, std::string& dir, std::string& name, std::string& ext) {
    size_t cut = path.find_last_of("\\/:");
    size_t start = (cut == std::string_view::npos) ? 0 : cut + 1;
    dir = std::string(path.substr(0, start)).substr(0, 67);
    std::string_view rest = path.substr(start);
    size_t dot = rest.find('.');
    name = std::string(rest.substr(0, dot)).substr(0, 8);
    ext = dot == std::string_view::npos ? std::string() : std::string(rest.substr(dot)).substr(0, 4);
}

Dos::Dos(DriveTable drives, Clock clock, Args args)
    : drives_(std::move(drives)), clock_(clock), args_(std::move(args)) {}

void Dos::find_first(std::string_view pattern, uint8_t mask, SearchRec& rec, Detail detail) {
    rec.listing.reset();
    dir_result = 18;   // no more files
    if (pattern.size() < 3 || pattern[1] != ':') { dir_result = 3; return; }
    int drive = ascii_upper(pattern[0]) - 'A' + 1;
    Volume* vol = drives_.volume(drive);
    if (!vol) { dir_result = 3; return; }
    size_t cut = pattern.find_last_of('\\');
    if (cut == std::string_view::npos || pattern[2] != '\\') { dir_result = 3; return; }
    std::string dir;
    for (char c : pattern.substr(2, cut - 1)) dir += ascii_upper(c);
    rec.pattern.clear();
    for (char c : pattern.substr(cut + 1)) rec.pattern += ascii_upper(c);
    rec.mask = mask;
    rec.listing = vol->list(dir, detail);
    if (!rec.listing) { dir_result = 3; return; }
    find_next(rec);
}

void Dos::find_next(SearchRec& rec) {
    dir_result = 18;
    if (!rec.listing) return;
    DirEntry e;
    while (rec.listing->next(e)) {
        if (!wanted(e.attr, rec.mask)) continue;
        if (!(e.attr & kVolumeId) && !name_matches(rec.pattern, e.name)) continue;
        rec.name = std::move(e.name);
        rec.attr = e.attr;
        rec.time = e.time;
        rec.size = e.size;
        dir_result = 0;
        return;
    }
    rec.listing.reset();
}

int64_t Dos::drive_size(int drive) {
    Volume* v = drives_.volume(drive);
    return v ? v->total_bytes() : -1;
}

int64_t Dos::drive_free(int drive) {
    Volume* v = drives_.volume(drive);
    return v ? v->free_bytes() : -1;
}

}  // namespace plat
