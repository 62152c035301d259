#include "sink.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "core/ctrl_break.h"
#include "core/fileio.h"
#include "core/halt.h"
#include "core/unique_fd.h"
#include "terminal/tty_display.h"

namespace zorvi {
namespace {
const char kReportFileName[] = "ZORVI.SPF";
const char kStandardOutputName[] = "standard output";

class FileSink : public ReportSink {
public:
    explicit FileSink(plat::UniqueFd fd) : fd_(std::move(fd)) { buf_.reserve(kReportBlockSize); }
    void put(std::string_view bytes) override {
        buf_.append(bytes);
        if (buf_.size() >= kReportBlockSize) write_out();
    }
    void close() override {
        write_out();
        if (int err = fd_.close(); err != 0 && err != EINTR) plat::runtime_error_errno(err, kReportFileName);
    }

private:
    void write_out() {
        std::string pending;
        pending.swap(buf_);
        buf_.reserve(kReportBlockSize);
        plat::write_fully_or_stop(fd_.get(), pending.data(), pending.size(), kReportFileName);
    }
    plat::UniqueFd fd_;
    std::string buf_;
};

// What was handed over reaches standard output before any halt message: the
// buffer is flushed by a halt hook. A failed write ends the run as one on
// the report file does, except for a reader that went away.
class StdoutSink : public ReportSink {
public:
    StdoutSink(int fd, plat::Console& con) : fd_(fd), con_(con) {
        hook_ = plat::add_flush_hook([this] { flush(false); });
        buf_.reserve(kReportBlockSize);
    }
    ~StdoutSink() override {
        flush(false);
        plat::remove_flush_hook(hook_);
    }
    void put(std::string_view bytes) override {
        // Character output notices Ctrl-Break as the screen does.
        if (plat::break_pending()) {
            flush(true);
            con_.poll_break();
        }
        buf_.append(bytes);
        if (buf_.size() >= kReportBlockSize) flush(true);
    }
    void close() override { flush(true); }

private:
    // `may_stop` is false while the program is already ending (a halt, the
    // destructor): then a failure has no one left to tell.
    void flush(bool may_stop) {
        int err = closed_ ? 0 : plat::write_fully(fd_, buf_.data(), buf_.size());
        buf_.clear();
        // Nobody reading (a closed pipe) is no reason to stop the run; the
        // rest of the report has nowhere to go.
        if (err == EPIPE) closed_ = true;
        else if (err != 0 && may_stop) plat::runtime_error_errno(err, kStandardOutputName);
        else if (err != 0) closed_ = true;
    }
    bool closed_ = false;
    int fd_;
    plat::Console& con_;
    int hook_;
    std::string buf_;
};

// Opens an existing report for appending, cutting a trailing end-of-file
// byte found in its last 128 bytes. Holds nothing when that is not possible.
plat::UniqueFd open_for_append(int dirfd) {
    plat::UniqueFd fd(::openat(dirfd, kReportFileName, O_RDWR | O_CLOEXEC));
    if (!fd) {
        // A file we may write but not read still takes the report at its
        // end; re-creating it would throw earlier reports away.
        if (errno == EACCES) return plat::UniqueFd(::openat(dirfd, kReportFileName, O_WRONLY | O_APPEND | O_CLOEXEC));
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) {
        off_t start = st.st_size > 128 ? st.st_size - 128 : 0;
        char tail[128];
        ssize_t n = ::pread(fd.get(), tail, sizeof tail, start);
        if (n < 0) return {};
        for (ssize_t i = 0; i < n; ++i) {
            if (tail[i] == '\x1A') {
                if (::ftruncate(fd.get(), start + i) != 0) return {};
                break;
            }
        }
    }
    if (::lseek(fd.get(), 0, SEEK_END) < 0 && S_ISREG(st.st_mode)) return {};
    return fd;
}
}  // namespace

OpenedReport open_report(bool standard_output, const ReportPlace& place, plat::Console& con) {
    if (standard_output) {
        // Closed at start and held by /dev/null since: the report would vanish.
        if (place.stdout_was_closed) plat::runtime_error(plat::kInvalidHandle, kStandardOutputName, EBADF);
        // A report on the screen's own terminal must read cleanly there:
        // the drawing stops, the last screen follows the report as text.
        if (place.tty && place.tty->shares_terminal_with(place.stdout_fd)) place.tty->hand_over(con);
        return {std::make_unique<StdoutSink>(place.stdout_fd, con), "Standard Output"};
    }
    plat::UniqueFd fd = open_for_append(place.report_dir_fd);
    if (!fd) {
        fd.reset(::openat(place.report_dir_fd, kReportFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd) plat::runtime_error(plat::dos_error_for_create(errno), kReportFileName, errno);
    }
    return {std::make_unique<FileSink>(std::move(fd)), kReportFileName};
}

}  // namespace zorvi
