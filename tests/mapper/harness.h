// Runs the mapper in-process against a volume of the test's choosing and
// hands back the exit code, the report bytes and the screen.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline.h"
#include "driver.h"
#include "setup.h"
#include "console/console.h"
#include "core/args.h"
#include "core/clock.h"
#include "core/halt.h"
#include "core/unique_fd.h"
#include "dos/dos.h"
#include "volume/volume.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace zt {

// A volume whose directories and entries are exactly what the test says.
class MemVolume : public plat::Volume {
public:
    int64_t total = 0, free = 0;
    std::string label;   // as the search delivers it
    // dir ("\\" or "\\A\\B\\") -> entries in delivery order
    std::map<std::string, std::vector<plat::DirEntry>> dirs{{"\\", {}}};

    void add(const std::string& dir, const std::string& name, uint8_t attr, int64_t size, uint32_t stamp) {
        dirs[dir].push_back(plat::DirEntry{name, attr, stamp, size});
        if (attr & plat::kDirectory) dirs[dir + name + "\\"];
    }

    int64_t total_bytes() override { return total; }
    int64_t free_bytes() override { return free; }
    std::unique_ptr<plat::Listing> list(std::string_view dir, plat::Detail) override {
        auto it = dirs.find(std::string(dir));
        if (it == dirs.end()) return nullptr;
        std::vector<plat::DirEntry> out;
        if (dir == "\\") {
            if (!label.empty()) out.push_back({label, plat::kVolumeId, 0, 0});
        } else {
            out.push_back({".", plat::kDirectory, 0, 0});
            out.push_back({"..", plat::kDirectory, 0, 0});
        }
        out.insert(out.end(), it->second.begin(), it->second.end());
        struct L : plat::Listing {
            std::vector<plat::DirEntry> v;
            size_t i = 0;
            bool next(plat::DirEntry& e) override {
                if (i >= v.size()) return false;
                e = v[i++];
                return true;
            }
        };
        auto l = std::make_unique<L>();
        l->v = std::move(out);
        return l;
    }
};

inline uint32_t stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return plat::pack_stamp(plat::DateTime{uint16_t(y), uint16_t(mo), uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s)});
}

struct Run {
    int code = -1;
    std::string report;   // ZORVI.SPF, or standard output with /S
    std::string stdout_bytes;
    plat::Console con;
};

// One mapper run. `setup` may mount volumes or map drives on `drives`.
struct Harness {
    TempDir scratch;
    std::filesystem::path dir = scratch.path();   // current directory of the run
    plat::DriveTable drives;
    time_t now = 585756309;   // 1988-07-24 14:05:09 UTC

    Harness() { drives.set_error_stream(&errors); }
    std::ostringstream errors;
    // Called after each block of the report file is written (see ReportPlace).
    std::function<void(uint64_t)> after_block;
    // Shown the run's screen as it changes, when set.
    plat::Display* display = nullptr;

    std::unique_ptr<Run> run(const std::string& tail) {
        auto r = std::make_unique<Run>();
        zorvi::stop_on_break(r->con);
        if (display) r->con.attach(display);
        plat::Dos dos(std::move(drives), plat::Clock::fixed(now));
        zorvi::MapperSetup setup(r->con, dos, plat::Args(tail));
        setup.errors = &errors;
        plat::UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string out = (std::filesystem::temp_directory_path() / "zorvi-stdout-XXXXXX").string();
        plat::UniqueFd outfd(::mkostemp(out.data(), O_CLOEXEC));
        setup.report_place.report_dir_fd = dirfd.get();
        setup.report_place.stdout_fd = outfd.get();
        setup.report_place.after_block = after_block;
        r->code = zorvi::run_mapper_to_exit_code(setup);
        dirfd.reset();
        outfd.reset();
        r->stdout_bytes = read_file(out);
        ::unlink(out.c_str());
        std::filesystem::path spf = dir / "ZORVI.SPF";
        std::error_code ec;
        std::ostringstream ignored;
        if (zorvi::parse_command_line(plat::Args(tail), ignored).standard_output) r->report = r->stdout_bytes;
        // A report the test made write-only stays unread.
        else if (std::filesystem::is_regular_file(spf, ec) && ::access(spf.c_str(), R_OK) == 0)
            r->report = read_file(spf);
        drives = std::move(dos.drives());
        return r;
    }
};

inline std::vector<std::string> lines_of(const std::string& report) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < report.size()) {
        size_t e = report.find("\r\n", pos);
        if (e == std::string::npos) { out.push_back(report.substr(pos)); break; }
        out.push_back(report.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

inline std::string golden(const std::string& name) {
    return read_file(std::filesystem::path(ZT_SOURCE_DIR) / "tests/mapper/golden" / name);
}

// Compares with a golden file; on a difference the actual bytes are left in
// the build directory as actual-<name> for a look.
inline void expect_golden(const std::string& got, const std::string& name) {
    std::string want = golden(name);
    if (got != want) write_file(std::filesystem::path(ZT_BINARY_DIR) / ("actual-" + name), got);
    EXPECT_EQ(got, want) << "actual output written to build/actual-" << name;
}

// A report without its statistics line: the host's free space changes
// between runs.
inline std::string without_free_space(const std::string& report) {
    std::vector<std::string> lines = lines_of(report);
    if (lines.size() > 3) lines.erase(lines.begin() + 3);
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Report lines first .. first + count - 1 (from 0), each with its CR LF.
inline std::string lines_between(const std::string& report, size_t first, size_t count) {
    std::vector<std::string> l = lines_of(report);
    std::string out;
    for (size_t i = first; i < first + count && i < l.size(); ++i) out += l[i] + "\r\n";
    return out;
}

}  // namespace zt

namespace zt {
// The screen as 25 rows of 80 code page 437 bytes, then 25 rows of one hex
// digit per cell for its attribute (background, if any, shown as a second
// block after a bar).
inline std::string screen_dump(const plat::Console& con) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int y = 1; y <= 25; ++y) out += con.row_text(y) + "\n";
    for (int y = 1; y <= 25; ++y) {
        std::string fg, bg;
        bool any_bg = false;
        for (int x = 1; x <= 80; ++x) {
            uint8_t a = con.attr_at(x, y);
            fg += hex[a & 15];
            bg += hex[a >> 4];
            any_bg |= (a >> 4) != 0;
        }
        out += fg + (any_bg ? "|" + bg : "") + "\n";
    }
    out += "cursor " + std::to_string(con.where_x()) + "," + std::to_string(con.where_y()) + " attr " +
           std::to_string(con.text_attr) + "\n";
    return out;
}
}  // namespace zt
