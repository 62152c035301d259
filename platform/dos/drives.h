// The drive table: which drive letter stands for which volume.
//
// DOSDRIVE_<letter>=<path> maps a letter to a host directory, or to a disk
// image (disk_image.h) when the path is a regular file or a block device. Without DOSDRIVE_C,
// drive C is the host's root directory. A letter without a usable mapping is
// a drive that does not exist; a mapping that cannot be used says why on
// standard error, once.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "volume/volume.h"

namespace plat {

class DriveTable {
public:
    DriveTable();
    // Reads DOSDRIVE_A .. DOSDRIVE_Z from `envp` (null-terminated), or from
    // the process environment when envp is null.
    static DriveTable from_environment(char** envp = nullptr);

    // Both take letters 'A' to 'Z' only; any other letter is refused (false)
    // and changes nothing.
    bool map(char letter, std::string path);
    // Puts an already open volume behind a letter (tests, tools).
    bool mount(char letter, std::unique_ptr<Volume> vol);

    // The volume of drive n (1 is A), opened on first use; null when the
    // drive does not exist. Problems are written to `err` once.
    Volume* volume(int drive);
    // Whether drive n has a mapping at all, usable or not.
    bool mapped(int drive) const { return drive >= 1 && drive <= 26 && slots_[static_cast<size_t>(drive - 1)].mapped; }
    // Also where the volumes write what they could not read.
    void set_error_stream(std::ostream* err);

private:
    static bool is_drive_letter(char letter) { return letter >= 'A' && letter <= 'Z'; }

    struct Slot {
        std::string path;
        bool mapped = false;
        bool tried = false;
        std::unique_ptr<Volume> vol;
    };
    std::array<Slot, 26> slots_;
    std::ostream* err_;
};

}  // namespace plat
