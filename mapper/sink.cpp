#include "sink.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/screen_text.h"
#include "core/cp437.h"
#include "core/ctrl_break.h"
#include "core/exclusive_append.h"
#include "core/fileio.h"
#include "core/halt.h"
#include "terminal/tty_display.h"

namespace zorvi {
namespace {
const char kReportFileName[] = "ZORVI.SPF";
const char kStandardOutputName[] = "standard output";

class FileSink : public ReportSink {
public:
    FileSink(std::unique_ptr<plat::ExclusiveAppend> file, std::function<void(uint64_t)> after_block)
        : file_(std::move(file)), after_block_(std::move(after_block)) {
        buf_.reserve(kReportBlockSize);
    }
    void put(std::string_view bytes) override {
        buf_.append(bytes);
        if (buf_.size() >= kReportBlockSize) write_out();
    }
    void close() override {
        write_out();
        file_->keep();
        if (int err = file_->close(); err != 0 && err != EINTR) plat::runtime_error_errno(err, kReportFileName);
    }

private:
    // A failed write leaves no half report for the next run to follow:
    // the file is put back before the run ends.
    void write_out() {
        std::string pending;
        pending.swap(buf_);
        buf_.reserve(kReportBlockSize);
        if (int err = plat::write_fully(file_->fd(), pending.data(), pending.size())) {
            file_->put_back();
            plat::runtime_error_errno(err, kReportFileName);
        }
        written_ += pending.size();
        if (after_block_) after_block_(written_);
    }
    std::unique_ptr<plat::ExclusiveAppend> file_;   // ends before the report is whole: put back
    std::function<void(uint64_t)> after_block_;
    uint64_t written_ = 0;
    std::string buf_;
};

// What was handed over reaches standard output before any halt message: the
// buffer is flushed by a halt hook. A failed write ends the run as one on
// the report file does, except for a reader that went away.
class StdoutSink : public ReportSink {
public:
    // `glyphs`: a terminal in a UTF-8 locale, shown each byte's character.
    StdoutSink(int fd, plat::Console& con, bool glyphs) : fd_(fd), con_(con), glyphs_(glyphs) {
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
        if (glyphs_) {
            for (char c : bytes) {
                // The line and page ends stay what they are.
                if (c == '\r' || c == '\n' || c == '\f') buf_ += c;
                else plat::append_cp437_utf8(buf_, static_cast<uint8_t>(c));
            }
        } else {
            buf_.append(bytes);
        }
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
    bool glyphs_;
    int hook_;
    std::string buf_;
};

// While another run holds the report file, the screen says so beside the
// report phase's count; Ctrl-Break still ends the wait.
class WaitNote {
public:
    explicit WaitNote(plat::Console& con) : con_(con), x_(con.where_x()), y_(con.where_y()) {}
    void waiting() {
        con_.poll_break();
        if (shown_) return;
        shown_ = true;
        show(kText);
        // Nothing changes on the screen while the run waits: show it as it is.
        if (plat::Display* display = con_.display()) display->flush(con_);
    }
    // The wait is over: the note goes.
    void clear() {
        if (shown_) show(std::string(sizeof kText - 1, ' '));
        shown_ = false;
    }

private:
    static constexpr char kText[] = "(waiting: another run writes ZORVI.SPF)";
    static constexpr int kColumn = 40;
    void show(std::string_view text) {
        con_.go_to(kColumn, y_);
        con_.write(text);
        con_.go_to(x_, y_);
    }
    plat::Console& con_;
    int x_, y_;
    bool shown_ = false;
};
}  // namespace

OpenedReport open_report(bool standard_output, const ReportPlace& place, plat::Console& con) {
    if (standard_output) {
        // Closed at start and held by /dev/null since: the report would vanish.
        if (place.stdout_was_closed) plat::runtime_error(plat::kInvalidHandle, kStandardOutputName, EBADF);
        // A report on the screen's own terminal must read cleanly there:
        // the drawing stops, the last screen follows the report as text.
        if (place.tty && place.tty->shares_terminal_with(place.stdout_fd)) place.tty->hand_over(con);
        const bool glyphs = ::isatty(place.stdout_fd) && plat::locale_is_utf8();
        return {std::make_unique<StdoutSink>(place.stdout_fd, con, glyphs), "Standard Output"};
    }
    auto file = std::make_unique<plat::ExclusiveAppend>();
    WaitNote note(con);
    const plat::ExclusiveAppend::Failure failed =
        file->open(place.report_dir_fd, kReportFileName, [&] { note.waiting(); });
    note.clear();
    if (failed.err != 0) {
        const int code = failed.creating ? plat::dos_error_for_create(failed.err) : plat::dos_error_from_errno(failed.err);
        plat::runtime_error(code, kReportFileName, failed.err);
    }
    return {std::make_unique<FileSink>(std::move(file), place.after_block), kReportFileName};
}

}  // namespace zorvi
