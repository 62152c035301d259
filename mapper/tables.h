// The scan's two tables. Entries are stored once, in chunks that never move
// (no reallocation spike on a tree of millions).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi {

// One entry as the report needs it: 28 bytes, kept for every entry of the
// drive until the report is written.
struct EntryRecord {
    char padded_name[12];   // padded with spaces
    uint32_t packed_time;
    uint32_t directory_slot;
    uint32_t size_low;
    uint32_t size_high;     // its top bit marks a directory; no size reaches it

    std::string_view name() const { return {padded_name, sizeof padded_name}; }
    int64_t size() const { return static_cast<int64_t>((uint64_t{size_high & ~kDirectoryBit} << 32) | size_low); }
    bool is_directory() const { return (size_high & kDirectoryBit) != 0; }
    void set_size(int64_t size, bool directory) {
        const auto bits = static_cast<uint64_t>(size);
        size_low = static_cast<uint32_t>(bits);
        size_high = (static_cast<uint32_t>(bits >> 32) & ~kDirectoryBit) | (directory ? kDirectoryBit : 0);
    }

    static constexpr uint32_t kDirectoryBit = 0x8000'0000u;
};

static_assert(sizeof(EntryRecord) == 28);

template <typename T>
class ChunkStore {
public:
    // Small (3.5 KiB of entries), so that the holes the volume leaves as it
    // lets go of the directories it read serve them again.
    static constexpr size_t kChunk = 1u << 7;
    uint32_t add(T value) {
        if (count_ % kChunk == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
        chunks_.back()[count_ % kChunk] = std::move(value);
        return static_cast<uint32_t>(count_++);
    }
    T& operator[](uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const T& operator[](uint32_t i) const { return chunks_[i / kChunk][i % kChunk]; }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t count_ = 0;
};

// Slots numbered from 1 holding small records themselves: a sort exchanges
// the records, so no slot array costs memory on top of them. key() is the
// record, held as a copy when it is the pivot.
template <typename T>
class RecordTable {
public:
    using Key = T;
    void add(T value) { store_.add(std::move(value)); ++count_; }
    int64_t count() const { return count_; }
    T& operator[](int64_t slot) { return store_[index(slot)]; }
    const T& operator[](int64_t slot) const { return store_[index(slot)]; }
    void exchange(int64_t a, int64_t b) { std::swap(store_[index(a)], store_[index(b)]); }
    const T& key(int64_t slot) const { return store_[index(slot)]; }

private:
    static uint32_t index(int64_t slot) { return static_cast<uint32_t>(slot - 1); }
    ChunkStore<T> store_;
    int64_t count_ = 0;
};

// Directory paths as the scan builds them: "C:\DOS\UTIL\". Each stands for
// the path padded with spaces to 68 characters (longer paths are kept
// whole), which is what it sorts as. The characters are stored end to end
// in blocks that never move; the sorts exchange the references held in the
// slots, numbered from 1.
class PathTable {
public:
    using Key = uint32_t;
    PathTable() : slots_(1, 0) {}
    void add(std::string_view path) {
        // A path longer than a block gets a block of its own.
        if (blocks_.empty() || used_ + path.size() > kBlock) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, path.size())));
            used_ = 0;
        }
        char* text = blocks_.back().get() + used_;
        std::memcpy(text, path.data(), path.size());
        used_ += path.size();
        spans_.push_back(Span{text, static_cast<uint32_t>(path.size())});
        slots_.push_back(static_cast<uint32_t>(spans_.size() - 1));
    }
    int64_t count() const { return static_cast<int64_t>(slots_.size()) - 1; }
    std::string_view operator[](int64_t slot) const { return by_key(key(slot)); }
    void exchange(int64_t a, int64_t b) { std::swap(slots_[static_cast<size_t>(a)], slots_[static_cast<size_t>(b)]); }
    Key key(int64_t slot) const { return slots_[static_cast<size_t>(slot)]; }
    std::string_view by_key(Key key) const { return {spans_[key].text, spans_[key].length}; }

private:
    static constexpr size_t kBlock = 1u << 16;
    struct Span {
        const char* text;
        uint32_t length;
    };
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;   // bytes of the last block
    std::vector<Span> spans_;
    std::vector<uint32_t> slots_;
};

using DirTable = PathTable;
using FileTable = RecordTable<EntryRecord>;

constexpr int kDirectoryPathWidth = 68;

}  // namespace zorvi
