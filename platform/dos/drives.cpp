/*
 * Keeps one slot per drive letter and opens its volume lazily. Mapping only records a path; the
 * first request for the drive looks at what the path is, opens it as an image or a host directory,
 * and remembers the outcome, good or bad. Volumes receive the error stream when they are opened or
 * mounted, and again when it changes.
 */
#include "dos/drives.h"
#include "dos/disk_image.h"
#include "core/escaped_text.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

extern char** environ;

namespace plat {

DriveTable::DriveTable() : err_(&std::cerr) {}

DriveTable DriveTable::from_environment(char** envp) {
    DriveTable t;
    bool have_c = false;
    for (char** e = envp ? envp : environ; e && *e; ++e) {
        const char* s = *e;
        if (std::strncmp(s, "DOSDRIVE_", 9) != 0) continue;
        char letter = s[9];
        if (letter >= 'a' && letter <= 'z') continue;   // only upper-case names
        // A name that ends right after the underscore fails the letter test first, so s[10] is not
        // read past the terminator.
        if (!is_drive_letter(letter) || s[10] != '=') continue;
        t.map(letter, s + 11);
        if (letter == 'C') have_c = true;
    }
    if (!have_c) t.map('C', "/");
    return t;
}

bool DriveTable::map(char letter, std::string path) {
    if (!is_drive_letter(letter)) return false;
    Slot& s = slots_[static_cast<size_t>(letter - 'A')];
    s.path = std::move(path);
    s.mapped = true;
    // Makes the next volume call open the new path. The reset below destroys the old volume, so
    // pointers handed out earlier for this letter become invalid.
    s.tried = false;
    s.vol.reset();
    return true;
}

bool DriveTable::mount(char letter, std::unique_ptr<Volume> vol) {
    if (!is_drive_letter(letter)) return false;
    Slot& s = slots_[static_cast<size_t>(letter - 'A')];
    s.path.clear();
    s.mapped = true;
    // Keeps volume from trying to open the empty path; mounting null therefore gives a mapped
    // drive that does not exist.
    s.tried = true;
    s.vol = std::move(vol);
    if (s.vol) s.vol->set_error_stream(err_, letter);
    return true;
}

void DriveTable::set_error_stream(std::ostream* err) {
    err_ = err;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].vol) slots_[i].vol->set_error_stream(err_, static_cast<char>('A' + i));
}

Volume* DriveTable::volume(int drive) {
    if (drive < 1 || drive > 26) return nullptr;
    Slot& s = slots_[static_cast<size_t>(drive - 1)];
    if (!s.mapped) return nullptr;
    if (!s.tried) {
        // Set before opening, so a failure is neither retried nor reported again until map resets
        // the slot.
        s.tried = true;
        std::string why;
        struct stat st {};
        if (s.path.empty()) {
            why = "the path is empty";
        } else if (::stat(s.path.c_str(), &st) != 0) {
            why = std::string(std::strerror(errno));
        } else if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
            s.vol = open_disk_image(s.path, why);
        } else if (S_ISDIR(st.st_mode)) {
            s.vol = open_host_volume(s.path, why);
        } else {
            why = "neither a directory nor a disk image";
        }
        char letter = static_cast<char>('A' + drive - 1);
        if (s.vol) s.vol->set_error_stream(err_, letter);
        if (!s.vol && err_) {
            // The path and what an image said of itself (its own names) come
            // from outside: never raw on a terminal.
            *err_ << "DOSDRIVE_" << letter << "=" << escaped_for_message(s.path) << ": " << escaped_for_message(why)
                  << "; drive " << letter << ": does not exist" << std::endl;
        }
    }
    return s.vol.get();
}

}  // namespace plat
