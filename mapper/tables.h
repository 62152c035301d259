// The scan's two tables. Entries are stored once, in chunks that never move
// (no reallocation spike on a tree of millions); the sorts exchange only the
// references held in the slots.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvi {

struct EntryRecord {
    int64_t size;
    uint32_t packed_time;
    uint32_t directory_slot;
    char padded_name[12];   // padded with spaces
    uint8_t attributes;
    std::string_view name() const { return {padded_name, sizeof padded_name}; }
};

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

// Slots are numbered from 1; slot 0 is unused.
template <typename T>
class SlotTable {
public:
    SlotTable() : slots_(1, 0) {}
    void add(T value) { slots_.push_back(store_.add(std::move(value))); }
    // Slots in use: the last slot's number.
    int64_t count() const { return static_cast<int64_t>(slots_.size()) - 1; }
    T& operator[](int64_t slot) { return store_[slots_[static_cast<size_t>(slot)]]; }
    const T& operator[](int64_t slot) const { return store_[slots_[static_cast<size_t>(slot)]]; }
    void exchange(int64_t a, int64_t b) { std::swap(slots_[static_cast<size_t>(a)], slots_[static_cast<size_t>(b)]); }
    uint32_t ref(int64_t slot) const { return slots_[static_cast<size_t>(slot)]; }
    const T& by_ref(uint32_t ref) const { return store_[ref]; }

private:
    ChunkStore<T> store_;
    std::vector<uint32_t> slots_;
};

// A directory path as the scan builds it: "C:\DOS\UTIL\". The stored value
// is the path itself; it stands for the path padded with spaces to 68
// characters (longer paths are kept whole), which is what it sorts as.
using DirTable = SlotTable<std::string>;
using FileTable = SlotTable<EntryRecord>;

constexpr int kDirectoryPathWidth = 68;

}  // namespace zorvi
