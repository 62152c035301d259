// The report file, read from its start as often as needed: a first reading
// learns every page's line spacing and a second draws the pages, so that
// no more than one page is ever held. Input that cannot be read twice (a
// pipe, a terminal) is kept in an unnamed temporary file while it is read
// the first time.
//
//     ReportInput input;
//     if (!input.open(name, error)) fail;
//     input.read([&](std::string_view bytes) { return parser.feed(bytes); }, error);
//     input.read(...);   // the same bytes again
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace zorvi_pdf {

// A file as the system knows it, whatever the names it is reached by.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id_of_fd(int fd);
std::optional<FileId> file_id_of_path(const std::string& path);   // symbolic links followed

class ReportInput {
public:
    // `name` "-" is standard input. False, with a message in `error`, when
    // it cannot be opened.
    bool open(const std::string& name, std::string& error);
    // The file that was opened, standard input's included, when it is a
    // regular file: what an output must not be.
    const std::optional<FileId>& id() const { return id_; }
    const std::string& display_name() const { return display_name_; }

    // Hands the input from its start to `take` in pieces; stops when
    // `take` returns false. False, with a message in `error`, when reading
    // fails. Once read to its end, the input is that long for every later
    // reading: a report appended to the file meanwhile is not seen.
    bool read(const std::function<bool(std::string_view)>& take, std::string& error);

private:
    bool start_copy(std::string& error);

    plat::UniqueFd owned_;
    int fd_ = -1;
    off_t start_ = 0;            // where a file that can be read again begins
    bool readable_again_ = false;
    bool read_once_ = false;
    std::optional<uint64_t> length_;   // of the first reading to the end
    plat::UniqueFd copy_;        // what was read, when it cannot be read again
    std::optional<FileId> id_;
    std::string display_name_;
};

}  // namespace zorvi_pdf
