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

struct SearchRec {
    std::unique_ptr<Listing> listing;   // search state
    std::string pattern;             // name pattern, upper case ("*.*")
    uint8_t mask = 0;
    uint8_t attr = 0;
    uint32_t time = 0;
    int64_t size = 0;
    std::string name;
};

// The command tail split as DOS did: at every byte up to 0x20.
class Args {
public:
    Args() = default;
    Args(int argc, char** argv);
    explicit Args(std::string_view tail);
    int arg_count() const { return static_cast<int>(words_.size()); }
    std::string arg_word(int n) const;   // n from 1; empty when out of range
    const std::string& tail() const { return tail_; }

private:
    std::string tail_;
    std::vector<std::string> words_;
};

// The running program's own path; empty when it cannot be told.
std::string own_path();

// Directory up to and including the last "\", "/" or ":"; name up to the
// next "."; extension the rest, dot included; each cut to its capacity
// (67, 8, 4).
void split_path(std::string_view path, std::string& dir, std::string& name, std::string& ext);

class Dos {
public:
    Dos(DriveTable drives, Clock clock, Args args = {});

    int dir_result = 0;
    // `pattern` is "D:\PATH\" followed by a name pattern with * and ?.
    // `detail` is a hint; see volume.h.
    void find_first(std::string_view pattern, uint8_t mask, SearchRec& rec,
                  Detail detail = Detail::full);
    void find_next(SearchRec& rec);

    int64_t drive_size(int drive);   // -1 for a drive that does not exist
    int64_t drive_free(int drive);

    DateTime now() const { return clock_.now(); }

    const Args& args() const { return args_; }
    int arg_count() const { return args_.arg_count(); }
    std::string arg_word(int n) const { return args_.arg_word(n); }

    DriveTable& drives() { return drives_; }

private:
    DriveTable drives_;
    Clock clock_;
    Args args_;
};

}  // namespace plat
