#include "scan.h"

#include <new>
#include <ostream>

#include "notes.h"
#include "progress.h"
#include "state.h"
#include "text.h"
#include "core/halt.h"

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

void fill_name(EntryRecord& e, const std::string& name) {
    std::string padded = fit_to_width(name, 12);
    std::memcpy(e.padded_name, padded.data(), sizeof e.padded_name);
}
}  // namespace

void measure_drive(MapperState& st) {
    st.drive_number = static_cast<unsigned char>(st.drive_word[0]) - 64;
    st.drive_prefix = std::string(1, static_cast<char>(st.drive_number + 64)) + ":";
    st.total_bytes = st.dos.drive_size(st.drive_number);
    st.free_bytes = st.dos.drive_free(st.drive_number);
    if (!st.dos.drives().volume(st.drive_number)) {
        std::string note = missing_drive_note(st.drive_word, st.dos.drives().mapped(st.drive_number));
        if (!note.empty()) *st.errors << note << std::endl;
    }
    st.con.text_attr = 15;
    st.con.writeln();
}

void collect_directories(MapperState& st) {
    show_phase_label(st, "Extracting Subdirectories:  ");
    if (plat::Volume* vol = st.dos.drives().volume(st.drive_number)) vol->read_ahead();
    st.directory_count = 1;
    allocate([&] { st.directories.add(st.drive_prefix + "\\"); });
    plat::SearchRec rec;
    int64_t k = 0;
    do {
        k += 1;
        const std::string parent = st.directories[k];
        st.dos.find_first(parent + "*.*", plat::kAnyFile, rec, plat::Detail::names);
        while (st.dos.dir_result == 0) {
            if (rec.name[0] != '.' && (rec.attr & plat::kDirectory)) {
                st.directory_count += 1;
                allocate([&] { st.directories.add(parent + rec.name + "\\"); });
                show_count(st, st.directory_count);
            }
            st.dos.find_next(rec);
        }
    } while (k != st.directory_count);
}

void collect_entries(MapperState& st) {
    show_phase_label(st, "Extracting All The Files :  ");
    st.entry_count = 0;
    st.used_bytes = 0;
    plat::SearchRec rec;
    for (int64_t d = 1; d <= st.directory_count; ++d) {
        st.dos.find_first(st.directories[d] + "*.*", plat::kAnyFile, rec, plat::Detail::full);
        while (st.dos.dir_result == 0) {
            if (rec.attr & plat::kVolumeId) {
                st.volume_label = rec.name.substr(0, 12);
            } else if (rec.name[0] != '.') {
                st.entry_count += 1;
                EntryRecord e{};
                e.directory_slot = static_cast<uint32_t>(d);
                fill_name(e, rec.name);
                e.attributes = rec.attr;
                e.packed_time = rec.time;
                if (rec.attr & plat::kDirectory) {
                    e.size = 0;
                } else {
                    e.size = rec.size;
                    st.used_bytes += rec.size;
                }
                allocate([&] { st.entries.add(e); });
                show_count(st, st.entry_count);
            }
            st.dos.find_next(rec);
        }
    }
    if (st.volume_label.empty()) {
        st.volume_label = "[No Label]";
    } else if (size_t dot = st.volume_label.find('.'); dot != std::string::npos) {
        st.volume_label.erase(dot, 1);
    }
}

}  // namespace zorvi
