/*
 * Writes a drive's directory tree as one nested JSON array, depth first, while it is being read.
 * Each directory is an array whose first element describes it and whose other elements are its
 * entries. A stack of frames replaces recursion, one growing and shrinking DOS path is shared by
 * all levels, and text collects in a JsonOut that is written out in blocks. Brackets are opened
 * and closed in different places, so the order of the appends is what keeps the document well
 * formed. run_json_export wraps this with the option checks and turns halts into exit codes.
 */
#include "json_export.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iostream>
#include <new>
#include <vector>

#include "cmdline.h"
#include "json_text.h"
#include "notes.h"
#include "core/ascii.h"
#include "core/clock.h"
#include "core/ctrl_break.h"
#include "core/fileio.h"
#include "core/halt.h"
#include "core/message_lines.h"
#include "dos/drives.h"
#include "volume/volume.h"

namespace zorvi {
namespace {
constexpr int kUsageExitCode = 1;
constexpr int kMissingDriveExitCode = 15;   // DOS's "invalid drive"
constexpr int kBreakExitCode = 255;
constexpr size_t kBlock = 64 * 1024;
const char kStandardOutputName[] = "standard output";

// Standard output in blocks. A failed write ends the run as a run-time
// error; what is still held then is dropped, so the output stops short. A
// reader that went away is no error: the rest has nowhere to go.
class JsonOut {
public:
    // The spare quarter is there because fullness is tested only after an entry has been appended:
    // the text passes kBlock before it is flushed and should not have to be reallocated for that.
    explicit JsonOut(int fd) : fd_(fd) { text_.reserve(kBlock + kBlock / 4); }
    std::string& text() { return text_; }
    void flush_if_full() {
        if (text_.size() >= kBlock) flush();
    }
    void flush() {
        const int err = gone_ ? 0 : plat::write_fully(fd_, text_.data(), text_.size());
        // Cleared whatever the outcome. Once the reader has gone, later flushes skip the write but
        // still empty the text, so memory stays bounded until the caller notices.
        text_.clear();
        if (err == EPIPE) gone_ = true;
        else if (err != 0) plat::runtime_error_errno(err, kStandardOutputName);
    }
    bool reader_gone() const { return gone_; }

private:
    int fd_;
    bool gone_ = false;
    std::string text_;
};

// One directory as the export takes it: every entry but the dot entries
// and the label.
struct Listed {
    bool opened = false;
    bool complete = false;
    std::vector<plat::DirEntry> entries;
    std::string label;   // the root's, as the search delivers it
};

Listed list_directory(plat::Volume& vol, const std::string& path) {
    Listed listed;
    // A null listing leaves opened false, which the caller reports as a read error, just like a
    // listing that opened but was not read in full.
    std::unique_ptr<plat::Listing> listing = vol.list(path, plat::Detail::all);
    if (!listing) return listed;
    listed.opened = true;
    // The entry is replaced by a fresh one each round, since its contents may have been moved into
    // the list and fields of the last entry must not leak into the next.
    for (plat::DirEntry e; listing->next(e); e = plat::DirEntry{}) {
        if (e.attr & plat::kVolumeId) {
            if (listed.label.empty()) listed.label = e.name;
        } else if (e.name != "." && e.name != "..") {
            listed.entries.push_back(std::move(e));
        }
    }
    listed.complete = listing->read_in_full();
    return listed;
}

void append_number(std::string& out, std::string_view key, int64_t n) {
    // The comma comes first, so this can only follow another member of an open object. The key is
    // copied unescaped and must be plain text.
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(n);
}

enum class Mark { none, read_error, other_mount };

void append_object(std::string& out, const plat::DirEntry& e, Mark mark) {
    const std::string dos_name = dos_name_utf8(e.name);
    out += "{\"name\":";
    // The long name is preferred and the DOS name stands in when there is none; dosname below is
    // written in both cases. Zero sizes are left out rather than written as 0.
    append_json_string(out, e.long_name.empty() ? dos_name : e.long_name);
    if (e.size > 0) append_number(out, "asize", e.size);
    if (e.allocated > 0) append_number(out, "dsize", e.allocated);
    // Exact seconds win over the packed stamp, and times before 1970 are clamped: -5 is written as
    // 0. With neither source, mtime is omitted.
    if (e.seconds != plat::DirEntry::kNoSeconds) append_number(out, "mtime", std::max<int64_t>(e.seconds, 0));
    else if (e.time != 0) append_number(out, "mtime", stamp_seconds(e.time));
    if (e.special) out += ",\"notreg\":true";
    if (mark == Mark::read_error) out += ",\"read_error\":true";
    if (mark == Mark::other_mount) out += ",\"excluded\":\"otherfs\"";
    out += ",\"dosname\":";
    append_json_string(out, dos_name);
    out += '}';
}

void append_metadata(std::string& out, const JsonMetadata& meta) {
    // The object is left open so that the caller can add the label and the totals before closing
    // it.
    out += "{\"progname\":\"zorvi\",\"progver\":";
    append_json_string(out, meta.progver);
    out += ",\"timestamp\":";
    out += std::to_string(meta.timestamp);
}

// The label as the volume holds it: without the dot the search puts after
// its eighth character.
std::string label_of(std::string label) {
    // Only the first dot goes: "ABCDEFGH.IJK" becomes "ABCDEFGHIJK".
    if (size_t dot = label.find('.'); dot != std::string::npos) label.erase(dot, 1);
    return label;
}

// A directory on the way down: what it holds still to be written.
struct Frame {
    std::vector<plat::DirEntry> entries;
    size_t next = 0;
    size_t path_length = 0;   // of the parent's DOS path, to go back to
};
}  // namespace

bool asks_for_json(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == kJsonWord) return true;
    return false;
}

