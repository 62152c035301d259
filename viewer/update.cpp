#include "viewer/update.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/fileio.h"
#include "platform/halt.h"
#include "viewer/screen.h"
#include "viewer/text.h"

namespace tavrin {
namespace {

constexpr const char* CORRUPTED = "File corrupted: Re-load from distribution disk!";
constexpr const char* WRITEERROR =
    "\xAF\xAF\xCD\xCD\xAF Write Error: Re-load from distribution disk! \xAE";
constexpr const char* UPDATING = "\xAF\xAF\xCD\xCD\xAF Updating Configuration \xAE\xCD\xCD\xAE\xAE";
constexpr int64_t NOOFFSETSTART = 7440;

std::vector<uint8_t> read_whole(int fd) {
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) plat::runtime_error_errno(errno);
        if (n == 0) return data;
        data.insert(data.end(), buf, buf + n);
    }
}

// Bytes that a read of up to `want` bytes at `pos` gets; a position outside
// the file gets none.
size_t readable(const std::vector<uint8_t>& file, int64_t pos, size_t want) {
    if (pos < 0 || pos >= static_cast<int64_t>(file.size())) return 0;
    return std::min(want, file.size() - static_cast<size_t>(pos));
}

[[noreturn]] void fail(VIEWER& S, const char* note) {
    S.EXITNOTE = note;
    plat::halt(7);
}

// The new program file: the whole old one with the block replaced, written
// beside it and renamed over it, so that the program file is at any moment
// either wholly old or wholly new. False when the copy cannot be completed.
bool replace_file(const std::string& path, mode_t mode, const std::vector<uint8_t>& bytes) {
    std::string tmpl = path + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) plat::runtime_error_errno(errno);
    bool ok = ::fchmod(fd, mode & 07777) == 0 && plat::write_fully(fd, bytes.data(), bytes.size()) == 0 &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // Make the rename itself durable; a directory that cannot be synced
    // still holds the new file.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace

void UPDATECONFIG(VIEWER& S) {
    DISPLAYSTATUS(S, CENTER(UPDATING, 79));
    const std::string& EXEPATH = S.OWNPATH;
    int fd = ::open(EXEPATH.c_str(), O_RDONLY);
    if (fd < 0) plat::runtime_error_errno(errno);
    // The file is replaced rather than written, so its own write permission
    // is checked here: a read-only program file stays as it is.
    if (::faccessat(AT_FDCWD, EXEPATH.c_str(), W_OK, AT_EACCESS) != 0)
        plat::runtime_error_errno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) plat::runtime_error_errno(errno);
    std::vector<uint8_t> file = read_whole(fd);

    TABREC CONFIGREC;
    int64_t CURRENTPOS = S.CONFIGOFFSET != 0 ? int64_t(S.CONFIGOFFSET) : NOOFFSETSTART;
    size_t NUMREAD;
    for (;;) {
        ++CURRENTPOS;
        NUMREAD = readable(file, CURRENTPOS, 2);
        if (NUMREAD == 2 && (file[size_t(CURRENTPOS)] != S.TAGLEN[0] ||
                             file[size_t(CURRENTPOS) + 1] != S.TAGLEN[1]))
            continue;
        NUMREAD = readable(file, CURRENTPOS, TABRECLEN);
        if (NUMREAD > 0) std::memcpy(&CONFIGREC, file.data() + CURRENTPOS, NUMREAD);
        if (NUMREAD == TABRECLEN && !CONFIGREC.KEYIDREC.same(S.KEYID)) continue;
        break;
    }
    if (NUMREAD < TABRECLEN) {
        ::close(fd);
        S.CON.writeln(CORRUPTED);
        fail(S, CORRUPTED);
    }

    for (int k = 0; k < TXTLINES; ++k) {
        const ShortStr<TXTWIDTH>& from = S.TXTEQU[k];
        ShortStr<TXTWIDTH>& to = CONFIGREC.TXTSTRREC[k];
        to.LEN = from.LEN;
        std::memcpy(to.CH, from.CH, size_t(from.size()));
    }
    CONFIGREC.OFFCNFG = static_cast<int32_t>(CURRENTPOS - 1);
    CONFIGREC.MAXENTREC = S.MAXENT;
    std::memcpy(file.data() + CURRENTPOS, &CONFIGREC, TABRECLEN);

    if (!replace_file(EXEPATH, st.st_mode, file)) {
        ::close(fd);
        DISPLAYERROR(S, WRITEERROR);
        fail(S, WRITEERROR);
    }
    if (::close(fd) != 0) plat::runtime_error_errno(errno);
}

}  // namespace tavrin
