/*
 * Delivers the report's bytes to a callback, as often as asked, even from a pipe. open() finds out
 * whether the input can be read again by position. If not, the first read() also copies the bytes
 * to a temporary file and later ones read that copy. The length found by the first complete
 * reading limits those that follow.
 */
#include "report_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/fileio.h"

namespace zorvi_pdf {

std::optional<FileId> file_id_of_fd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> file_id_of_path(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool ReportInput::open(const std::string& name, std::string& error) {
    display_name_ = name == "-" ? "standard input" : name;
    if (name == "-") {
        // Standard input is not put into `owned_`, so it is not closed with this object.
        fd_ = STDIN_FILENO;
    } else {
        owned_.reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        fd_ = owned_.get();
    }
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error = display_name_ + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) id_ = FileId{st.st_dev, st.st_ino};
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        // Standard input may already stand past its beginning, when another program read part of
        // it; each reading then starts at this offset, not at 0.
        start_ = ::lseek(fd_, 0, SEEK_CUR);
        readable_again_ = start_ >= 0;
        if (!readable_again_) start_ = 0;
    }
    return true;
}

bool ReportInput::start_copy(std::string& error) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    copy_.reset(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy_) {   // a file system without unnamed files
        std::string path = dir + "/zorvi-pdf-XXXXXX";
        copy_.reset(::mkostemp(path.data(), O_CLOEXEC));
        // The name goes at once; the file lives until its descriptor is closed, so nothing is left
        // behind even after a crash.
        if (copy_) ::unlink(path.c_str());
    }
    if (!copy_) error = "cannot keep " + display_name_ + " in a temporary file in " + dir + ": " + std::strerror(errno);
    return bool(copy_);
}

bool ReportInput::read(const std::function<bool(std::string_view)>& take, std::string& error) {
    const bool from_copy = read_once_ && !readable_again_;
    const bool keep_copy = !read_once_ && !readable_again_;
    // pread needs an offset, which a pipe does not have, so the first reading of a pipe uses plain
    // read.
    const bool positioned = readable_again_ || from_copy;
    const int fd = from_copy ? copy_.get() : fd_;
    if (keep_copy && !start_copy(error)) return false;
    read_once_ = true;

    std::array<char, 1 << 16> buffer;
    const off_t from = readable_again_ ? start_ : 0;
    uint64_t done = 0;
    for (;;) {
        size_t want = buffer.size();
        // Bytes appended to the file since the first reading are left out; once the length is
        // reached, `want` is 0 and counts as the end.
        if (length_) want = static_cast<size_t>(std::min<uint64_t>(want, *length_ - done));
        const ssize_t got = want == 0      ? 0
                            : positioned ? ::pread(fd, buffer.data(), want, from + static_cast<off_t>(done))
                                         : ::read(fd, buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = display_name_ + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            if (!length_) length_ = done;
            return true;
        }
        done += static_cast<uint64_t>(got);
        const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
        // Copied before `take` sees the bytes, so that the copy includes the piece at which it
        // stops.
        if (keep_copy) {
            if (const int err = plat::write_fully(copy_.get(), bytes.data(), bytes.size())) {
                error = "cannot keep " + display_name_ + " in a temporary file: " + std::strerror(err);
                return false;
            }
        }
        // Stopping early is no error, but it leaves the length unknown and a pipe's copy
        // incomplete; a full second reading needs a first one that ran to the end.
        if (!take(bytes)) return true;
    }
}

}  // namespace zorvi_pdf
