// A strict reader for the JSON the export tests see (zorvi's export and the
// browsers' re-exports of it), and the tree of an ncdu export made from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// `kind` tells which of the other fields carries the value; the rest keep their defaults, so
// reading the wrong one gives false, 0 or an empty container rather than an error.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    int64_t number = 0;
    std::string text;
    std::vector<JsonValue> items;
    // A vector keeps the members in the order of the text, and repeated keys with them.
    std::vector<std::pair<std::string, JsonValue>> members;

    // The first match wins when a key is repeated. The pointer is into this value and lasts only
    // as long as it does; null means no such member, which is also the answer for anything but an
    // object.
    const JsonValue* member(std::string_view key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
};

// Reads exactly one JSON value filling all of `text` (white space aside);
// throws std::runtime_error on anything else, so a cut export fails.
class JsonParser {
public:
    // The text is only viewed during the call; strings are copied into the result, which may
    // outlive it. Without the check for left-over bytes, two values in a row would pass as one.
    static JsonValue parse(std::string_view text) {
        JsonParser p(text);
        JsonValue v = p.value(0);
        p.space();
        if (p.at_ != p.text_.size()) p.fail("text after the value");
        return v;
    }

private:
    explicit JsonParser(std::string_view text) : text_(text) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(at_));
    }
    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    // Skips white space first and returns only with `at_` on an unread byte, so callers may step
    // over it without a check of their own. Inside a string it would swallow blanks.
    char peek() {
        space();
        if (at_ >= text_.size()) fail("unexpected end");
        return text_[at_];
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected ") + c);
        ++at_;
    }
    // Moves on only when the whole word matches, so a failed try leaves the next one the same
    // place to start from. What follows the word is left to the caller: "truex" fails there.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    // Picks the kind by the first byte and calls itself for nested values, each call leaving `at_`
    // just behind what it read.
    JsonValue value(int depth) {
        if (depth > 100000) fail("too deep");
        JsonValue v;
        const char c = peek();
        if (c == '[') {
            ++at_;
            v.kind = JsonValue::Kind::array;
            // The empty array is taken here, outside the loop, so that a comma must be followed by
            // a value: "[1,]" ends in "expected a value".
            if (peek() == ']') { ++at_; return v; }
            for (;;) {
                v.items.push_back(value(depth + 1));
                if (peek() == ']') { ++at_; return v; }
                expect(',');
            }
        }
        if (c == '{') {
            ++at_;
            v.kind = JsonValue::Kind::object;
            if (peek() == '}') { ++at_; return v; }
            for (;;) {
                // Needed because `string()` steps over its first byte without looking at it.
                if (peek() != '"') fail("expected a key");
                std::string key = string();
                expect(':');
                v.members.emplace_back(std::move(key), value(depth + 1));
                if (peek() == '}') { ++at_; return v; }
                expect(',');
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::string;
            v.text = string();
            return v;
        }
        if (word("true")) { v.kind = JsonValue::Kind::boolean; v.boolean = true; return v; }
        if (word("false")) { v.kind = JsonValue::Kind::boolean; return v; }
        if (word("null")) return v;
        // Whatever matched nothing above must be an integer. A fraction or exponent is not read:
        // "1.5" yields 1, and the point then fails as text after the value or as a missing comma.
        v.kind = JsonValue::Kind::number;
        const size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        if (at_ == start) fail("expected a value");
        v.number = std::stoll(std::string(text_.substr(start, at_ - start)));
        return v;
    }
    // Encodes one code point, lead byte first, six bits in each later byte. U+20AC takes three:
    // 0xE0 | 2 is E2, then 82, then 0x80 | 0x2C is AC.
    static void append_utf8(std::string& out, uint32_t c) {
        if (c < 0x80) { out += static_cast<char>(c); return; }
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else {
            if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            }
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    std::string string() {
        ++at_;   // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) fail("unterminated string");
            // Unsigned, because where char is signed the bytes of UTF-8 would be negative and be
            // refused as control characters.
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return out;
            if (c < 0x20) fail("raw control character in a string");
            if (c != '\\') { out += static_cast<char>(c); continue; }
            if (at_ >= text_.size()) fail("unterminated escape");
            const char e = text_[at_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // Checked first because `substr` would quietly return fewer digits at the end of
                // the text.
                if (at_ + 4 > text_.size()) fail("short \\u escape");
                const uint32_t code = static_cast<uint32_t>(std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
                at_ += 4;
                append_utf8(out, code);
                break;
            }
            default: fail("unknown escape");
            }
        }
    }

    std::string_view text_;
    // The next unread byte; it only moves forward.
    size_t at_ = 0;
};

