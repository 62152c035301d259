#include "volume/short_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <wctype.h>

#include "core/ascii.h"
#include "core/cp437.h"

namespace plat {
namespace {
// Marks a character that code page 437 lacks; no host name holds a NUL.
constexpr char kLacking = '\0';

// Every byte of every name is tested: one table look-up each.
constexpr std::array<bool, 256> kAllowed = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x21; c < 0xFF; ++c) table[c] = c != 0x7F;   // 0xFF is a no-break space
    for (char c : std::string_view("\"*+,./:;<=>?[\\]|")) table[static_cast<unsigned char>(c)] = false;
    return table;
}();

bool allowed(char c) { return kAllowed[static_cast<unsigned char>(c)]; }

// Names with a number each: the names a directory has handed out, for the
// uniqueness test, and the next tail number of each stem. Open addressing
// over views of strings that outlive the set: no allocation per name, which
// a directory of many thousand names would otherwise pay.
class TakenNames {
public:
    explicit TakenNames(size_t expected) {
        size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots_.resize(size);
    }
    bool contains(std::string_view name) const { return slots_[find(name)].name.data() != nullptr; }
    // False when the name is taken already. `name` must outlive the set.
    bool insert(std::string_view name, unsigned number = 0) {
        size_t at = find(name);
        if (slots_[at].name.data() != nullptr) return false;
        slots_[at] = Slot{name, number};
        if (++count_ * 2 > slots_.size()) grow();
        return true;
    }
    // The name's number, inserting it with `first` when it is not there
    // yet; valid until the next insertion.
    unsigned& number(std::string_view name, unsigned first) {
        insert(name, first);
        return slots_[find(name)].number;
    }

private:
    struct Slot {
        std::string_view name;   // a null data() marks a free slot
        unsigned number = 0;
    };
    size_t find(std::string_view name) const {
        const size_t mask = slots_.size() - 1;
        for (size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask)
            if (slots_[at].name.data() == nullptr || slots_[at].name == name) return at;
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.name.data() != nullptr) slots_[find(slot.name)] = slot;
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

bool part_ok(std::string_view s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s)
        if (!allowed(c)) return false;
    return true;
}

locale_t unicode_ctype() {
    static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// A name that is not UTF-8 keeps the older reading: ASCII upper-cased, every
// other character (a lead byte and its continuations) lacking.
void append_raw_form(std::string_view name, std::string& out) {
    unsigned char prev = 0;
    for (char byte : name) {
        const auto c = static_cast<unsigned char>(byte);
        bool continuation = c >= 0x80 && c <= 0xBF && prev >= 0x80;
        prev = c;
        if (continuation) continue;
        out += c < 0x80 ? ascii_upper(static_cast<char>(c)) : kLacking;
    }
}

// The host name as DOS shows it, appended to `out`: code page 437,
// upper-cased as Unicode does, one byte per character (never more bytes than
// the name has), kLacking where the code page has none.
void append_dos_form(std::string_view name, std::string& out) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        for (char c : name) out += ascii_upper(c);
        return;
    }
    std::u32string chars;
    locale_t loc = unicode_ctype();
    if (!loc || !decode_utf8(name, chars)) {
        append_raw_form(name, out);
        return;
    }
    for (char32_t c : chars) {
        auto up = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), loc));
        int b = unicode_to_cp437(up);
        out += b < 0 ? kLacking : static_cast<char>(b);
    }
}

// The order aliases are handed out in: by host name, equal names (which a
// damaged image may hold) in their given order. The first eight bytes,
// compared as one number, settle most comparisons.
std::vector<uint32_t> name_order(const std::vector<std::string_view>& names) {
    struct Keyed {
        uint64_t head;
        uint32_t index;
    };
    std::vector<Keyed> keyed(names.size());
    for (uint32_t i = 0; i < names.size(); ++i) {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, names[i].data(), std::min(names[i].size(), sizeof bytes));
        uint64_t head = 0;
        for (unsigned char b : bytes) head = head << 8 | b;   // no name holds a NUL: shorter sorts first
        keyed[i] = Keyed{head, i};
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.head != b.head) return a.head < b.head;
        const int c = names[a.index].compare(names[b.index]);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    std::vector<uint32_t> order(names.size());
    for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].index;
    return order;
}

