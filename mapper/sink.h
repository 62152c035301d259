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

void open_report(MapperState& st);
void write_report(MapperState& st, std::string_view s);
void write_report_line(MapperState& st, std::string_view s);
void close_report(MapperState& st);

// The file sink's block size: text leaves the program in blocks this big.
constexpr size_t kReportBlockSize = 64 * 1024;
}  // namespace zorvi
