#include "sort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "progress.h"
#include "console/console.h"

namespace zorvi {
namespace {
// The quicksort both tables use: the middle element held as the pivot, ranges
// entered in the same order as the recursive form, but on an explicit stack
// so no table can overflow the machine stack.
template <typename Table, typename Less>
void quicksort(Table& table, Progress& progress, Less less) {
    if (table.count() < 1) return;
    std::vector<std::pair<int64_t, int64_t>> pending{{1, table.count()}};
    while (!pending.empty()) {
        auto [low, high] = pending.back();
        pending.pop_back();
        progress.show_count(low);
        int64_t i = low, j = high;
        const typename Table::Key pivot = table.key((low + high) / 2);
        do {
            while (less(table.key(i), pivot)) ++i;
            while (less(pivot, table.key(j))) --j;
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

// The phase's label goes in column 40 of the extraction's row.
template <typename Table>
void sort_phase(const char* label, Table& table, Progress& progress, void (*sorter)(Table&, Progress&)) {
    plat::Console& con = progress.console();
    con.go_to(40, progress.row());
    progress.show_label(label);
    if (table.count() > 1) sorter(table, progress);
    con.writeln();
    con.writeln();
}
}  // namespace

int compare_padded_paths(std::string_view a, std::string_view b) {
    // Sorted paths share long beginnings: what both hold is compared at once.
    const size_t common = std::min(a.size(), b.size());
    if (common > 0) {
        if (const int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0 ? -1 : 1;
    }
    // One is the beginning of the other: the longer one's rest meets the
    // spaces the shorter is padded with, up to the padded width.
    const size_t la = std::max(a.size(), size_t{kDirectoryPathWidth}), lb = std::max(b.size(), size_t{kDirectoryPathWidth});
    const bool a_longer = a.size() > b.size();
    const std::string_view rest = a_longer ? a.substr(common) : b.substr(common);
    const size_t n = std::min(la, lb) - common;
    for (size_t k = 0; k < std::min(n, rest.size()); ++k) {
        const auto c = static_cast<unsigned char>(rest[k]);
        if (c != ' ') return (c < ' ') == a_longer ? -1 : 1;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

void sort_directories(DirTable& directories, Progress& progress) {
    const DirTable& t = directories;
    quicksort(directories, progress,
              [&t](uint32_t a, uint32_t b) { return compare_padded_paths(t.by_key(a), t.by_key(b)) < 0; });
}

void sort_entries(FileTable& entries, Progress& progress) {
    // The key is the directory number right-justified in a fixed width, then
    // the padded name: numeric order of the number, then byte order.
    quicksort(entries, progress, [](const EntryRecord& x, const EntryRecord& y) {
        if (x.directory_slot != y.directory_slot) return x.directory_slot < y.directory_slot;
        return name_key(x) < name_key(y);
    });
}

void sort_directories_phase(DirTable& directories, Progress& progress) {
    sort_phase("Sorting Subdirectories   :  ", directories, progress, sort_directories);
}

void sort_entries_phase(FileTable& entries, Progress& progress) {
    sort_phase("Sorting All The Files    :  ", entries, progress, sort_entries);
}

}  // namespace zorvi
