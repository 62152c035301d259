/*
 * Walks the directory tree of an ISO 9660 image and works out which records libarchive must not
 * see, because they would make it fail a whole directory or loop. Survey keeps a stack of
 * directories to read: each is loaded, split into logical blocks and then records, and the
 * subdirectories that pass the checks go onto the stack. The result lists the directories reached,
 * the records hidden, and an overlay of replacement bytes keyed by their offset in the image,
 * which is itself never written. Byte ranges already claimed by directories are remembered, so a
 * tree that leads back into itself still ends.
 */
#include "volume/iso/iso_survey.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "core/clock.h"
#include "volume/image/byte_fields.h"
#include "volume/iso/iso9660.h"

namespace plat {
namespace {

// After the system area and the primary descriptor.
constexpr uint64_t kFirstDataSector = kIsoFirstDescriptorSector + 1;
// These offsets let read_block look at single bytes before it knows that a whole DirectoryRecord
// is there, and let the overlay address the same bytes in the image.
constexpr size_t kLengthAt = offsetof(DirectoryRecord, length);
constexpr size_t kNameLengthAt = offsetof(DirectoryRecord, identifier_length);
constexpr size_t kNameAt = offsetof(DirectoryRecord, identifier);

class Survey {
public:
    Survey(ImageSource& image, uint64_t block, uint64_t volume_blocks)
        : image_(image), block_(block), volume_blocks_(volume_blocks) {}

    // The root becomes entry 0, without a name, which is where path_of stops. Its claim cannot
    // fail because nothing is claimed yet. The result is moved out at the end, so a Survey runs
    // once.
    IsoSurvey run(uint64_t root_sector, uint64_t root_length) {
        out_.dirs.push_back({});
        claim(root_sector, root_length);
        pending_.push_back({root_sector, root_length, 0});
        while (!pending_.empty()) {
            // Copied, not referenced: the entry is popped next, and take() pushes onto the same
            // vector while this directory is read.
            const Pending dir = pending_.back();
            pending_.pop_back();
            read_directory(dir);
        }
        return std::move(out_);
    }

private:
    struct Pending {
        uint64_t sector, length;
        // An index stays valid when out_.dirs grows; a pointer or reference might not.
        size_t index;   // into out_.dirs
    };

    // The bytes libarchive reads for a directory: whole logical blocks.
    uint64_t blocks_of(uint64_t length) const { return (length + block_ - 1) / block_; }

    // Whether the blocks lie inside the image and inside the volume.
    bool inside(uint64_t sector, uint64_t length) const {
        // An empty extent still counts as one block. The comparisons subtract instead of adding,
        // so large values cannot wrap. In a volume of 100 blocks of 2048, sector 98 with 4096
        // bytes fits, but with 4097 it needs 3 blocks and does not.
        const uint64_t blocks = std::max<uint64_t>(blocks_of(length), 1);
        return sector <= volume_blocks_ && blocks <= volume_blocks_ - sector && sector <= image_.size() / block_ &&
               blocks <= image_.size() / block_ - sector;
    }

    // Notes the directory's blocks; false when they overlap another's.
    bool claim(uint64_t sector, uint64_t length) {
        const uint64_t start = sector * block_;
        const uint64_t end = start + std::max<uint64_t>(blocks_of(length), 1) * block_;
        // Claimed ranges never overlap one another, so only the nearest neighbour on each side
        // needs checking. Ends are exclusive: after 40960 to 43008, a directory starting at 43008
        // is accepted, while one starting again at 40960 is refused.
        auto next = claimed_.lower_bound(start);
        if (next != claimed_.end() && next->first < end) return false;
        if (next != claimed_.begin() && std::prev(next)->second > start) return false;
        claimed_.emplace_hint(next, start, end);
        return true;
    }

    // libarchive passes over a record named "." (one byte, 0).
    void hide(uint64_t record_at) {
        // The record's length byte stays as it is, so libarchive still steps to the same next
        // record.
        out_.overlay[record_at + kNameLengthAt] = 1;
        out_.overlay[record_at + kNameAt] = 0;
    }

    void read_directory(const Pending& dir) {
        std::vector<uint8_t> bytes(static_cast<size_t>(blocks_of(dir.length) * block_));
        const uint64_t base = dir.sector * block_;
        if (!image_.read(base, bytes.data(), bytes.size())) {
            out_.dirs[dir.index].damage = "its records cannot be read";
            return;
        }
        // Records do not cross blocks, so each block is walked by itself, and damage in one does
        // not stop the reading of the next.
        for (size_t start = 0; start < bytes.size(); start += static_cast<size_t>(block_))
            if (!read_block(bytes, start, start + static_cast<size_t>(block_), base, dir.index))
                out_.dirs[dir.index].damage = "a directory record is damaged";
    }

