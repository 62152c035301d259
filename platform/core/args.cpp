/*
 * Both constructors end in one splitter: the argv form joins its arguments with spaces and splits
 * the result, so an argument that itself holds a space becomes several words.
 */
#include "core/args.h"

namespace plat {

Args::Args(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    *this = Args(tail);
}

Args::Args(std::string_view tail) {
    std::string word;
    for (char c : tail) {
        if (static_cast<unsigned char>(c) <= 0x20) {
            if (!word.empty()) words_.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) words_.push_back(std::move(word));
}

std::string Args::arg_word(int n) const {
    if (n < 1 || n > arg_count()) return {};
    return words_[static_cast<size_t>(n - 1)];
}

}  // namespace plat
