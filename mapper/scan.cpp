#include "mapper/scan.h"

#include <new>
#include <ostream>

#include "mapper/notes.h"
#include "mapper/progress.h"
#include "mapper/state.h"
#include "mapper/text.h"
#include "platform/halt.h"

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

void fill_name(ENTRYREC& e, const std::string& name) {
    std::string padded = PADRT(name, 12);
    std::memcpy(e.ENTNAME, padded.data(), sizeof e.ENTNAME);
}
}  // namespace

void MEASUREDISK(MapperState& st) {
    st.DRIVENUM = static_cast<unsigned char>(st.DRIVESPEC[0]) - 64;
    st.DRIVEPREFIX = std::string(1, static_cast<char>(st.DRIVENUM + 64)) + ":";
    st.TOTALBYTES = st.dos.drive_size(st.DRIVENUM);
    st.FREEBYTES = st.dos.drive_free(st.DRIVENUM);
    if (!st.dos.drives().volume(st.DRIVENUM)) {
        std::string note = missing_drive_note(st.DRIVESPEC, st.dos.drives().mapped(st.DRIVENUM));
        if (!note.empty()) *st.errors << note << std::endl;
    }
    st.con.text_attr = 15;
    st.con.writeln();
}

void EXTRACTDIRS(MapperState& st) {
    PHASELABEL(st, "Extracting Subdirectories:  ");
    if (plat::Volume* vol = st.dos.drives().volume(st.DRIVENUM)) vol->read_ahead();
    st.DIRCOUNT = 1;
    allocate([&] { st.DIRLIST.add(st.DRIVEPREFIX + "\\"); });
    plat::SearchRec rec;
    int64_t k = 0;
    do {
        k += 1;
        const std::string parent = st.DIRLIST[k];
        st.dos.find_first(parent + "*.*", plat::kAnyFile, rec, plat::Detail::names);
        while (st.dos.dir_result == 0) {
            if (rec.name[0] != '.' && (rec.attr & plat::kDirectory)) {
                st.DIRCOUNT += 1;
                allocate([&] { st.DIRLIST.add(parent + rec.name + "\\"); });
                SHOWCOUNT(st, st.DIRCOUNT);
            }
            st.dos.find_next(rec);
        }
    } while (k != st.DIRCOUNT);
}

void EXTRACTFILES(MapperState& st) {
    PHASELABEL(st, "Extracting All The Files :  ");
    st.FILECOUNT = 0;
    st.USEDBYTES = 0;
    plat::SearchRec rec;
    for (int64_t d = 1; d <= st.DIRCOUNT; ++d) {
        st.dos.find_first(st.DIRLIST[d] + "*.*", plat::kAnyFile, rec, plat::Detail::full);
        while (st.dos.dir_result == 0) {
            if (rec.attr & plat::kVolumeId) {
                st.VOLNAME = rec.name.substr(0, 12);
            } else if (rec.name[0] != '.') {
                st.FILECOUNT += 1;
                ENTRYREC e{};
                e.ENTDIR = static_cast<uint32_t>(d);
                fill_name(e, rec.name);
                e.ENTATTR = rec.attr;
                e.ENTTIME = rec.time;
                if (rec.attr & plat::kDirectory) {
                    e.ENTSIZE = 0;
                } else {
                    e.ENTSIZE = rec.size;
                    st.USEDBYTES += rec.size;
                }
                allocate([&] { st.FILELIST.add(e); });
                SHOWCOUNT(st, st.FILECOUNT);
            }
            st.dos.find_next(rec);
        }
    }
    if (st.VOLNAME.empty()) {
        st.VOLNAME = "[No Label]";
    } else if (size_t dot = st.VOLNAME.find('.'); dot != std::string::npos) {
        st.VOLNAME.erase(dot, 1);
    }
}

}  // namespace zorvi
