// The scan's two tables. Entries are stored once, in chunks that never move
// (no reallocation spike on a tree of millions).
#pragma once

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
    // Small enough (64 KiB of entries) to come from the heap, where memory
    // the volume let go during the second scan can serve them again.
    static constexpr size_t kChunk = 1u << 11;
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

// Slots are numbered from 1; slot 0 is unused. The sorts exchange the
// references held in the slots; key() is what they compare and hold as the
// pivot (a reference that never moves).
template <typename T>
class SlotTable {
public:
    using Key = uint32_t;
    SlotTable() : slots_(1, 0) {}
    void add(T value) { slots_.push_back(store_.add(std::move(value))); }
    // Slots in use: the last slot's number.
    int64_t count() const { return static_cast<int64_t>(slots_.size()) - 1; }
    T& operator[](int64_t slot) { return store_[slots_[static_cast<size_t>(slot)]]; }
    const T& operator[](int64_t slot) const { return store_[slots_[static_cast<size_t>(slot)]]; }
    void exchange(int64_t a, int64_t b) { std::swap(slots_[static_cast<size_t>(a)], slots_[static_cast<size_t>(b)]); }
    Key key(int64_t slot) const { return slots_[static_cast<size_t>(slot)]; }
    const T& by_key(Key key) const { return store_[key]; }

private:
    ChunkStore<T> store_;
    std::vector<uint32_t> slots_;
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

// A directory path as the scan builds it: "C:\DOS\UTIL\". The stored value
// is the path itself; it stands for the path padded with spaces to 68
// characters (longer paths are kept whole), which is what it sorts as.
using DirTable = SlotTable<std::string>;
using FileTable = RecordTable<EntryRecord>;

constexpr int kDirectoryPathWidth = 68;

}  // namespace zorvi
