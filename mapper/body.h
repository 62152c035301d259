// The report body: one block per directory, three entries to a line.
#pragma once

#include <string>

namespace plat {
class Clock;
}

namespace zorvi {
class Progress;
class ReportSink;
struct EntryRecord;
struct Options;
struct ScanResult;

// An entry as its cell shows it: padded name, size or <dir>, date MM-DD-YY.
std::string entry_text(const EntryRecord& e);
// Every page of the disk map of the sorted `scan` into `sink`, laid out as
// `options` say and dated by `clock`; each entry's number is shown by
// `progress` as it is written.
void write_disk_map(const Options& options, const ScanResult& scan, ReportSink& sink, const plat::Clock& clock,
                    Progress& progress);

}  // namespace zorvi
