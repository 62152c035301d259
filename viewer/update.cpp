#include "update.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/halt.h"
#include "core/replacement_file.h"
#include "core/unique_fd.h"
#include "screen.h"
#include "text.h"

namespace tavrin {
namespace {

constexpr const char* kCorruptedMessage = "File corrupted: Re-load from distribution disk!";
constexpr const char* kWriteErrorMessage =
    "\xAF\xAF\xCD\xCD\xAF Write Error: Re-load from distribution disk! \xAE";
constexpr const char* kUpdatingMessage = "\xAF\xAF\xCD\xCD\xAF Updating Configuration \xAE\xCD\xCD\xAE\xAE";
constexpr int64_t kSearchStartWithoutOffset = 7440;

std::vector<uint8_t> read_whole(int fd, const std::string& path) {
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) plat::runtime_error_errno(errno, path);
        if (n == 0) return data;
        data.insert(data.end(), buf, buf + n);
    }
}

// Bytes that a read of up to `want` bytes at `pos` gets; a position outside
// the file gets none.
size_t readable(const std::vector<uint8_t>& file, int64_t pos, size_t want) {
    if (pos < 0 || pos >= static_cast<int64_t>(file.size())) return 0;
    return std::min(want, file.size() - static_cast<size_t>(pos));
}

[[noreturn]] void fail(Viewer& viewer, const char* note) {
    viewer.exit_note = note;
    plat::halt(kUpdateFailedExitCode);
}

// Whether the bytes at `pos` hold together as a block: a tag alone is not
// enough, since its reference copy lies behind the block and a file with
// data appended would offer it as a place to write. Every length byte fits
// its slot, the tag's copy follows at once, and the stored offset is unset,
// the one this run started from, or the block's own.
bool plausible_block(const std::vector<uint8_t>& file, int32_t config_offset, int64_t pos,
                     const DocumentBlock& rec) {
    const auto& tag = shipped_data.tag_copy;
    if (!rec.tag.same(tag)) return false;
    for (const auto& line : rec.lines)
        if (line.length > kLineWidth) return false;
    const size_t behind = size_t(pos) + kDocumentBlockSize;
    if (readable(file, int64_t(behind), sizeof tag) < sizeof tag ||
        std::memcmp(file.data() + behind, &tag, sizeof tag) != 0)
        return false;
    const int32_t stored = rec.file_offset_minus_one;
    return stored == 0 || stored == config_offset || int64_t(stored) == pos - 1;
}

// Opens the program file and locks it for the whole update, so that a second
// updater waits; should the first have replaced the file meanwhile, the new
// one is opened and locked instead of writing from a stale copy. The lock
// goes with the descriptor, however the update ends.
plat::UniqueFd open_locked(const std::string& path) {
    for (;;) {
        plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) plat::runtime_error_errno(errno, path);
        int rc;
        do rc = ::flock(fd.get(), LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) plat::runtime_error_errno(errno, path);
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) != 0) plat::runtime_error_errno(errno, path);
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            return fd;
    }
}

// Fills the new program file begun in `copy`: the whole old one with the
// block replaced, with the old one's owner, group and mode; then renames it
// over the old one. 0, or the errno of the step that failed; the old file is
// then untouched.
int replace_file(plat::ReplacementFile& copy, const struct stat& old, const std::vector<uint8_t>& bytes) {
    if (int err = copy.take_attributes(old, true)) return err;
    if (int err = copy.write(bytes.data(), bytes.size())) return err;
    return copy.commit();
}

}  // namespace

int64_t find_block(const std::vector<uint8_t>& file, int32_t config_offset, DocumentBlock& rec) {
    // A recorded offset names the one place the running program's block came
    // from: a block found anywhere else (a copy appended to a damaged file)
    // holds no document of this run and is never written.
    if (config_offset != 0) {
        const int64_t pos = int64_t(config_offset) + 1;
        if (readable(file, pos, kDocumentBlockSize) < kDocumentBlockSize) return -1;
        std::memcpy(&rec, file.data() + pos, kDocumentBlockSize);
        return plausible_block(file, config_offset, pos, rec) ? pos : -1;
    }
    int64_t pos = kSearchStartWithoutOffset;
    const uint8_t* probe = shipped_data.search_probe;
    for (;;) {
        ++pos;
        size_t got = readable(file, pos, 2);
        if (got == 2 && (file[size_t(pos)] != probe[0] || file[size_t(pos) + 1] != probe[1])) continue;
        got = readable(file, pos, kDocumentBlockSize);
        if (got < kDocumentBlockSize) return -1;
        std::memcpy(&rec, file.data() + pos, kDocumentBlockSize);
        if (plausible_block(file, config_offset, pos, rec)) return pos;
    }
}

bool program_file_read_only(const Viewer& viewer) {
    const std::string& path = viewer.program_path;
    if (path.empty()) return false;
    // The update writes a copy beside the file and renames it over it. Only
    // a refusal counts: a file that is gone is another fault, told at the end.
    const auto refused = [](const std::string& name) {
        return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 &&
               (errno == EACCES || errno == EPERM || errno == EROFS);
    };
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return refused(path) || refused(dir);
}

void write_document_into_program(Viewer& viewer) {
    show_title_and_status(viewer, center(kUpdatingMessage, 79));
    const std::string& path = viewer.program_path;
    plat::UniqueFd locked = open_locked(path);
    // The file is replaced rather than written, so its own write permission
    // is checked here: a read-only program file stays as it is.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        plat::runtime_error_errno(errno, path);
    struct stat st {};
    if (::fstat(locked.get(), &st) != 0) plat::runtime_error_errno(errno, path);
    std::vector<uint8_t> file = read_whole(locked.get(), path);

    DocumentBlock record;
    const int64_t block_at = find_block(file, viewer.document.file_offset_minus_one, record);
    if (block_at < 0) {
        locked.reset();
        viewer.console.writeln(kCorruptedMessage);
        fail(viewer, kCorruptedMessage);
    }

    for (int k = 0; k < kDocumentLines; ++k) {
        const ShortStr<kLineWidth>& from = viewer.document.lines[k];
        ShortStr<kLineWidth>& to = record.lines[k];
        to.length = from.length;
        std::memcpy(to.chars, from.chars, size_t(from.size()));
    }
    record.file_offset_minus_one = static_cast<int32_t>(block_at - 1);
    record.last_line = viewer.document.last_line;
    std::memcpy(file.data() + block_at, &record, kDocumentBlockSize);

    // Making the new file is opening one: its failure is a run-time error.
    plat::ReplacementFile copy;
    if (int err = copy.begin(path, 0700)) plat::runtime_error_errno(err, path);
    if (replace_file(copy, st, file) != 0) {
        // Neither the half-made copy nor another updater waits on the user's key.
        copy.abandon();
        locked.reset();
        // Ctrl-C at this message must not turn the failure into success.
        viewer.exit_note = kWriteErrorMessage;
        viewer.ctrl_c_exit_code = kUpdateFailedExitCode;
        show_message_and_wait(viewer, kWriteErrorMessage);
        fail(viewer, kWriteErrorMessage);
    }
    if (int err = locked.close()) plat::runtime_error_errno(err, path);
}

}  // namespace tavrin
