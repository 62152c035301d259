/*
 * Rebuilds a VFAT long name from its directory slots and returns it as UTF-8. add() takes the
 * parts in descending order while next_ counts down to 0; a slot that does not fit sets broken_,
 * which holds until a slot flagged as last or a clear(). take() yields the name only if the
 * countdown finished and the checksum matches the 8.3 name.
 */
#include "volume/fat/fat_long_name.h"

namespace plat {
namespace {
constexpr char16_t kNameEnd = 0x0000;
constexpr char16_t kPadding = 0xFFFF;
constexpr uint8_t kOrderMask = 0x1F;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

uint8_t fat_short_name_checksum(const uint8_t (&name)[11]) {
    uint8_t sum = 0;
    // Rotates the sum right by one bit, then adds the byte modulo 256: 0x01 turns into 0x80 before
    // the addition.
    for (uint8_t b : name) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + b);
    return sum;
}

void LongNameParts::clear() {
    parts_ = 0;
    next_ = 0;
    broken_ = false;
}

void LongNameParts::add(const FatLongNameSlot& slot) {
    const size_t order = slot.order & kOrderMask;
    if (slot.order & kLastLongNamePart) {
        // A new name begins, whatever came before it.
        clear();
        // Order 0 would make order - 1 wrap around below, and one above 20 would write past
        // chars_.
        if (order == 0 || order > kMaxLongNameParts) {
            broken_ = true;
            return;
        }
        parts_ = order;
        next_ = order;
        checksum_ = slot.checksum;
    } else if (parts_ == 0 || broken_ || order != next_ || slot.checksum != checksum_) {
        broken_ = true;
        return;
    }
    // Part 2 fills chars_[13] to chars_[25].
    char16_t* at = chars_ + (order - 1) * kLongNamePartChars;
    for (const Le16& c : slot.chars1) *at++ = c;
    for (const Le16& c : slot.chars2) *at++ = c;
    for (const Le16& c : slot.chars3) *at++ = c;
    --next_;
}

std::string LongNameParts::take(const uint8_t (&short_name)[11]) {
    // Judged before clear() resets these fields; clear() leaves chars_ alone, so the loop can
    // still read it.
    const bool whole = parts_ > 0 && !broken_ && next_ == 0 && checksum_ == fat_short_name_checksum(short_name);
    const size_t length = parts_ * kLongNamePartChars;
    clear();
    if (!whole) return {};
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = chars_[i];
        if (c == kNameEnd || c == kPadding) break;
        char32_t code = c;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && chars_[i + 1] >= 0xDC00 && chars_[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (chars_[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            code = 0xFFFD;   // half a pair: no character of its own
        }
        append_utf8(out, code);
    }
    return out;
}

}  // namespace plat
