#include "sort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "progress.h"
#include "state.h"

namespace zorvi {
namespace {
// The quicksort both tables use: middle pivot held by reference, ranges
// entered in the same order as the recursive form, but on an explicit stack
// so no table can overflow the machine stack.
template <typename Table, typename Less>
void quicksort(MapperState& st, Table& table, int64_t count, Less less) {
    std::vector<std::pair<int64_t, int64_t>> pending{{1, count}};
    while (!pending.empty()) {
        auto [low, high] = pending.back();
        pending.pop_back();
        show_count(st, low);
        int64_t i = low, j = high;
        const uint32_t pivot = table.ref((low + high) / 2);
        do {
            while (less(table.ref(i), pivot)) ++i;
            while (less(pivot, table.ref(j))) --j;
            if (i <= j) {
                table.exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        // The recursive form sorts low..j first, then i..high: push in reverse.
        if (low < high) pending.emplace_back(i, high);
        if (low < j) pending.emplace_back(low, j);
    }
}

// The 12 name bytes as one number whose order is their byte order: the
// comparison runs for every step of the sort.
unsigned __int128 name_key(const EntryRecord& e) {
    uint64_t high;
    uint32_t low;
    std::memcpy(&high, e.padded_name, sizeof high);
    std::memcpy(&low, e.padded_name + sizeof high, sizeof low);
    if constexpr (std::endian::native == std::endian::little) {
        high = __builtin_bswap64(high);
        low = __builtin_bswap32(low);
    }
    return (static_cast<unsigned __int128>(high) << 32) | low;
}

void sort_phase(MapperState& st, const char* label, int64_t count, void (*sorter)(MapperState&, int64_t)) {
    st.con.go_to(40, st.count_row);
    show_phase_label(st, label);
    if (count > 1) sorter(st, count);
    st.con.writeln();
    st.con.writeln();
}
}  // namespace

int compare_padded_paths(std::string_view a, std::string_view b) {
    // Missing characters up to the padded width compare as spaces.
    size_t la = std::max(a.size(), size_t{kDirectoryPathWidth}), lb = std::max(b.size(), size_t{kDirectoryPathWidth});
    size_t n = std::min(la, lb);
    // Sorted paths share long beginnings: skip what both hold alike first.
    size_t common = std::min(a.size(), b.size());
    size_t k = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first - a.begin());
    for (; k < n; ++k) {
        unsigned char ca = k < a.size() ? static_cast<unsigned char>(a[k]) : ' ';
        unsigned char cb = k < b.size() ? static_cast<unsigned char>(b[k]) : ' ';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

void sort_directories(MapperState& st, int64_t count) {
    const DirTable& t = st.directories;
    quicksort(st, st.directories, count,
              [&t](uint32_t a, uint32_t b) { return compare_padded_paths(t.by_ref(a), t.by_ref(b)) < 0; });
}

void sort_entries(MapperState& st, int64_t count) {
    // The key is the directory number right-justified in a fixed width, then
    // the padded name: numeric order of the number, then byte order.
    const FileTable& t = st.entries;
    quicksort(st, st.entries, count, [&t](uint32_t a, uint32_t b) {
        const EntryRecord& x = t.by_ref(a);
        const EntryRecord& y = t.by_ref(b);
        if (x.directory_slot != y.directory_slot) return x.directory_slot < y.directory_slot;
        return name_key(x) < name_key(y);
    });
}

void sort_directories_phase(MapperState& st) {
    sort_phase(st, "Sorting Subdirectories   :  ", st.directory_count, sort_directories);
}

void sort_entries_phase(MapperState& st) {
    sort_phase(st, "Sorting All The Files    :  ", st.entry_count, sort_entries);
}

}  // namespace zorvi
