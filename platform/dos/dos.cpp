/*
 * Runs directory searches whose state lives in the caller's record. find_first turns a drive path
 * into a listing from that drive's volume, stores it with the mask, and lets find_next fetch the
 * first match, so find_next depends on an earlier find_first. Size queries use the same drive
 * table.
 */
#include "dos/dos.h"

#include "core/ascii.h"

namespace plat {
namespace {
bool wanted(uint8_t attr, uint8_t mask) {
    if (attr & kVolumeId) return (mask & kVolumeId) != 0;
    // Normal files always come back; hidden, system and directories only when asked.
    return (attr & (kHidden | kSystem | kDirectory) & ~mask) == 0;
}
}  // namespace

Dos::Dos(DriveTable drives, Clock clock) : drives_(std::move(drives)), clock_(clock) {}

SearchResult Dos::find_first(std::string_view directory, uint8_t mask, SearchRec& rec, Detail detail) {
    rec.listing.reset();
    if (directory.size() < 3 || directory[1] != ':' || directory[2] != '\\' || directory.back() != '\\')
        return SearchResult::path_not_found;
    // 'A' becomes 1 and 'Z' 26; a non-letter falls outside that range, for which the drive table
    // returns null.
    Volume* vol = drives_.volume(ascii_upper(directory[0]) - 'A' + 1);
    if (!vol) return SearchResult::path_not_found;
    rec.mask = mask;
    rec.listing = vol->list(ascii_upper(directory.substr(2)), detail);
    if (!rec.listing) return SearchResult::path_not_found;
    return find_next(rec);
}

SearchResult Dos::find_next(SearchRec& rec) {
    if (!rec.listing) return SearchResult::no_more_files;
    DirEntry e;
    while (rec.listing->next(e)) {
        if (!wanted(e.attr, rec.mask)) continue;
        rec.name = std::move(e.name);
        rec.attr = e.attr;
        rec.time = e.time;
        rec.size = e.size;
        return SearchResult::found;
    }
    // With the listing gone, further calls report no_more_files without asking the volume again.
    rec.listing.reset();
    return SearchResult::no_more_files;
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