// Spaces and dots go; bytes DOS forbids or lacks become "_". At most `max`
// bytes go to `out`; returns how many.
size_t clean(std::string_view s, size_t max, char* out) {
    size_t n = 0;
    for (char c : s) {
        if (n == max) break;
        if (c == ' ' || c == '.') continue;
        out[n++] = allowed(c) ? c : '_';
    }
    return n;
}

int digits(unsigned n) {
    int d = 1;
    while (n >= 10) { n /= 10; ++d; }
    return d;
}
}  // namespace

bool is_short_name(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return part_ok(name, 8);
    return part_ok(name.substr(0, dot), 8) && part_ok(name.substr(dot + 1), 3);
}

std::vector<std::string> assign_short_names(const std::vector<std::string_view>& names,
                                            const std::vector<std::string>& pinned) {
    std::vector<std::string> out(names.size());
    const std::vector<uint32_t> order = name_order(names);

    // The DOS forms end to end in one string, sized first so that it never
    // moves: the set below holds views into it, into `pinned` and into `out`,
    // none of which changes a string once it is in the set.
    size_t form_bytes = 0;
    for (std::string_view name : names) form_bytes += name.size();
    std::string form_text;
    form_text.reserve(form_bytes);
    std::vector<std::string_view> forms(names.size());
    TakenNames taken(names.size());
    auto is_pinned = [&](uint32_t i) { return i < pinned.size() && !pinned[i].empty(); };
    for (uint32_t i = 0; i < names.size(); ++i)
        if (is_pinned(i) && taken.insert(pinned[i])) out[i] = pinned[i];
    std::vector<uint32_t> need_alias;
    for (uint32_t i : order) {
        if (!out[i].empty()) continue;
        const size_t start = form_text.size();
        append_dos_form(names[i], form_text);
        forms[i] = std::string_view(form_text).substr(start);
        if (is_short_name(forms[i]) && taken.insert(forms[i])) {
            out[i] = forms[i];
            continue;
        }
        need_alias.push_back(i);
    }

    // Next tail number per stem ("BASE.EXT", at most 6 + 1 + 3 bytes), so a
    // thousand similar names cost no more than a thousand tries.
    constexpr size_t kStemBytes = 10;
    std::string stem_text;
    stem_text.reserve(need_alias.size() * kStemBytes);
    TakenNames next_tail(need_alias.size());
    for (uint32_t i : need_alias) {
        std::string_view s = forms[i];
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        size_t dot = s.rfind('.');
        char base[6], ext[3];
        size_t base_len = clean(s.substr(0, dot), sizeof base, base);
        const size_t ext_len = dot == std::string_view::npos ? 0 : clean(s.substr(dot + 1), sizeof ext, ext);
        if (base_len == 0) base[base_len++] = '_';
        const size_t start = stem_text.size();
        stem_text.append(base, base_len);
        stem_text += '.';
        stem_text.append(ext, ext_len);
        unsigned& n = next_tail.number(std::string_view(stem_text).substr(start), 1);
        for (;; ++n) {
            char tail[12];
            const auto tail_end = std::to_chars(tail, tail + sizeof tail, n).ptr;
            std::string candidate(base, std::min(base_len, static_cast<size_t>(std::max(0, 7 - digits(n)))));
            candidate += '~';
            candidate.append(tail, static_cast<size_t>(tail_end - tail));
            if (ext_len > 0) {
                candidate += '.';
                candidate.append(ext, ext_len);
            }
            if (!taken.contains(candidate)) {
                out[i] = std::move(candidate);
                taken.insert(out[i]);
                ++n;
                break;
            }
        }
    }
    return out;
}

}  // namespace plat
