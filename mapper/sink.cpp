#include "sink.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state.h"
#include "core/ctrl_break.h"
#include "core/fileio.h"
#include "core/halt.h"

namespace zorvi {
namespace {
const char kReportFileName[] = "ZORVI.SPF";
const char kStandardOutputName[] = "standard output";

class FileSink : public ReportSink {
public:
    explicit FileSink(int fd) : fd_(fd) { buf_.reserve(kReportBlockSize); }
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void put(std::string_view bytes) override {
        buf_.append(bytes);
        if (buf_.size() >= kReportBlockSize) write_out();
    }
    void close() override {
        write_out();
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) plat::runtime_error_errno(errno, kReportFileName);
    }

private:
    void write_out() {
        std::string pending;
        pending.swap(buf_);
        buf_.reserve(kReportBlockSize);
        plat::write_fully_or_stop(fd_, pending.data(), pending.size(), kReportFileName);
    }
    int fd_;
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
// byte found in its last 128 bytes. Returns -1 when that is not possible.
int open_for_append(int dirfd) {
    int fd = ::openat(dirfd, kReportFileName, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // A file we may write but not read still takes the report at its
        // end; re-creating it would throw earlier reports away.
        if (errno == EACCES) return ::openat(dirfd, kReportFileName, O_WRONLY | O_APPEND | O_CLOEXEC);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (S_ISREG(st.st_mode)) {
        off_t start = st.st_size > 128 ? st.st_size - 128 : 0;
        char tail[128];
        ssize_t n = ::pread(fd, tail, sizeof tail, start);
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (tail[i] == '\x1A') {
                if (::ftruncate(fd, start + i) != 0) {
                    ::close(fd);
                    return -1;
                }
                break;
            }
        }
    }
    if (::lseek(fd, 0, SEEK_END) < 0 && S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

void open_report(MapperState& st) {
    if (st.options.standard_output) {
        st.report_name = "Standard Output";
        // Closed at start and held by /dev/null since: the report would vanish.
        if (st.stdout_was_closed) plat::runtime_error(plat::kInvalidHandle, kStandardOutputName, EBADF);
        // A report on the screen's own terminal must read cleanly there:
        // the drawing stops, the last screen follows the report as text.
        if (st.tty && st.tty->shares_terminal_with(st.stdout_fd)) st.tty->hand_over(st.con);
        st.sink = std::make_unique<StdoutSink>(st.stdout_fd, st.con);
        return;
    }
    st.report_name = kReportFileName;
    int fd = open_for_append(st.report_dir_fd);
    if (fd < 0) {
        fd = ::openat(st.report_dir_fd, kReportFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) plat::runtime_error(plat::dos_error_for_create(errno), kReportFileName, errno);
    }
    st.sink = std::make_unique<FileSink>(fd);
}

void close_report(MapperState& st) {
    st.sink->close();
    st.sink.reset();
}

}  // namespace zorvi
