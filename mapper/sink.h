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

void OPENREP(MapperState& st);
void PUTREP(MapperState& st, std::string_view s);
void PUTREPLN(MapperState& st, std::string_view s);
void CLOSEREP(MapperState& st);

// The file sink's block size: text leaves the program in blocks this big.
constexpr size_t REPBLOCK = 64 * 1024;
}  // namespace zorvi
