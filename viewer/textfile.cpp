#include "textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "core/cp437.h"
#include "core/halt.h"
#include "core/replacement_file.h"
#include "core/unique_fd.h"
#include "screen.h"
#include "update.h"

namespace tavrin {
namespace {

constexpr std::string_view kMark = "\xAF\xAF\xCD\xCD\xAF";   // »»══»
constexpr uint8_t kCtrlZ = 0x1A;

// A status-row message: the mark, then the text.
std::string marked(std::string_view text) { return " " + std::string(kMark) + " " + std::string(text); }

// More than the block can take in any encoding a dump is written in, with
// room for long lines: what lies beyond is not read.
constexpr size_t kMaxTextBytes = 1 << 20;

// A text as the load reads it: characters (code page 437 bytes) and the
// marks the text itself makes, its line ends and its end. A character is
// never a mark, whatever byte it becomes.
constexpr int kCarriageReturn = -1, kLineFeed = -2, kEndOfText = -3;
using TextUnits = std::vector<int>;

class TextReader {
public:
    explicit TextReader(const TextUnits& text) : text_(text) {}
    bool at_end() const { return peek() == kEndOfText; }
    int peek() const { return pos_ == text_.size() ? kEndOfText : text_[pos_]; }
    void skip() { ++pos_; }

private:
    const TextUnits& text_;
    size_t pos_ = 0;
};

// A code page 437 text: CR, LF and Ctrl-Z are its marks.
TextUnits units_of_bytes(std::string_view bytes) {
    TextUnits units;
    units.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        units.push_back(b == '\r' ? kCarriageReturn : b == '\n' ? kLineFeed : b == kCtrlZ ? kEndOfText : b);
    }
    return units;
}

// Up to `limit` bytes of the file; `cut` tells that more followed.
std::string read_bounded(int fd, const std::string& path, size_t limit, bool& cut) {
    std::string data;
    char buf[65536];
    cut = false;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) plat::runtime_error_errno(errno, path);
        if (n == 0) return data;
        size_t take = std::min(static_cast<size_t>(n), limit - data.size());
        data.append(buf, take);
        if (data.size() == limit) {
            char probe;
            ssize_t more;
            do more = ::read(fd, &probe, 1);
            while (more < 0 && errno == EINTR);
            cut = more != 0 || take < static_cast<size_t>(n);
            return data;
        }
    }
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A text in valid UTF-8: its own CR, LF and U+001A are its marks, every
// other character its code page 437 byte, or "?" (counted in `replaced`)
// where the code page has none; nothing when the text is not UTF-8. A text
// cut short may end inside a character: that tail is dropped before the test.
std::optional<TextUnits> units_of_utf8(std::string_view raw, bool cut, int& replaced) {
    replaced = 0;
    if (cut) {
        size_t lead = raw.size();
        for (int back = 0; back < 3 && lead > 0 && (raw[lead - 1] & 0xC0) == 0x80; ++back) --lead;
        if (lead > 0 && (static_cast<uint8_t>(raw[lead - 1]) & 0xC0) == 0xC0) raw = raw.substr(0, lead - 1);
    }
    if (raw.starts_with(kByteOrderMark)) raw.remove_prefix(kByteOrderMark.size());
    std::u32string chars;
    if (!plat::decode_utf8(raw, chars)) return std::nullopt;
    TextUnits units;
    units.reserve(chars.size());
    for (char32_t c : chars) {
        if (c == U'\r') units.push_back(kCarriageReturn);
        else if (c == U'\n') units.push_back(kLineFeed);
        else if (c == kCtrlZ) units.push_back(kEndOfText);
        else if (int b = plat::unicode_to_cp437(c); b >= 0) units.push_back(b);
        else {
            ++replaced;
            units.push_back('?');
        }
    }
    return units;
}

// Whether a shown line holds a byte that a code page 437 text takes as a
// line end or its end: such a document has no code page 437 dump that
// loads back as it is.
bool holds_text_marks(const Viewer& viewer) {
    for (int k = 0; k <= viewer.document.last_line; ++k)
        if (viewer.line_text(k).find_first_of("\r\n\x1A") != std::string::npos) return true;
    return false;
}

// A document line as UTF-8: every byte as the character it shows, NUL kept
// as NUL so that a load gives it back.
std::string utf8_line(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == 0) out += '\0';
        else plat::append_cp437_utf8(out, static_cast<uint8_t>(c));
    }
    return out;
}

// Whether `name` is, in this directory, the very file the program runs from.
bool is_own_program_file(const Viewer& viewer, const std::string& name) {
    struct stat own {}, other {};
    return !viewer.program_path.empty() && ::stat(viewer.program_path.c_str(), &own) == 0 &&
           ::lstat(name.c_str(), &other) == 0 && own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

// One text line: its first 79 characters; the rest up to the line end is skipped.
std::string read_line(TextReader& in) {
    std::string line;
    int c;
    while ((c = in.peek()) >= 0) {
        if (line.size() < size_t(kLineWidth)) line += static_cast<char>(c);
        in.skip();
    }
    if (c == kCarriageReturn) {
        in.skip();
        if (in.peek() == kLineFeed) in.skip();
    } else if (c == kLineFeed) {
        in.skip();
    }
    return line;
}

}  // namespace