// One item of an ncdu export: a file, or a directory with its children.
struct ExportItem {
    std::string name;
    bool dir = false;
    int64_t asize = 0, dsize = 0;
    // Optional, so that an absent time differs from a time of 0.
    std::optional<int64_t> mtime;
    bool notreg = false, read_error = false;
    std::string excluded, dosname;
    // Sorted by name, so trees compare equal whatever order the entries were listed in.
    std::map<std::string, ExportItem> children;   // by name
};

// Only the name is required. Absent members leave the defaults, unknown ones are ignored, and one
// of another kind reads as 0, false or empty. `dir` stays false here; `directory_of` sets it.
inline ExportItem item_of(const JsonValue& info) {
    if (info.kind != JsonValue::Kind::object) throw std::runtime_error("an item is no object");
    ExportItem it;
    const JsonValue* name = info.member("name");
    if (!name || name->kind != JsonValue::Kind::string) throw std::runtime_error("an item has no name");
    it.name = name->text;
    if (auto* v = info.member("asize")) it.asize = v->number;
    if (auto* v = info.member("dsize")) it.dsize = v->number;
    if (auto* v = info.member("mtime")) it.mtime = v->number;
    if (auto* v = info.member("notreg")) it.notreg = v->boolean;
    if (auto* v = info.member("read_error")) it.read_error = v->boolean;
    if (auto* v = info.member("excluded")) it.excluded = v->text;
    if (auto* v = info.member("dosname")) it.dosname = v->text;
    return it;
}

// The first element describes the directory itself and the others are its entries, arrays being
// directories in turn: [{"name":"a"},{"name":"b"},[{"name":"c"}]] is a with a file b and an empty
// directory c.
inline ExportItem directory_of(const JsonValue& array) {
    if (array.kind != JsonValue::Kind::array || array.items.empty()) throw std::runtime_error("a directory is no array");
    ExportItem dir = item_of(array.items[0]);
    dir.dir = true;
    for (size_t i = 1; i < array.items.size(); ++i) {
        ExportItem child = array.items[i].kind == JsonValue::Kind::array ? directory_of(array.items[i])
                                                                         : item_of(array.items[i]);
        // Copied before the child is moved away, as both the key and the error text need it.
        const std::string name = child.name;
        if (!dir.children.emplace(name, std::move(child)).second)
            throw std::runtime_error("two entries named " + name);
    }
    return dir;
}

// The whole export: [1, 2, {metadata}, root]. Throws when it is no export.
struct Export {
    JsonValue metadata;
    ExportItem root;
};

// The size is tested before any element is touched. The second number is not looked at, and a root
// that is a lone object is refused by `directory_of`.
inline Export read_export(std::string_view text) {
    JsonValue top = JsonParser::parse(text);
    if (top.kind != JsonValue::Kind::array || top.items.size() != 4 || top.items[0].number != 1 ||
        top.items[2].kind != JsonValue::Kind::object)
        throw std::runtime_error("not [1, minor, {metadata}, root]");
    return Export{top.items[2], directory_of(top.items[3])};
}

// Every item below `dir`, directories included.
inline size_t count_items(const ExportItem& dir) {
    size_t n = 0;
    // A file has no children and adds just 1; `dir` itself is not counted, so an empty root gives
    // 0.
    for (const auto& [name, child] : dir.children) n += 1 + count_items(child);
    return n;
}

}  // namespace zt