plat::Args words_besides_json(int argc, const char* const* argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == kJsonWord) continue;
        if (!tail.empty()) tail += ' ';
        tail += argv[i];
    }
    return plat::Args(tail);
}

int write_json_export(plat::Volume* vol, char letter, const JsonMetadata& meta, int out_fd) {
    JsonOut out(out_fd);
    std::string& text = out.text();
    std::string root_name = std::string(1, letter) + ":\\";
    text += "[1,2,";
    append_metadata(text, meta);
    // A missing drive still yields a complete document, a root marked read_error with no entries,
    // along with a failing exit code.
    if (!vol) {
        text += "},\n[{\"name\":";
        append_json_string(text, root_name);
        text += ",\"read_error\":true}]]\n";
        out.flush();
        return kMissingDriveExitCode;
    }
    vol->read_ahead_depth_first(kJsonReadAhead);
    std::string path = "\\";
    // The root is listed before the metadata object is closed because the volume label turns up
    // among its entries.
    Listed root = list_directory(*vol, path);
    if (!root.label.empty()) {
        text += ",\"volume_label\":";
        append_json_string(text, dos_name_utf8(label_of(root.label)));
    }
    append_number(text, "total_bytes", vol->total_bytes());
    append_number(text, "free_bytes", vol->free_bytes());
    text += "},\n[{\"name\":";
    append_json_string(text, root_name);
    if (!root.opened || !root.complete) text += ",\"read_error\":true";
    // This ends the root's object only. Its array stays open until the root's frame is popped.
    text += '}';

    std::vector<Frame> frames;
    frames.push_back(Frame{std::move(root.entries), 0, path.size()});
    while (!frames.empty()) {
        // The halt drops the text still held, so an interrupted export ends without its closing
        // brackets.
        if (plat::break_pending()) plat::halt(kBreakExitCode);
        if (out.reader_gone()) return 0;
        Frame& f = frames.back();
        if (f.next == f.entries.size()) {
            text += ']';
            // Back to the parent's path: with path_length 1, "\DOS\" shrinks to "\".
            path.resize(f.path_length);
            frames.pop_back();
            continue;
        }
        // Moved out before anything is pushed: push_back below may reallocate the frames and leave
        // f dangling, so f must not be used after it.
        const plat::DirEntry e = std::move(f.entries[f.next++]);
        text += ",\n";
        if (!(e.attr & plat::kDirectory)) {
            append_object(text, e, Mark::none);
        } else if (e.other_mount) {
            // A directory on another mount is written as an array holding just its own object; it
            // is not listed.
            text += '[';
            append_object(text, e, Mark::other_mount);
            text += ']';
        } else {
            const size_t parent_length = path.size();
            path += plat::ascii_upper(e.name);
            path += '\\';
            // Listed before its object is written, since a failed or partial read has to be marked
            // inside that object. The entries that were read are still exported.
            Listed sub = list_directory(*vol, path);
            text += '[';
            append_object(text, e, sub.opened && sub.complete ? Mark::none : Mark::read_error);
            frames.push_back(Frame{std::move(sub.entries), 0, parent_length});
        }
        out.flush_if_full();
    }
    // Closes the outermost array, opened ahead of the metadata.
    text += "]\n";
    out.flush();
    return 0;
}

int run_json_export(JsonRun& run) {
    std::ostream& errors = run.errors ? *run.errors : std::cerr;
    try {
        try {
            // The report's switches shape nothing here; unknown letters are
            // still named, as for the report.
            const Options options = parse_command_line(run.args, errors);
            if (options.drive_word.empty()) {
                errors << "zorvi: --json needs a drive letter, as in: zorvi A --json" << std::endl;
                return kUsageExitCode;
            }
            // Checked before the drive is opened: if standard output was closed at the start, a
            // file opened later could be given its descriptor number and receive the JSON.
            if (run.stdout_was_closed) plat::runtime_error(plat::kInvalidHandle, kStandardOutputName, EBADF);
            const char letter = options.drive_word[0];
            // Drive numbers start at 1: 'A' is 65 and gives 1, 'C' gives 3. The cast keeps bytes
            // above 127 from turning negative.
            const int drive = static_cast<unsigned char>(letter) - 64;
            plat::Volume* vol = run.drives.volume(drive);
            if (!vol) {
                const std::string note = missing_drive_note(options.drive_word, run.drives.mapped(drive));
                // No return here: the null volume goes on to write_json_export, which supplies the
                // document and the exit code.
                if (!note.empty()) errors << note << std::endl;
            }
            return write_json_export(vol, letter, run.meta, run.out_fd);
        } catch (const std::bad_alloc&) {
            plat::runtime_error(plat::kHeapOverflow);
        }
    } catch (const plat::Halt& h) {
        return h.code;
    }
}

int run_json_from_main(int argc, const char* const* argv, const plat::Clock& clock, bool stdout_was_closed,
                       std::string progver) {
    // The same message lines as the report's: named, names from disk escaped.
    plat::MessageLines messages(std::cerr, "zorvi: ");
    // Declared after messages, so it is destroyed first and its error stream pointer stays valid
    // throughout its life.
    plat::DriveTable drives = plat::DriveTable::from_environment();
    drives.set_error_stream(&messages);
    JsonRun run(drives, words_besides_json(argc, argv));
    run.errors = &messages;
    run.meta.progver = std::move(progver);
    // A fixed time from the clock takes precedence over the system time, which makes the timestamp
    // repeatable.
    run.meta.timestamp = clock.fixed_time().value_or(std::time(nullptr));
    run.stdout_was_closed = stdout_was_closed;
    return run_json_export(run);
}

}  // namespace zorvi
