/*
 * Swaps the buffer behind std::cerr for one in memory, and on release puts the old one back and
 * writes the kept text.
 */
#include "core/held_errors.h"

#include <iostream>
#include <unistd.h>

#include "core/fileio.h"
#include "core/halt.h"

namespace plat {

HeldErrors::HeldErrors() { hook_ = add_flush_hook([this] { release(); }); }

HeldErrors::~HeldErrors() {
    remove_flush_hook(hook_);
    release();
}

void HeldErrors::hold() {
    // A second hold() must not save held_ itself as the buffer to restore.
    if (!saved_) saved_ = std::cerr.rdbuf(&held_);
}

void HeldErrors::release() {
    if (!saved_) return;
    std::cerr.rdbuf(saved_);
    saved_ = nullptr;
    const std::string text = held_.str();
    held_.str({});
    // Standard error itself failing leaves no one to tell.
    (void)write_fully(STDERR_FILENO, text.data(), text.size());
}

}  // namespace plat
