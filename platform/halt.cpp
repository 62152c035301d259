/*
 * Ends the program by running the registered flush hooks and then throwing Halt with the exit
 * code. Hooks sit in one map shared by the whole process, keyed by a rising handle, so map order
 * is registration order. A run-time error also writes its message, after the hooks so that their
 * output comes first; an errno is first mapped to a DOS number.
 */
#include "platform/halt.h"

#include "platform/fileio.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace plat {
namespace {
std::map<int, std::function<void()>>& hooks() {
    static std::map<int, std::function<void()>> h;
    return h;
}
int g_next_hook = 1;
bool g_halting = false;

void run_hooks() {
    if (g_halting) return;   // a hook that fails must not recurse
    g_halting = true;
    // Iterates over a copy, so a hook may add or remove hooks without disturbing the loop; one
    // removed meanwhile still runs in this round.
    auto copy = hooks();
    for (auto& [id, hook] : copy) hook();
    g_halting = false;
}

}  // namespace

int dos_error_from_errno(int err) {
    switch (err) {
    case ENOENT: return ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERR_NO_HANDLE;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return ERR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERR_DISK_FULL;
    case ENOMEM: return ERR_HEAP_OVERFLOW;
    case EROFS: return ERR_WRITE_PROTECTED;
    case ENOMEDIUM: return ERR_NOT_READY;
    case EIO:
    default: return ERR_HARDWARE;
    }
}

int dos_error_for_create(int err) {
    return err == ENOENT ? ERR_PATH_NOT_FOUND : dos_error_from_errno(err);
}

int add_flush_hook(std::function<void()> hook) {
    int id = g_next_hook++;
    hooks()[id] = std::move(hook);
    return id;
}

void remove_flush_hook(int handle) { hooks().erase(handle); }

void halt(int code) {
    run_hooks();
    throw Halt{code};
}

void runtime_error(int code) {
    run_hooks();
    char msg[64];
    int n = std::snprintf(msg, sizeof msg, "Runtime error %03d at 0000:0000.\r\n", code);
    (void)write_fully(STDOUT_FILENO, msg, static_cast<size_t>(n));
    throw Halt{code};
}

void runtime_error_errno(int err) { runtime_error(dos_error_from_errno(err)); }

}  // namespace plat
