/*
 * Collects characters until a line end, then escapes the line, adds the prefix if it is missing
 * and writes it to the target in one piece. Single characters and whole blocks both go through
 * put().
 */
#include "core/message_lines.h"

#include "core/escaped_text.h"

namespace plat {

MessageLines::MessageLines(std::ostream& target, std::string prefix)
    : std::ostream(nullptr), lines_(target, std::move(prefix)) {
    // The base class is built before lines_, so the buffer can only be attached here; this also
    // clears the error state a null buffer sets.
    rdbuf(&lines_);
}

MessageLines::~MessageLines() { lines_.finish(); }

void MessageLines::Lines::put(char c) {
    if (c != '\n') {
        line_ += c;
        return;
    }
    std::string text = escaped_for_message(line_);
    line_.clear();
    if (text.compare(0, prefix_.size(), prefix_) != 0) text.insert(0, prefix_);
    text += '\n';
    target_.write(text.data(), static_cast<std::streamsize>(text.size()));
    target_.flush();
}

MessageLines::Lines::int_type MessageLines::Lines::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) put(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize MessageLines::Lines::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) put(s[i]);
    return n;
}

int MessageLines::Lines::sync() {
    target_.flush();
    return 0;
}

void MessageLines::Lines::finish() {
    // An empty line_ means the last line was already sent.
    if (!line_.empty()) put('\n');
}

}  // namespace plat
