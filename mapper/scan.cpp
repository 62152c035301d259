/*
 * Fills a ScanResult in two walks once the drive has been measured. The first walk reads names
 * alone and grows the directory table; the second goes through that table in its current order and
 * reads full details. Since an entry records its directory's slot number, the directories must be
 * in their final order before the second walk starts.
 */
#include "scan.h"

#include <cstring>
#include <new>
#include <ostream>

#include "notes.h"
#include "progress.h"
#include "screens.h"
#include "text.h"
#include "console/console.h"
#include "core/halt.h"
#include "dos/dos.h"

namespace zorvi {
namespace {
// Heap exhaustion while a table grows ends the run as a heap overflow.
template <typename F>
void allocate(F&& add) {
    try {
        add();
    } catch (const std::bad_alloc&) {
        plat::runtime_error(plat::kHeapOverflow);
    }
}

// No terminating null is stored, and the padded string must hold at least 12 characters for the
// copy.
void fill_name(EntryRecord& e, const std::string& name) {
    std::string padded = fit_to_width(name, 12);
    std::memcpy(e.padded_name, padded.data(), sizeof e.padded_name);
}
}  // namespace

DriveFigures measure_drive(plat::Dos& dos, std::string_view drive_word, std::ostream& errors, plat::Console& con) {
    DriveFigures drive;
    // 'C' is 67, which gives 3; adding 64 gives the letter back for the prefix. The word must not
    // be empty and must start with a capital.
    drive.number = static_cast<unsigned char>(drive_word[0]) - 64;
    drive.prefix = std::string(1, static_cast<char>(drive.number + 64)) + ":";
    drive.total_bytes = dos.drive_size(drive.number);
    drive.free_bytes = dos.drive_free(drive.number);
    drive.exists = dos.drives().volume(drive.number) != nullptr;
    if (!drive.exists) {
        std::string note = missing_drive_note(drive_word, dos.drives().mapped(drive.number));
        if (!note.empty()) errors << note << std::endl;
    }
    con.text_attr = kProgressColour;
    con.writeln();
    return drive;
}

DirTable collect_directories(plat::Dos& dos, const DriveFigures& drive, Progress& progress) {
    progress.show_label("Extracting Subdirectories:  ");
    if (plat::Volume* vol = dos.drives().volume(drive.number)) vol->read_ahead();
    DirTable directories;
    allocate([&] { directories.add(drive.prefix + "\\"); });
    plat::SearchRec rec;
    int64_t k = 0;
    // The table is its own queue: k chases a count that grows as children are appended. With only
    // DOS and TMP in the root, k = 1 raises the count to 3, and the loop ends after k = 3.
    do {
        k += 1;
        const std::string parent(directories[k]);
        for (auto found = dos.find_first(parent, plat::kAnyFile, rec, plat::Detail::names);
             found == plat::SearchResult::found; found = dos.find_next(rec)) {
            // The dot test drops "." and "..", which would keep the queue growing, and with them
            // any other name that starts with a dot.
            if (rec.name[0] != '.' && (rec.attr & plat::kDirectory)) {
                allocate([&] { directories.add(parent + rec.name + "\\"); });
                progress.show_count(directories.count());
            }
        }
    } while (k != directories.count());
    return directories;
}

void collect_entries(plat::Dos& dos, ScanResult& scan, Progress& progress) {
    progress.show_label("Extracting All The Files :  ");
    scan.used_bytes = 0;
    scan.volume_label.clear();
    plat::SearchRec rec;
    for (int64_t d = 1; d <= scan.directories.count(); ++d) {
        for (auto found = dos.find_first(scan.directories[d], plat::kAnyFile, rec, plat::Detail::full);
             found == plat::SearchResult::found; found = dos.find_next(rec)) {
            if (rec.attr & plat::kVolumeId) {
                scan.volume_label = rec.name.substr(0, 12);
            } else if (rec.name[0] != '.') {
                EntryRecord e{};
                e.directory_slot = static_cast<uint32_t>(d);
                fill_name(e, rec.name);
                e.packed_time = rec.time;
                if (rec.attr & plat::kDirectory) {
                    e.set_size(0, true);
                } else {
                    e.set_size(rec.size, false);
                    scan.used_bytes += rec.size;
                }
                allocate([&] { scan.entries.add(e); });
                progress.show_count(scan.entries.count());
            }
        }
    }
    if (scan.volume_label.empty()) {
        scan.volume_label = "[No Label]";
    } else if (size_t dot = scan.volume_label.find('.'); dot != std::string::npos) {
        // A label read as a file name loses its dot: "BACKUPDI.SK1" becomes "BACKUPDISK1".
        scan.volume_label.erase(dot, 1);
    }
}

}  // namespace zorvi