    // The records of one logical block, as libarchive walks them: up to a
    // zero length, which pads the rest. False when one was damaged.
    bool read_block(const std::vector<uint8_t>& bytes, size_t p, size_t end, uint64_t base, size_t dir) {
        while (p < end && bytes[p + kLengthAt] != 0) {
            const size_t length = bytes[p + kLengthAt];
            if (p + kNameAt >= end || p + length > end) return false;   // libarchive ends the block here too
            const size_t name_length = bytes[p + kNameLengthAt];
            // The name must fit behind the 33 fixed bytes: a record of length 34 has room for one
            // byte, so a name length of 2 is damage.
            if (length < sizeof(DirectoryRecord) || name_length == 0 || name_length > length - kNameAt) {
                // libarchive would give up on the whole directory; a zero
                // length ends the block for it instead.
                out_.overlay[base + p + kLengthAt] = 0;
                // The later records of this block are given up too, which keeps this walk in step
                // with what libarchive will see.
                return false;
            }
            take(load<DirectoryRecord>(&bytes[p]), &bytes[p + kNameAt], name_length, base + p, dir);
            p += length;
        }
        return true;
    }

    void take(const DirectoryRecord& r, const uint8_t* name, size_t name_length, uint64_t at, size_t dir) {
        // These two point at directories already claimed, so without this return they would be
        // reported as loops.
        if (name_length == 1 && name[0] <= 1) return;   // the directory itself, its parent
        const uint64_t sector = r.extent, length = r.data_length;
        const bool directory = (r.flags & kIsoDirectoryFlag) != 0;
        // libarchive's own test, which fails the whole directory.
        const bool past_volume = sector > 0 && (sector > volume_blocks_ || blocks_of(length) > volume_blocks_ - sector);
        IsoHiddenRecord hidden{dir, iso_record_name(name, name_length), directory, iso_record_stamp(r.recorded),
                               directory ? 0 : static_cast<int64_t>(length), {}};
        if (!directory) {
            // A file is hidden if it runs past the volume or claims data at sector 0. An empty
            // file at sector 0 is left alone.
            if (!past_volume && !(sector == 0 && length > 0)) return;
            hide(at);
            out_.hidden.push_back(std::move(hidden));
            return;
        }
        // claim() must come last because it records the range; a directory refused by an earlier
        // test must not occupy any.
        if (sector < kFirstDataSector) hidden.damage = "its extent lies among the volume descriptors";
        else if (past_volume || !inside(sector, length)) hidden.damage = "its extent lies beyond the end of the image";
        else if (!claim(sector, length)) hidden.damage = "its extent is another directory's: the tree leads back into itself";
        if (!hidden.damage.empty()) {
            hide(at);
            out_.hidden.push_back(std::move(hidden));
            return;
        }
        out_.dirs.push_back({dir, hidden.name, {}});
        pending_.push_back({sector, length, out_.dirs.size() - 1});
    }

    ImageSource& image_;
    const uint64_t block_, volume_blocks_;
    IsoSurvey out_;
    std::vector<Pending> pending_;
    std::map<uint64_t, uint64_t> claimed_;   // start -> end of the bytes of every directory met so far
};

}  // namespace

std::vector<std::string> IsoSurvey::path_of(size_t dir) const {
    std::vector<std::string> names;
    // A parent is always added before its children, so the index falls with each step and reaches
    // 0. The root itself gives an empty list.
    for (; dir != 0; dir = dirs[dir].parent) names.push_back(dirs[dir].name);
    std::reverse(names.begin(), names.end());
    return names;
}

IsoSurvey survey_directories(ImageSource& image, uint64_t block, uint64_t volume_blocks, uint64_t root_sector,
                             uint64_t root_length) {
    return Survey(image, block, volume_blocks).run(root_sector, root_length);
}

std::string iso_record_name(const uint8_t* identifier, size_t length) {
    // Drops version 1 and then a trailing dot: "README.;1" becomes "README". Other versions, such
    // as ";2", stay, and the length tests keep the name from becoming empty.
    if (length > 2 && identifier[length - 2] == ';' && identifier[length - 1] == '1') length -= 2;
    if (length > 1 && identifier[length - 1] == '.') --length;
    return std::string(reinterpret_cast<const char*>(identifier), length);
}

uint32_t iso_record_stamp(const uint8_t* recorded) {
    struct tm t {};
    t.tm_year = recorded[0];
    t.tm_mon = recorded[1] - 1;
    t.tm_mday = recorded[2];
    t.tm_hour = recorded[3];
    t.tm_min = recorded[4];
    t.tm_sec = recorded[5];
    const int quarters = static_cast<int8_t>(recorded[6]);
    // The offset counts quarter hours east of GMT and is subtracted to get UTC. For +5:30 it is
    // 22: 5 hours, and a remainder of 2 for 30 minutes. timegm carries any field this pushes out
    // of range. An offset outside -47 to 51 is ignored.
    if (quarters > -48 && quarters < 52) {
        t.tm_hour -= quarters / 4;
        t.tm_min -= (quarters % 4) * 15;
    }
    const time_t when = ::timegm(&t);
    return pack_stamp(when == static_cast<time_t>(-1) ? 0 : when);
}

}  // namespace plat
