#include "volume/short_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <locale.h>
#include <wctype.h>
#include <numeric>
#include <unordered_map>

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

// The names a directory has handed out, for the uniqueness test. Open
// addressing over views of strings that outlive the set: no allocation per
// name, which a directory of many thousand names would otherwise pay.
class TakenNames {
public:
    explicit TakenNames(size_t expected) {
        size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots_.resize(size);
    }
    bool contains(std::string_view name) const { return slots_[find(name)].data() != nullptr; }
    // False when the name is taken already. `name` must outlive the set.
    bool insert(std::string_view name) {
        size_t at = find(name);
        if (slots_[at].data() != nullptr) return false;
        slots_[at] = name;
        if (++count_ * 2 > slots_.size()) grow();
        return true;
    }

private:
    size_t find(std::string_view name) const {
        const size_t mask = slots_.size() - 1;
        for (size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask)
            if (slots_[at].data() == nullptr || slots_[at] == name) return at;
    }
    void grow() {
        std::vector<std::string_view> old(slots_.size() * 2);
        old.swap(slots_);
        for (std::string_view name : old)
            if (name.data() != nullptr) slots_[find(name)] = name;
    }
    std::vector<std::string_view> slots_;   // a null data() marks a free slot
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
std::string raw_form(std::string_view name) {
    std::string out;
    unsigned char prev = 0;
    for (char byte : name) {
        const auto c = static_cast<unsigned char>(byte);
        bool continuation = c >= 0x80 && c <= 0xBF && prev >= 0x80;
        prev = c;
        if (continuation) continue;
        out += c < 0x80 ? ascii_upper(static_cast<char>(c)) : kLacking;
    }
    return out;
}

// The host name as DOS shows it: code page 437, upper-cased as Unicode
// does, one byte per character, kLacking where the code page has none.
std::string dos_form(std::string_view name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return ascii_upper(name);
    std::u32string chars;
    locale_t loc = unicode_ctype();
    if (!loc || !decode_utf8(name, chars)) return raw_form(name);
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        auto up = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), loc));
        int b = unicode_to_cp437(up);
        out += b < 0 ? kLacking : static_cast<char>(b);
    }
    return out;
}

// Spaces and dots go; bytes DOS forbids or lacks become "_".
std::string clean(std::string_view s, size_t max) {
    std::string out;
    for (char c : s) {
        if (out.size() == max) break;
        if (c == ' ' || c == '.') continue;
        out += allowed(c) ? c : '_';
    }
    return out;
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
    std::vector<uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0u);
    // Equal names (which a damaged image may hold) keep their order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });

    // Views into `pinned`, `forms` and `out`, none of which changes a string
    // once it is in the set.
    TakenNames taken(names.size());
    auto is_pinned = [&](uint32_t i) { return i < pinned.size() && !pinned[i].empty(); };
    for (uint32_t i = 0; i < names.size(); ++i)
        if (is_pinned(i) && taken.insert(pinned[i])) out[i] = pinned[i];
    std::vector<std::string> forms(names.size());
    std::vector<uint32_t> need_alias;
    for (uint32_t i : order) {
        if (!out[i].empty()) continue;
        forms[i] = dos_form(names[i]);
        if (is_short_name(forms[i]) && taken.insert(forms[i])) {
            out[i] = forms[i];
            continue;
        }
        need_alias.push_back(i);
    }

    // Next tail number per stem, so a thousand similar names cost no more
    // than a thousand tries.
    std::unordered_map<std::string, unsigned> next_tail;
    for (uint32_t i : need_alias) {
        std::string_view s = forms[i];
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        size_t dot = s.rfind('.');
        std::string base = clean(s.substr(0, dot), 6);
        std::string ext = dot == std::string_view::npos ? std::string() : clean(s.substr(dot + 1), 3);
        if (base.empty()) base.push_back('_');
        std::string stem = base.substr(0, 6);
        stem += '.';
        stem += ext;
        unsigned& n = next_tail.try_emplace(std::move(stem), 1u).first->second;
        for (;; ++n) {
            std::string alias = base.substr(0, static_cast<size_t>(std::max(0, 7 - digits(n))));
            alias += '~';
            alias += std::to_string(n);
            if (!ext.empty()) {
                alias += '.';
                alias += ext;
            }
            if (!taken.contains(alias)) {
                out[i] = std::move(alias);
                taken.insert(out[i]);
                ++n;
                break;
            }
        }
    }
    return out;
}

}  // namespace plat
