// Walks every directory of a drive through the DOS directory search, the way
// the disk mapper does, and prints what it found. For timing the volume
// readers: `DOSDRIVE_A=disk.img fat_walk A` (add -v to print every entry).
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "dos/dos.h"

int main(int argc, char** argv) {
    if (argc < 2 || !argv[1][0]) {
        std::fprintf(stderr, "usage: fat_walk DRIVE [-v]\n");
        return 2;
    }
    const bool verbose = argc > 2 && std::strcmp(argv[2], "-v") == 0;
    const char letter = static_cast<char>(argv[1][0] & ~0x20);
    std::string why;
    plat::Dos dos(plat::DriveTable::from_environment(), plat::Clock::from_environment(why));
    const int drive = letter - 'A' + 1;
    if (dos.drive_size(drive) < 0) return 1;

    long dirs = 0, entries = 0;
    long long bytes = 0;
    std::deque<std::string> todo{std::string(1, letter) + ":\\"};
    plat::SearchRec rec;
    while (!todo.empty()) {
        const std::string dir = todo.front();
        todo.pop_front();
        ++dirs;
        for (auto found = dos.find_first(dir, plat::kAnyFile, rec); found == plat::SearchResult::found;
             found = dos.find_next(rec)) {
            if (verbose)
                std::printf("%s%s\t%02X\t%08X\t%lld\n", dir.c_str(), rec.name.c_str(), rec.attr,
                            static_cast<unsigned>(rec.time), static_cast<long long>(rec.size));
            if (rec.attr & plat::kVolumeId || rec.name[0] == '.') continue;
            ++entries;
            if (rec.attr & plat::kDirectory) todo.push_back(dir + rec.name + "\\");
            else bytes += rec.size;
        }
    }
    std::printf("%ld directories, %ld entries, %lld bytes used, %lld total, %lld free\n", dirs, entries,
                bytes, static_cast<long long>(dos.drive_size(drive)), static_cast<long long>(dos.drive_free(drive)));
    return 0;
}