bool text_file_writable(std::string_view path) {
    if (path.empty()) return false;
    return static_cast<bool>(plat::UniqueFd(::open(std::string(path).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
}

void dump_text(Viewer& viewer) {
    const std::string& path = viewer.text_file_path;
    show_title_and_status(viewer, marked("Dumping Text To: " + path));
    const std::string backup_path = (viewer.text_file_stem + ".BAK").substr(0, 79);
    // The dump replaces its file and a backup replaces the older one; the
    // program file may go by either name.
    const bool keep_backup = text_file_writable(path);
    for (const std::string* name : {&path, &backup_path}) {
        if (name == &backup_path && !keep_backup) break;
        if (is_own_program_file(viewer, *name)) {
            show_message_and_wait(viewer, marked("Error: " + *name + " is this program, not dumped"));
            return;
        }
    }
    // A text file that is there but may not be written stays as it is.
    struct stat st {};
    if (!keep_backup && ::lstat(path.c_str(), &st) == 0) {
        show_message_and_wait(viewer, marked("Error: Unable to open: " + path));
        return;
    }
    // Where code page 437 cannot hold the text, it goes in UTF-8 marked by a
    // byte order mark, which every load takes as UTF-8.
    const bool utf8 = viewer.utf8_text || holds_text_marks(viewer);
    std::string text = utf8 && !viewer.utf8_text ? std::string(kByteOrderMark) : std::string();
    for (int k = 0; k <= viewer.document.last_line; ++k) {
        text += utf8 ? utf8_line(viewer.line_text(k)) : viewer.line_text(k);
        text += "\r\n";
    }
    // The new dump is whole before anything is renamed: a failed dump leaves
    // the last one and its backup as they were.
    plat::ReplacementFile out;
    if (out.begin(path, 0666) != 0) {
        show_message_and_wait(viewer, marked("Error: Unable to open: " + path));
        return;
    }
    // The new dump stays as private (or as shared) as the one it replaces.
    struct stat old {};
    int err = keep_backup && ::stat(path.c_str(), &old) == 0 ? out.take_attributes(old, false) : 0;
    if (err == 0) err = out.write(text.data(), text.size());
    if (err == 0 && keep_backup && ::rename(path.c_str(), backup_path.c_str()) != 0) {
        out.abandon();
        show_message_and_wait(viewer, marked("Error: Unable to keep the backup: " + backup_path));
        return;
    }
    if (err == 0) err = out.commit();
    if (err != 0) {
        out.abandon();
        show_message_and_wait(viewer, marked("Error: Unable to write: " + path +
                                             (err == ENOSPC || err == EDQUOT ? ", the disk is full" : "")));
    }
}

LoadedText parse_text(std::string_view raw, bool cut, bool utf8) {
    LoadedText text;
    std::optional<TextUnits> units;
    if (utf8 || raw.starts_with(kByteOrderMark)) units = units_of_utf8(raw, cut, text.replaced);
    // Any other text is code page 437, so that dumps made without UTF-8
    // load as they always did.
    if (!units) units = units_of_bytes(raw);
    TextReader in(*units);
    while (!in.at_end() && text.lines.size() < size_t(kDocumentLines)) text.lines.push_back(read_line(in));
    text.lost = !in.at_end() || cut;
    return text;
}

void load_text(Viewer& viewer) {
    const std::string& path = viewer.text_file_path;
    show_title_and_status(viewer, marked("Loading Text From: " + path));
    // Only a regular file holds a text: a FIFO would block the open, a
    // device never end.
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
    if (!fd) {
        show_message_and_wait(viewer, marked("File Not Found: " + path + ", Press \"ENTER\"."));
        viewer.last_key = kEnter;
        return;
    }
    bool cut = false;
    std::string raw = read_bounded(fd.get(), path, kMaxTextBytes, cut);
    if (int err = fd.close()) plat::runtime_error_errno(err, path);
    const LoadedText text = parse_text(raw, cut, viewer.utf8_text);
    int last = -1;
    for (const std::string& line : text.lines) viewer.document.lines[++last].assign(line);
    if (text.lost)
        show_message_and_wait(viewer, marked("Warning: Text may be lost!  Press \"ENTER\"."));
    else if (text.replaced > 0)
        show_message_and_wait(viewer, marked("Warning: " + std::to_string(text.replaced) +
                                             " characters outside code page 437 are \"?\"  Press \"ENTER\"."));
    while (last < kBodyRows) viewer.document.lines[++last].length = 0;
    viewer.document.last_line = last;
    // The lines up to the next multiple of 23 are emptied too, unshown and
    // uncounted: they only reach the program file. The block's last line is
    // such a multiple, so the emptying never runs past the block.
    static_assert((kDocumentLines - 1) % kBodyRows == 0,
                  "the last document line must end a page of body rows");
    while (last % kBodyRows != 0) viewer.document.lines[++last].length = 0;
    viewer.document_changed = true;
    // Said now, while the text can still be dumped; an Esc at the warning
    // before has already chosen to end.
    if (viewer.last_key != kEscape && program_file_read_only(viewer))
        show_message_and_wait(viewer, marked("Warning: program file read-only, text not kept!  Press \"ENTER\"."));
}

}  // namespace tavrin
