// Where the report goes: appended to ZORVI.SPF, or standard output with /S.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plat {
class Console;
class TtyDisplay;
}  // namespace plat

namespace zorvi {

class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void put(std::string_view bytes) = 0;
    // Writes out what is held; a failure ends the run as a run-time error.
    virtual void close() = 0;
};

// Where a run may put its report, as the program found its surroundings.
struct ReportPlace {
    int report_dir_fd = AT_FDCWD;           // the directory of ZORVI.SPF
    int stdout_fd = STDOUT_FILENO;          // where /S sends the report
    bool stdout_was_closed = false;         // closed at start, now /dev/null
    plat::TtyDisplay* tty = nullptr;        // the screen's terminal, when the program draws on one
    // For tests only: called after each block has gone into the report
    // file, with the bytes written so far, so that a test can stop or
    // signal a run whose file has grown. Never set by the program.
    std::function<void(uint64_t written)> after_block;
};

struct OpenedReport {
    std::unique_ptr<ReportSink> sink;
    std::string name;   // for the completion line
};

// The sink `standard_output` (/S) asks for. A report file gets this run's
// report whole at its end: other runs wait while it is written (the screen
// says so beside the phase's count), and a run that does not finish its
// report, by an error, Ctrl-Break or a signal, puts the file back as it
// was. `con` is the screen a report on its own terminal takes over from;
// there, in a UTF-8 locale, the report shows each code page 437 byte as its
// character.
OpenedReport open_report(bool standard_output, const ReportPlace& place, plat::Console& con);

// The file sink's block size: text leaves the program in blocks this big.
constexpr size_t kReportBlockSize = 64 * 1024;

}  // namespace zorvi
