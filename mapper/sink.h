// Where the report goes: appended to ZORVI.SPF, or standard output with /S.
#pragma once

#include <string>
#include <string_view>

namespace zorvi {
struct MapperState;

class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void put(std::string_view bytes) = 0;
    virtual void close() = 0;
};

// Opens st.sink where the options send the report and names it in
// st.report_name; a report file gets this run's report at its end.
void open_report(MapperState& st);
// Writes out what is held and lets the sink go.
void close_report(MapperState& st);

// The file sink's block size: text leaves the program in blocks this big.
constexpr size_t kReportBlockSize = 64 * 1024;
}  // namespace zorvi
