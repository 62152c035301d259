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
        plat::runtime_error(plat::ERR_HEAP_OVERFLOW);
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
    st.TOTALBYTES = st.dos.DRIVESIZE(st.DRIVENUM);
    st.FREEBYTES = st.dos.DRIVEFREE(st.DRIVENUM);
    if (!st.dos.drives().volume(st.DRIVENUM)) {
        std::string note = missing_drive_note(st.DRIVESPEC, st.dos.drives().mapped(st.DRIVENUM));
        if (!note.empty()) *st.errors << note << std::endl;
    }
    st.con.TEXTATTR = 15;
    st.con.writeln();
}

void EXTRACTDIRS(MapperState& st) {
    PHASELABEL(st, "Extracting Subdirectories:  ");
    if (plat::Volume* vol = st.dos.drives().volume(st.DRIVENUM)) vol->read_ahead();
    st.DIRCOUNT = 1;
    allocate([&] { st.DIRLIST.add(st.DRIVEPREFIX + "\\"); });
    plat::SEARCHREC rec;
    int64_t k = 0;
    do {
        k += 1;
        const std::string parent = st.DIRLIST[k];
        st.dos.DIRFIRST(parent + "*.*", plat::ANYFILE, rec, plat::Detail::names);
        while (st.dos.DIRRESULT == 0) {
            if (rec.NAME[0] != '.' && (rec.ATTR & plat::DIRECTORY)) {
                st.DIRCOUNT += 1;
                allocate([&] { st.DIRLIST.add(parent + rec.NAME + "\\"); });
                SHOWCOUNT(st, st.DIRCOUNT);
            }
            st.dos.DIRNEXT(rec);
        }
    } while (k != st.DIRCOUNT);
}

void EXTRACTFILES(MapperState& st) {
    PHASELABEL(st, "Extracting All The Files :  ");
    st.FILECOUNT = 0;
    st.USEDBYTES = 0;
    plat::SEARCHREC rec;
    for (int64_t d = 1; d <= st.DIRCOUNT; ++d) {
        st.dos.DIRFIRST(st.DIRLIST[d] + "*.*", plat::ANYFILE, rec, plat::Detail::full);
        while (st.dos.DIRRESULT == 0) {
            if (rec.ATTR & plat::VOLUMEID) {
                st.VOLNAME = rec.NAME.substr(0, 12);
            } else if (rec.NAME[0] != '.') {
                st.FILECOUNT += 1;
                ENTRYREC e{};
                e.ENTDIR = static_cast<uint32_t>(d);
                fill_name(e, rec.NAME);
                e.ENTATTR = rec.ATTR;
                e.ENTTIME = rec.TIME;
                if (rec.ATTR & plat::DIRECTORY) {
                    e.ENTSIZE = 0;
                } else {
                    e.ENTSIZE = rec.SIZE;
                    st.USEDBYTES += rec.SIZE;
                }
                allocate([&] { st.FILELIST.add(e); });
                SHOWCOUNT(st, st.FILECOUNT);
            }
            st.dos.DIRNEXT(rec);
        }
    }
    if (st.VOLNAME.empty()) {
        st.VOLNAME = "[No Label]";
    } else if (size_t dot = st.VOLNAME.find('.'); dot != std::string::npos) {
        st.VOLNAME.erase(dot, 1);
    }
}

}  // namespace zorvi
