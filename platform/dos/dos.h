// DOS services of one process: drives, directory search, disk space, clock,
// program parameters, own path and character output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "dos/drives.h"
#include "volume/volume.h"

namespace plat {

struct SEARCHREC {
    std::unique_ptr<Listing> FILL;   // search state
    std::string pattern;             // name pattern, upper case ("*.*")
    uint8_t mask = 0;
    uint8_t ATTR = 0;
    uint32_t TIME = 0;
    int64_t SIZE = 0;
    std::string NAME;
};

// The command tail split as DOS did: at every byte up to 0x20.
class Args {
public:
    Args() = default;
    Args(int argc, char** argv);
    explicit Args(std::string_view tail);
    int ARGCOUNT() const { return static_cast<int>(words_.size()); }
    std::string ARGWORD(int n) const;   // n from 1; empty when out of range
    const std::string& tail() const { return tail_; }

private:
    std::string tail_;
    std::vector<std::string> words_;
};

// The running program's own path; empty when it cannot be told.
std::string OWNPATH();

// Directory up to and including the last "\", "/" or ":"; name up to the
// next "."; extension the rest, dot included; each cut to its capacity
// (67, 8, 4).
void FSPLIT(std::string_view path, std::string& dir, std::string& name, std::string& ext);

class Dos {
public:
    Dos(DriveTable drives, Clock clock, Args args = {});

    int DIRRESULT = 0;
    // `pattern` is "D:\PATH\" followed by a name pattern with * and ?.
    // `detail` is a hint; see volume.h.
    void DIRFIRST(std::string_view pattern, uint8_t mask, SEARCHREC& rec,
                  Detail detail = Detail::full);
    void DIRNEXT(SEARCHREC& rec);

    int64_t DRIVESIZE(int drive);   // -1 for a drive that does not exist
    int64_t DRIVEFREE(int drive);

    DATETIME CURDATETIME() const { return clock_.now(); }

    const Args& args() const { return args_; }
    int ARGCOUNT() const { return args_.ARGCOUNT(); }
    std::string ARGWORD(int n) const { return args_.ARGWORD(n); }

    DriveTable& drives() { return drives_; }

private:
    DriveTable drives_;
    Clock clock_;
    Args args_;
};

}  // namespace plat
