/*
 * Gives each host name of a directory a unique 8.3 name in three passes that share the set of
 * names taken. Pinned names claim theirs first, then names that are valid once upper-cased, in
 * byte order, and whatever is left gets a numbered alias. Aliases come last so that they number
 * around real names instead of taking one.
 */
#include "platform/short_names.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace plat {
namespace {
bool allowed(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    static constexpr std::string_view forbidden = "\"*+,./:;<=>?[\\]|";
    return forbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

char upcase(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

bool part_ok(std::string_view s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (unsigned char c : s)
        if (!allowed(c)) return false;
    return true;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upcase(static_cast<unsigned char>(c));
    return out;
}

// Spaces and dots go; forbidden bytes become "_", one per UTF-8 character.
std::string clean(std::string_view s, size_t max) {
    std::string out;
    unsigned char prev = 0;
    for (unsigned char c : s) {
        if (out.size() == max) break;
        // A UTF-8 lead byte yields the "_" and its continuation bytes are skipped: C3 A9 gives one
        // "_", not two.
        bool continuation = c >= 0x80 && c <= 0xBF && prev >= 0x80;
        prev = c;
        if (c == ' ' || c == '.' || continuation) continue;
        out += allowed(c) ? upcase(c) : '_';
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
    // Splits at the first dot; a second one lands in the extension, where allowed() rejects it.
    // "a." and ".b" fail on their empty part.
    return part_ok(name.substr(0, dot), 8) && part_ok(name.substr(dot + 1), 3);
}

std::vector<std::string> assign_short_names(const std::vector<std::string_view>& names,
                                            const std::vector<std::string>& pinned) {
    std::vector<std::string> out(names.size());
    std::vector<uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });

    std::unordered_set<std::string> taken;
    taken.reserve(names.size());
    auto is_pinned = [&](uint32_t i) { return i < pinned.size() && !pinned[i].empty(); };
    // When two pins are equal the lower index keeps the name and the other is treated like an
    // unpinned one.
    for (uint32_t i = 0; i < names.size(); ++i)
        if (is_pinned(i) && taken.insert(pinned[i]).second) out[i] = pinned[i];
    std::vector<uint32_t> need_alias;
    for (uint32_t i : order) {
        if (!out[i].empty()) continue;
        if (is_short_name(names[i])) {
            std::string up = upper(names[i]);
            if (taken.insert(up).second) {
                out[i] = std::move(up);
                continue;
            }
        }
        need_alias.push_back(i);
    }

    // Next tail number per stem, so a thousand similar names cost no more
    // than a thousand tries.
    std::unordered_map<std::string, unsigned> next_tail;
    for (uint32_t i : need_alias) {
        std::string_view s = names[i];
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        size_t dot = s.rfind('.');
        std::string base = clean(s.substr(0, dot), 6);
        std::string ext = dot == std::string_view::npos ? std::string() : clean(s.substr(dot + 1), 3);
        if (base.empty()) base.push_back('_');
        std::string stem = base.substr(0, 6);
        stem += '.';
        stem += ext;
        // The counter lasts across names of the same stem; n is a reference, so the ++n after a
        // success sets the next name's starting tail.
        unsigned& n = next_tail.try_emplace(std::move(stem), 1u).first->second;
        for (;; ++n) {
            // The base shrinks as the number grows, keeping base, "~" and digits within 8:
            // LONGFI~9 is followed by LONGF~10. That may equal an alias from another stem, so
            // taken decides.
            std::string alias = base.substr(0, static_cast<size_t>(std::max(0, 7 - digits(n))));
            alias += '~';
            alias += std::to_string(n);
            if (!ext.empty()) {
                alias += '.';
                alias += ext;
            }
            if (taken.insert(alias).second) {
                out[i] = std::move(alias);
                ++n;
                break;
            }
        }
    }
    return out;
}

}  // namespace plat
