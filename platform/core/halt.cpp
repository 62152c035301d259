/*
 * Ends a run by exception: halt and runtime_error both call the registered hooks first, then throw
 * Halt with the exit code. runtime_error writes its message between those two steps, so whatever
 * the hooks flush comes out ahead of it. The hooks sit in one map shared by the whole process. Two
 * switch tables turn an errno into a program error number and that number into words.
 */
#include "core/halt.h"

#include "core/fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

namespace plat {
namespace {
// Being local to the function, the map is built on first use, so static objects elsewhere can
// register hooks during start-up.
std::map<int, std::function<void()>>& hooks() {
    static std::map<int, std::function<void()>> h;
    return h;
}
int g_next_hook = 1;
bool g_halting = false;

// A hook that fails, by a halt of its own or anything else it throws, is
// passed over: the other hooks still run, and the halt under way ends with
// its own code.
void run_hooks() {
    if (g_halting) return;   // a hook that halts must not run the hooks again
    // The destructor clears the flag on the way out, so a later halt in the same process runs the
    // hooks again.
    struct Running {
        Running() { g_halting = true; }
        ~Running() { g_halting = false; }
    } running;
    const auto copy = hooks();   // a hook may remove hooks
    // Each registration takes a higher id, so walking the map backwards runs the newest hook
    // first.
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        try {
            it->second();
        } catch (...) {
        }
    }
}

}  // namespace

int dos_error_from_errno(int err) {
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kNoHandle;
    case EBADF: return kInvalidHandle;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case ENOMEM: return kHeapOverflow;
    case EROFS: return kWriteProtected;
    case ENOMEDIUM: return kNotReady;
    case EIO:
    // An errno not listed above also ends as 162.
    default: return kHardwareError;
    }
}

int dos_error_for_create(int err) {
    return err == ENOENT ? kPathNotFound : dos_error_from_errno(err);
}

int add_flush_hook(std::function<void()> hook) {
    int id = g_next_hook++;
    hooks()[id] = std::move(hook);
    return id;
}

// A handle that was already removed erases nothing.
void remove_flush_hook(int handle) { hooks().erase(handle); }

void halt(int code) {
    run_hooks();
    throw Halt{code};
}

const char* dos_error_words(int code) {
    switch (code) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Path not found";
    case kNoHandle: return "Too many open files";
    case kAccessDenied: return "Access denied";
    case kInvalidHandle: return "Not open";
    case kDiskFull: return "Disk full";
    case kWriteProtected: return "Write-protected";
    case kNotReady: return "Drive not ready";
    case kHeapOverflow: return "Out of memory";
    default: return "Device error";
    }
}

std::string runtime_error_message(int code, std::string_view subject, int err) {
    char head[64];
    // Three digits at least: code 2 prints as 002.
    std::snprintf(head, sizeof head, "Runtime error %03d at 0000:0000.\r\n", code);
    std::string msg = head;
    msg += program_invocation_short_name;
    msg += ": ";
    if (!subject.empty()) {
        msg += subject;
        msg += ": ";
    }
    msg += err != 0 ? std::strerror(err) : dos_error_words(code);
    msg += '\n';
    return msg;
}

// err arrives by value, so hooks that change errno do not alter the reason shown.
void runtime_error(int code, std::string_view subject, int err) {
    run_hooks();
    const std::string msg = runtime_error_message(code, subject, err);
    (void)write_fully(STDERR_FILENO, msg.data(), msg.size());
    throw Halt{code};
}

void runtime_error_errno(int err, std::string_view subject) {
    runtime_error(dos_error_from_errno(err), subject, err);
}

}  // namespace plat
