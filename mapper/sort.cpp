#include "mapper/sort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "mapper/progress.h"
#include "mapper/state.h"

namespace zorvi {
namespace {
// The quicksort both tables use: middle pivot held by reference, ranges
// entered in the same order as the recursive form, but on an explicit stack
// so no table can overflow the machine stack.
template <typename Table, typename Less>
void quicksort(MapperState& st, Table& table, int64_t count, Less less) {
    std::vector<std::pair<int64_t, int64_t>> pending{{1, count}};
    while (!pending.empty()) {
        auto [L, R] = pending.back();
        pending.pop_back();
        SHOWCOUNT(st, L);
        int64_t i = L, j = R;
        const uint32_t pivot = table.ref((L + R) / 2);
        do {
            while (less(table.ref(i), pivot)) ++i;
            while (less(pivot, table.ref(j))) --j;
            if (i <= j) {
                table.exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        // The recursive form sorts L..j first, then i..R: push in reverse.
        if (L < R) pending.emplace_back(i, R);
        if (L < j) pending.emplace_back(L, j);
    }
}

// The 12 name bytes as one number whose order is their byte order: the
// comparison runs for every step of the sort.
unsigned __int128 name_key(const ENTRYREC& e) {
    uint64_t high;
    uint32_t low;
    std::memcpy(&high, e.ENTNAME, sizeof high);
    std::memcpy(&low, e.ENTNAME + sizeof high, sizeof low);
    if constexpr (std::endian::native == std::endian::little) {
        high = __builtin_bswap64(high);
        low = __builtin_bswap32(low);
    }
    return (static_cast<unsigned __int128>(high) << 32) | low;
}

void sort_phase(MapperState& st, const char* label, int64_t count, void (*sorter)(MapperState&, int64_t)) {
    st.con.GOTOXY(40, st.COUNTY);
    PHASELABEL(st, label);
    if (count > 1) sorter(st, count);
    st.con.writeln();
    st.con.writeln();
}
}  // namespace

int COMPAREPATHS(std::string_view a, std::string_view b) {
    // Missing characters up to the padded width compare as spaces.
    size_t la = std::max(a.size(), size_t{DIRPATHLEN}), lb = std::max(b.size(), size_t{DIRPATHLEN});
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

void SORTDIRS(MapperState& st, int64_t count) {
    const DirTable& t = st.DIRLIST;
    quicksort(st, st.DIRLIST, count,
              [&t](uint32_t a, uint32_t b) { return COMPAREPATHS(t.by_ref(a), t.by_ref(b)) < 0; });
}

void SORTFILES(MapperState& st, int64_t count) {
    // The key is the directory number right-justified in a fixed width, then
    // the padded name: numeric order of the number, then byte order.
    const FileTable& t = st.FILELIST;
    quicksort(st, st.FILELIST, count, [&t](uint32_t a, uint32_t b) {
        const ENTRYREC& x = t.by_ref(a);
        const ENTRYREC& y = t.by_ref(b);
        if (x.ENTDIR != y.ENTDIR) return x.ENTDIR < y.ENTDIR;
        return name_key(x) < name_key(y);
    });
}

void SORTDIRSPHASE(MapperState& st) { sort_phase(st, "Sorting Subdirectories   :  ", st.DIRCOUNT, SORTDIRS); }

void SORTFILESPHASE(MapperState& st) { sort_phase(st, "Sorting All The Files    :  ", st.FILECOUNT, SORTFILES); }

}  // namespace zorvi
