// Disk images in containers: the same FAT volume in every container maps to
// the same report as the raw image; ISO 9660 images show their plain names;
// damaged containers are refused with a reason; nothing is ever written.
// Fixtures are made here from a raw floppy and a raw MBR disk with the
// tools of the containers' own projects (dsktrans, qemu-img, genisoimage,
// gzip).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "dos/disk_image.h"
#include "fuzz/walk_volume.h"
#include "platform/volume/stored_records.h"
#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "volume/fat/mbr.h"
#include "volume/image/gzip_member.h"
#include "volume/image/image_source.h"
#include "volume/image/qcow_header.h"
#include "volume/image/vdi_header.h"
#include "volume/image/vhd_footer.h"
#include "volume/iso/iso9660.h"
#include "volume/volume.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Single quotes make the shell take a path as one word, spaces included, as in 'Drivers/Sound
// Blaster'. The argument must not contain a single quote itself, since nothing is escaped here.
std::string q(const std::string& s) { return "'" + s + "'"; }

// Searches PATH as the shell would, then the two system directories that sh() also adds, so a tool
// found here is one that the recipes can run. Returns the full path, or an empty string if no
// directory has an executable of that name. With PATH unset the list begins with an empty element,
// which the loop skips.
std::string find_program(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    std::stringstream ss(dirs);
    for (std::string d; std::getline(ss, d, ':');)
        if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    return {};
}

// Joins the names of the tools that find_program() cannot find with ", ", so the skip message can
// print the result as it is. An empty result means that every tool in the list is there.
std::string missing_tools() {
    std::string missing;
    for (const char* t : {"mkfs.fat", "mcopy", "mmd", "mattrib", "dsktrans", "qemu-img", "genisoimage", "isoinfo",
                          "gzip"})
        if (find_program(t).empty()) missing += std::string(missing.empty() ? "" : ", ") + t;
    return missing;
}

// This has to be a macro: GTEST_SKIP() returns from the function it stands in, which must be the
// test itself. The static string makes the search run once for each test that uses it. It belongs
// before the first Fixtures::get(), whose constructor already runs these tools.
#define REQUIRE_TOOLS()                                                                              \
    do {                                                                                             \
        static const std::string missing = missing_tools();                                          \
        if (!missing.empty())                                                                        \
            GTEST_SKIP() << "needs dosfstools, mtools, libdsk-utils, qemu-utils, genisoimage and "   \
                            "gzip: missing " << missing;                                             \
    } while (0)

// Runs a shell command with the system directories on PATH, where the
// image tools live.
zt::CommandResult sh(const std::string& cmd) {
    // The assignments end in a semicolon and so hold for the whole of `cmd`, for each part of an
    // && chain too, not just for its first program. MTOOLS_SKIP_CHECK is a new variable and
    // reaches the mtools programs only once it is exported.
    return zt::run_command("PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; export MTOOLS_SKIP_CHECK; " + cmd);
}

// Runs a fixture-making command; a failure fails the test that needed it.
void make(const std::string& cmd) {
    const zt::CommandResult r = sh(cmd);
    // The ASSERT macros need a function that returns void, and they leave only that function: the
    // running test is marked as failed, but the caller of make() goes on with its next statement.
    ASSERT_EQ(r.code, 0) << cmd << "\n" << r.out << r.err;
}

// Overwrites bytes in place in a file that must already exist. Opening for both input and output
// is what keeps the old content; output alone would empty the file first. The size changes only if
// the bytes run past the end.
void poke(const std::string& path, uint64_t off, const Bytes& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(off));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The characters alone, without a closing NUL, so that poke() replaces exactly as many bytes as
// the text has letters.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- the fixtures --------------------------------------------------------------

// A 1.44 MB floppy and an 8 MB hard disk with one FAT16 partition from
// sector 63, each with a label, nested and hidden directories and files
// with fixed dates; and a CD-ROM tree with long mixed-case names, mastered
// with Rock Ridge and Joliet names beside the plain ones.
class Fixtures {
public:
    // Built on the first call and then shared by the tests of the process, so the raw images are
    // made once. Tests that change an image must therefore work on a copy or on a container under
    // a name of their own.
    static Fixtures& get() {
        static Fixtures f;
        return f;
    }
    const zt::TempDir& dir() const { return dir_; }
    std::string floppy() const { return (dir_ / "floppy.img").string(); }
    std::string disk() const { return (dir_ / "disk.img").string(); }
    std::string cd() const { return (dir_ / "cd.iso").string(); }

    // A container made from one of the raw images by `recipe` ("{in}" and
    // "{out}" stand for the paths), made once.
    std::string container(const std::string& raw, const std::string& name, const std::string& recipe) {
        const std::string out = (dir_ / name).string();
        // The file name alone decides whether the container is made: a second call with the same
        // name returns the existing file, whatever `raw` and `recipe` say. Each name must
        // therefore belong to one recipe. The tests that damage files put "damaged-" in front of
        // the name to keep the intact ones whole.
        if (!fs::exists(out)) {
            std::string cmd = recipe;
            // Replaces every occurrence, as a recipe may name {out} several times. The paths go in
            // quoted, and a suffix after the placeholder still works: {out}.imd becomes
            // '/dir/floppy.imd.gz'.imd, which the shell joins into one word. The search starts
            // from the front again each time, so a path must not contain a placeholder itself.
            for (auto [key, val] : {std::pair<std::string, std::string>{"{in}", q(raw)}, {"{out}", q(out)}})
                for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), val);
            make(cmd);
        }
        return out;
    }

private:
    Fixtures() {
        const std::string d = dir_.path().string();
        const std::string files = d + "/files";
        // The doubled backslashes leave \r\n for the shell's printf, which writes a real CR LF, so
        // README.TXT has 14 bytes. The seconds are even (08 and 58) because FAT keeps times in
        // steps of two seconds; an odd second would not survive the copy into the image.
        make("mkdir -p " + q(files) + " && cd " + q(files) +
             " && printf 'hello, world\\r\\n' > README.TXT && head -c 3000 /etc/services > BIG.DAT"
             " && printf 'x' > TINY.COM && touch -d '1994-03-05 06:07:08' README.TXT"
             " && touch -d '2001-12-31 23:59:58' BIG.DAT TINY.COM");
        // The commands that fill a FAT volume, with {img} for the image. The order matters: the
        // directories are made before files go into them, DOS before DOS/UTIL, and HIDDEN gets its
        // attribute last. The -m option carries the files' dates over, where mcopy would otherwise
        // stamp the current time.
        const std::string put = "mcopy -m -i {img} " + q(files + "/README.TXT") + " " + q(files + "/BIG.DAT") +
                                " ::/ && mmd -i {img} ::/DOS ::/DOS/UTIL ::/HIDDEN && mcopy -m -i {img} " +
                                q(files + "/TINY.COM") + " ::/DOS/UTIL/TINY.COM && mcopy -m -i {img} " +
                                q(files + "/BIG.DAT") + " ::/HIDDEN/SECRET.DAT && mattrib -i {img} +h ::/HIDDEN";
        // Runs the same commands on either image, so the floppy and the hard disk hold the same
        // tree. `img` may carry an mtools offset after the file name, as the call for the hard
        // disk does.
        auto fill = [&](const std::string& img) {
            std::string cmd = put;
            for (size_t at; (at = cmd.find("{img}")) != std::string::npos;) cmd.replace(at, 5, q(img));
            make(cmd);
        };
        // With -C mkfs.fat creates the file itself; the size is in blocks of 1 KiB, so 1440 gives
        // 1,474,560 bytes. The volume serial number is fixed rather than derived from the clock,
        // so the fixture does not vary in it from run to run.
        make("mkfs.fat -C -n ARCHIVEDISK -i 1234ABCD " + q(floppy()) + " 1440 >/dev/null");
        fill(floppy());

        // The partition table by hand: partition 1, type 0x06, sectors 63 .. 8062.
        make("truncate -s 8M " + q(disk()) + " && mkfs.fat -F 16 -s 1 --offset 63 -n HARDDISK -i 5678EF01 " +
             q(disk()) + " 4000 >/dev/null");
        zt::edit_file<plat::Mbr>(disk(), 0, [](plat::Mbr& mbr) {
            // Starts from a fresh entry, so the fields not set below hold nothing left over from
            // the file.
            mbr.partitions[0] = plat::PartitionEntry{};
            mbr.partitions[0].type = 0x06;
            mbr.partitions[0].first_sector = 63;
            mbr.partitions[0].sector_count = 8000;
            mbr.signature = plat::BootSignature{{0x55, 0xAA}};
        });
        // The "@@" suffix tells mtools at which byte of the file the volume begins: 63 sectors of
        // 512 bytes are byte 32256. Without it mtools would look for a boot sector in the
        // partition table's sector.
        fill(disk() + "@@" + std::to_string(63 * plat::kMbrSectorBytes));

        const std::string tree = d + "/cdtree";
        // The tree has names that do not fit 8.3, such as "Read Me First.text", so the plain ISO
        // names differ from the Rock Ridge and Joliet ones. The volume name has 21 characters,
        // more than the 11 of a DOS label, so the tests can see it cut. The fixed time of
        // install.exe is the one that the ISO test expects to read back.
        make("mkdir -p " + q(tree + "/Drivers/Sound Blaster") + " && cd " + q(tree) +
             " && printf 'setup' > install.exe && printf 'a long name' > 'Read Me First.text'"
             " && printf '0123456789' > 'Drivers/Sound Blaster/sbpro.sys'"
             " && printf 'cfg' > Drivers/config.sys.bak"
             " && touch -d '1999-12-31 23:59:58' install.exe"
             " && genisoimage -quiet -R -J -V 'GAMES_COLLECTION_1997' -o " + q(cd()) + " .");
    }

    // Holds the raw images and the containers made from them. As a member it exists before the
    // constructor's body runs, which already builds its paths from it.
    zt::TempDir dir_;
};

// The report of drive A mapped to `image`: its bytes, or a failure.
struct Report {
    std::string bytes;
    // What the program wrote to standard error ahead of its last screen; empty after a run with
    // nothing to say.
    std::string errors;
};

// Runs the built program on the image as drive A and takes its standard output as the report. The
// clock (SOURCE_DATE_EPOCH) and the time zone are fixed so that reports from separate runs can be
// compared byte for byte. Standard error goes to a file beside the image, to be split below.
Report report_of(const std::string& image) {
    const fs::path zorvi = fs::path(ZT_BINARY_DIR) / "zorvi";
    const std::string err = image + ".stderr";
    const zt::CommandResult r = sh("cd " + q(fs::path(image).parent_path().string()) + " && DOSDRIVE_A=" + q(image) +
                                   " SOURCE_DATE_EPOCH=1700000000 TZ=UTC " + q(zorvi.string()) + " a: /s </dev/null 2>" + q(err));
    // EXPECT rather than ASSERT, since this function returns a value; the output is still
    // returned, so the caller's own checks can show more.
    EXPECT_EQ(r.code, 0) << image;
    const std::string all = zt::read_file(err);
    // Without a terminal the last screen follows on standard error as text,
    // opened by the title box (its second row names the program); what
    // comes before it is what the run had to say.
    const size_t title = all.find(" ZORVI ");
    // No title means that no screen was drawn, so all of standard error counts as messages.
    if (title == std::string::npos) return {r.out, all};
    // Steps back two line ends from the title. In "message\n", the box's top row, "\n" and the
    // title row, top_row_end is the line end after the top row and top_row_start the one after the
    // message. The text up to and including the latter, "message\n", is kept. If nothing stands
    // before the box there is no such line end, and the errors are empty.
    const size_t top_row_end = all.rfind('\n', title);
    // The test for 0 is needed because 0 - 1 wraps round to npos, which would make rfind() search
    // from the end of the text instead of finding nothing.
    const size_t top_row_start =
        top_row_end == std::string::npos || top_row_end == 0 ? std::string::npos : all.rfind('\n', top_row_end - 1);
    return {r.out, top_row_start == std::string::npos ? std::string() : all.substr(0, top_row_start + 1)};
}

// The content and the modification time to the nanosecond, so that even writing the same bytes
// back shows as a change. The access time is left out, because merely reading the file may move
// it.
struct FileState {
    struct timespec modified {};
    Bytes bytes;
    bool operator==(const FileState& o) const {
        return modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec && bytes == o.bytes;
    }
};

FileState state_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_mtim, zt::read_bytes(path)};
}

// ---- every container maps like its raw image ---------------------------------

enum class Source { floppy, disk, cd };

struct ContainerCase {
    const char* name;   // also the fixture's file name
    Source source;
    // A shell command with {in} and {out}, filled in by Fixtures::container().
    const char* recipe;
};

// The table serves both the comparison with the raw images and the truncation test. A new row
// needs a name of its own, because the name is what container() looks for before it runs the
// recipe. A recipe with an intermediate file derives its name from {out}, so that file is unique
// as well.
const ContainerCase kContainers[] = {
    {"floppy.imd", Source::floppy, "dsktrans -itype raw -otype imd {in} {out} >/dev/null"},
    {"floppy.td0", Source::floppy, "dsktrans -itype raw -otype tele {in} {out} >/dev/null"},
    {"floppy.cqm", Source::floppy, "dsktrans -itype raw -otype qm {in} {out} >/dev/null"},
    {"floppy.ldbs", Source::floppy, "dsktrans -itype raw -otype ldbs {in} {out} >/dev/null"},
    {"floppy.dsk", Source::floppy, "dsktrans -itype raw -otype edsk {in} {out} >/dev/null"},
    {"floppy.img.gz", Source::floppy, "gzip -9c {in} > {out}"},
    {"floppy.imd.gz", Source::floppy, "dsktrans -itype raw -otype imd {in} {out}.imd >/dev/null && gzip -c {out}.imd > {out}"},
    {"floppy.qcow2", Source::floppy, "qemu-img convert -f raw -O qcow2 {in} {out}"},
    {"disk.vhd", Source::disk, "qemu-img convert -f raw -O vpc {in} {out}"},
    {"disk-fixed.vhd", Source::disk, "qemu-img convert -f raw -O vpc -o subformat=fixed {in} {out}"},
    {"disk.vhdx", Source::disk, "qemu-img convert -f raw -O vhdx {in} {out}"},
    {"disk.qcow2", Source::disk, "qemu-img convert -f raw -O qcow2 {in} {out}"},
    {"disk-zlib.qcow2", Source::disk, "qemu-img convert -c -f raw -O qcow2 {in} {out}"},
    {"disk.qcow", Source::disk, "qemu-img convert -f raw -O qcow {in} {out}"},
    {"disk.img.gz", Source::disk, "gzip -c {in} > {out}"},
    {"cd.iso.gz", Source::cd, "gzip -c {in} > {out}"},
    {"floppy.vmdk", Source::floppy, "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized {in} {out}"},
    {"disk.vmdk", Source::disk, "qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse {in} {out}"},
    {"disk-stream.vmdk", Source::disk, "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized {in} {out}"},
    {"disk-flat.vmdk", Source::disk, "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat {in} {out}"},
    // A monolithic file knows itself by the name it was made with.
    {"disk-renamed.vmdk", Source::disk,
     "qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse {in} {out}.orig.vmdk && mv {out}.orig.vmdk {out}"},
    {"floppy.vdi", Source::floppy, "qemu-img convert -f raw -O vdi {in} {out}"},
    {"disk.vdi", Source::disk, "qemu-img convert -f raw -O vdi {in} {out}"},
    {"disk-fixed.vdi", Source::disk, "qemu-img convert -f raw -O vdi -o static=on {in} {out}"},
    {"disk.vdi.gz", Source::disk, "qemu-img convert -f raw -O vdi {in} {out}.vdi && gzip -c {out}.vdi > {out}"},
};

std::string raw_of(Source s) {
    auto& f = Fixtures::get();
    return s == Source::floppy ? f.floppy() : s == Source::disk ? f.disk() : f.cd();
}

// The raw images are reported first and checked to hold real listings; each container's report
// must then equal the one of its source. One snapshot taken before the report run and compared at
// the end covers both the run and the unprivileged open.
TEST(DiskImages, EveryContainerGivesTheReportOfItsRawImageAndStaysUnwritten) {
    REQUIRE_TOOLS();
    auto& fx = Fixtures::get();
    std::map<Source, Report> raw_reports;
    // The label is looked for as the report prints it, without a dot: GAMES_COLLECTION_1997 cut to
    // 11 characters is GAMES_COLLE.
    for (auto [s, label] : {std::pair{Source::floppy, "ARCHIVEDISK"}, {Source::disk, "HARDDISK"},
                            {Source::cd, "GAMES_COLLE"}}) {
        raw_reports[s] = report_of(raw_of(s));
        // A drive that does not exist would give equal reports too.
        ASSERT_NE(raw_reports[s].bytes.find(label), std::string::npos) << raw_reports[s].errors;
        ASSERT_EQ(raw_reports[s].errors, "");
    }
    // TINY.COM lies two directories deep and SECRET.DAT in a hidden directory. Finding them shows
    // that the report covers the whole tree, so equal reports below mean equal trees and not just
    // equal roots.
    EXPECT_NE(raw_reports[Source::floppy].bytes.find("TINY.COM"), std::string::npos);
    EXPECT_NE(raw_reports[Source::disk].bytes.find("SECRET.DAT"), std::string::npos);

    for (const ContainerCase& c : kContainers) {
        SCOPED_TRACE(c.name);
        const std::string path = fx.container(raw_of(c.source), c.name, c.recipe);
        // The write permission goes before the snapshot is taken and is not given back. Later
        // tests that change a copy of such a container therefore have to set the copy's mode to
        // 0644 first.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        const FileState before = state_of(path);

        const Report got = report_of(path);
        EXPECT_EQ(got.errors, "");
        // Compared inside EXPECT_TRUE so that a mismatch prints the first 800 bytes of the report
        // rather than two whole reports.
        EXPECT_TRUE(got.bytes == raw_reports[c.source].bytes) << got.bytes.substr(0, 800);

        // Without write permission and without root, it opens all the same.
        EXPECT_EQ(zt::run_unprivileged([&] {
                      std::string why;
                      return plat::open_disk_image(path, why) ? std::string() : why;
                  }),
                  "");
        EXPECT_TRUE(state_of(path) == before) << "the container was written";
    }
}

// ---- detection by content ----------------------------------------------------------

std::string label_of(plat::Volume& vol) {
    // The label is the entry with the volume attribute in the root directory. Its name has the
    // form of a file name, with a dot after eight characters: ARCHIVEDISK comes back as
    // ARCHIVED.ISK, while a short one like DECOY has no dot. The result is empty if the root
    // cannot be listed or has no label.
    auto root = vol.list("\\", plat::Detail::full);
    for (plat::DirEntry e; root && root->next(e);)
        if (e.attr & plat::kVolumeId) return e.name;
    return {};
}

TEST(DiskImages, ContentDecidesNeverTheFileName) {
    REQUIRE_TOOLS();
    auto& fx = Fixtures::get();
    // A FAT floppy whose first file puts the CD-ROM signature at byte 32768
    // of the disk (its data area starts at byte 16896).
    const std::string decoy = (fx.dir() / "decoy.iso").string(), payload = (fx.dir() / "PAYLOAD.BIN").string();
    // The payload is the first file on an empty volume, so it starts where the data area starts.
    // Byte 32768 of the disk is then byte 32768 - 16896 = 15872 of the file, well inside its 20000
    // bytes.
    Bytes bytes(20000, 'x');
    const Bytes signature = {1, 'C', 'D', '0', '0', '1'};
    std::copy(signature.begin(), signature.end(), bytes.begin() + (32768 - 16896));
    zt::write_bytes(payload, bytes);
    make("mkfs.fat -C -n DECOY " + q(decoy) + " 1440 >/dev/null && mcopy -i " + q(decoy) + " " + q(payload) + " ::/");
    const Bytes disk = zt::read_bytes(decoy);
    // Confirms that the signature really landed at the byte where an ISO 9660 image has it. If the
    // floppy were laid out differently, the decoy would be an ordinary floppy and the case below
    // would pass without testing anything.
    ASSERT_EQ(Bytes(disk.begin() + 32768, disk.begin() + 32774), signature);

    // Each name suggests another format than the content: a floppy called .iso, an ImageDisk file
    // called .img, a CD-ROM called .vhd, a raw hard disk called .iso.gz and a gzip file called
    // .imd. The label proves that the right volume was found and not merely that something opened.
    const struct {
        std::string path;
        std::string label;
    } cases[] = {
        {decoy, "DECOY"},
        {fx.container(fx.floppy(), "imd-named.img", "dsktrans -itype raw -otype imd {in} {out} >/dev/null"),
         "ARCHIVED.ISK"},
        {fx.container(fx.cd(), "cd-named.vhd", "cp {in} {out}"), "GAMES_CO.LLE"},
        {fx.container(fx.disk(), "disk-named.iso.gz", "cp {in} {out}"), "HARDDISK"},
        {fx.container(fx.floppy(), "gzip-named.imd", "gzip -c {in} > {out}"), "ARCHIVED.ISK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        auto vol = plat::open_disk_image(c.path, why);
        ASSERT_TRUE(vol) << why;
        EXPECT_EQ(label_of(*vol), c.label);
    }
}

// ---- ISO 9660 --------------------------------------------------------------------

struct Listed {
    std::string name;
    bool dir = false;
    // 0 for a directory, on both sides of the comparison, although isoinfo prints the length of
    // the directory's extent.
    int64_t size = 0;
    std::string date;   // "Mon DD YYYY"
    bool operator==(const Listed& o) const {
        return name == o.name && dir == o.dir && size == o.size && date == o.date;
    }
};

// Lets GoogleTest print the entries in words when two listings differ, instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.name << (l.dir ? " <dir> " : " ") << l.size << " " << l.date;
}

// `isoinfo -l`: a header per directory, then one line per record:
// "d---------   0    0    0            2048 Dec 16 2026 [     29 02]  NAME;1 ".
std::map<std::string, std::vector<Listed>> parse_isoinfo(const std::string& out) {
    std::map<std::string, std::vector<Listed>> dirs;
    const std::regex header(R"(^Directory listing of (/.*)$)");
    // The groups are the type letter, the size, month, day, year and the name; the three number
    // columns before the size and the bracketed extent are skipped. The name is matched as short
    // as possible, so that the one optional space at the end of the line stays out of it.
    const std::regex record(R"(^([-d])\S+\s+\d+\s+\d+\s+\d+\s+(\d+) (\w{3}) ?(\d{1,2}) (\d{4}) \[[^\]]*\]  (.*?) ?$)");
    std::string dir;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, header)) {
            // "/DRIVERS/" becomes "\DRIVERS\", the form that Volume::list() is given. The bare
            // dirs[dir] then creates the entry, so an empty directory is still in the result and
            // gets compared.
            dir = m[1].str();
            std::replace(dir.begin(), dir.end(), '/', '\\');
            dirs[dir];
        } else if (std::regex_match(line, m, record)) {
            std::string name = m[6].str();
            if (name == "." || name == "..") continue;
            // Drops the version number: "INSTALL.EXE;1" becomes "INSTALL.EXE". Without a semicolon
            // find() gives npos and substr() keeps the whole name.
            name = name.substr(0, name.find(';'));
            const bool d = m[1].str() == "d";
            char date[16];
            // The day is padded to two digits so that the text equals what month_day_year() makes
            // of the same date; the dates are compared as strings.
            std::snprintf(date, sizeof date, "%s %02d %s", m[3].str().c_str(), std::stoi(m[4].str()), m[5].str().c_str());
            dirs[dir].push_back({name, d, d ? 0 : std::stoll(m[2].str()), date});
        }
    }
    return dirs;
}

std::string month_day_year(uint32_t stamp) {
    static const char* months[] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const plat::DateTime t = plat::unpack_stamp(stamp);
    char s[16];
    std::snprintf(s, sizeof s, "%s %02u %04u", months[t.month <= 12 ? t.month : 0], t.day, t.year);
    return s;
}

TEST(DiskImages, IsoShowsThePlainNamesSizesAndDatesThatIsoinfoLists) {
    REQUIRE_TOOLS();
    const std::string iso = Fixtures::get().cd();
    // isoinfo is a second, independent reader of the same image, so the expectations come from the
    // disc and not from names written down here.
    const auto expected = parse_isoinfo(sh("isoinfo -l -i " + q(iso)).out);
    ASSERT_EQ(expected.size(), 3u);   // the root, DRIVERS and its SOUND_BL subdirectory

    std::string why;
    auto vol = plat::open_disk_image(iso, why);
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(vol->total_bytes(), static_cast<int64_t>(fs::file_size(iso)));
    EXPECT_EQ(vol->free_bytes(), 0);

    std::map<std::string, std::vector<Listed>> got;
    std::vector<std::string> labels;
    uint32_t install_stamp = 0;
    // Visits the directories that isoinfo found. One that only the volume shows would still stand
    // out, as an extra entry of its parent. Nothing is sorted here, so the order of the entries
    // has to agree as well.
    for (const auto& [dir, want] : expected) {
        SCOPED_TRACE(dir);
        auto l = vol->list(dir, plat::Detail::full);
        ASSERT_TRUE(l);
        auto& entries = got[dir];
        for (plat::DirEntry e; l->next(e);) {
            if (e.attr & plat::kVolumeId) {
                labels.push_back(e.name);
                continue;
            }
            // This comes before "." and ".." are skipped, so they must be read-only too; only the
            // label is exempt.
            EXPECT_TRUE(e.attr & plat::kReadOnly) << e.name;
            if (e.name == "." || e.name == "..") continue;
            if (e.name == "INSTALL.EXE") install_stamp = e.time;
            entries.push_back({e.name, (e.attr & plat::kDirectory) != 0, e.size, month_day_year(e.time)});
        }
    }
    EXPECT_EQ(got, expected);
    // The volume identifier, cut to a DOS label's 11 characters.
    EXPECT_EQ(labels, std::vector<std::string>{"GAMES_CO.LLE"});
    // isoinfo lists no time of day, so the time of one file is checked against the 23:59:58 that
    // the fixture gave it.
    const plat::DateTime t = plat::unpack_stamp(install_stamp);
    EXPECT_EQ(std::vector<int>({t.hour, t.minute, t.second}), std::vector<int>({23, 59, 58}));
    // The long names exist on the disc, but only as Rock Ridge and Joliet names.
    const Bytes disc = zt::read_bytes(iso);
    EXPECT_NE(std::string(disc.begin(), disc.end()).find("Read Me First.text"), std::string::npos);
}

// Names longer than 8.3 (ISO 9660 levels 2 and 3, -l, -allow-multidot,
// relaxed and lower-case names) get DOS short names by the rules of host
// names, unique in their directory; names that are 8.3 already keep them.
// Every entry is listed with isoinfo's size and date.
TEST(DiskImages, IsoLongNamesGetUniqueDosShortNames) {
    REQUIRE_TOOLS();
    zt::TempDir tmp;
    const std::string tree = (tmp / "tree").string();
    // Two names agree in far more than their first eight characters, so their short names collide
    // and need different numbers. A_LONG~1.TEX is a real file with the very name that the first
    // alias would take. The contents differ in length for most files, so a mixed-up pair also
    // shows in the sizes.
    make("mkdir -p " + q(tree + "/a very long folder name") + " && cd " + q(tree) +
         " && printf 'one' > a_long_iso_level_two_name.text && printf 'two!' > a_long_iso_level_two_name2.text"
         " && printf 'r' > README.TXT && printf 'gz' > archive.tar.gz && printf 'in' > 'a very long folder name/inside.txt'"
         " && printf 'x' > A_LONG~1.TEX");
    const struct {
        const char* options;
        std::map<std::string, std::string> dos;   // ISO name (as isoinfo shows it) -> DOS name; others stay
    } cases[] = {
        // A_LONG~1.TEX is recorded as A_LONG_1.TEX: "~" is no ISO character.
        {"-l -allow-multidot",
         {{"A_LONG_ISO_LEVEL_TWO_NAME.TEXT", "A_LONG~1.TEX"},
          {"A_LONG_ISO_LEVEL_TWO_NAME2.TEXT", "A_LONG~2.TEX"},
          {"ARCHIVE.TAR.GZ", "ARCHIV~1.GZ"},
          {"A_VERY_LONG_FOLDER_NAME", "A_VERY~1"}}},
        // Relaxed names keep A_LONG~1.TEX, which the aliases go around.
        {"-iso-level 3 -relaxed-filenames -allow-lowercase -allow-multidot",
         {{"a_long_iso_level_two_name.text", "A_LONG~2.TEX"},
          {"a_long_iso_level_two_name2.text", "A_LONG~3.TEX"},
          {"archive.tar.gz", "ARCHIV~1.GZ"},
          {"a very long folder name", "AVERYL~1"},
          {"inside.txt", "INSIDE.TXT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string iso = (tmp / "names.iso").string();
        make("genisoimage -quiet " + std::string(c.options) + " -o " + q(iso) + " " + q(tree) + " 2>/dev/null");
        // Translates one path component; a name that the case does not list is expected to stay as
        // it is.
        auto dos = [&](const std::string& name) {
            const auto it = c.dos.find(name);
            return it == c.dos.end() ? name : it->second;
        };
        std::map<std::string, std::vector<Listed>> expected;
        for (auto& [dir, entries] : parse_isoinfo(sh("isoinfo -l -i " + q(iso)).out)) {
            std::string path = "\\";
            // Translates the path component by component: "\A_VERY_LONG_FOLDER_NAME\" becomes
            // "\A_VERY~1\", and the root "\" passes without a turn of the loop. It relies on the
            // backslash that ends every path from parse_isoinfo(): that is where find() stops for
            // the last component.
            for (size_t at = 1; at < dir.size();) {
                const size_t end = dir.find('\\', at);
                path += dos(dir.substr(at, end - at)) + "\\";
                at = end + 1;
            }
            for (Listed& l : entries) l.name = dos(l.name);
            // Both sides are sorted by DOS name, because a translated name can sort differently
            // from its ISO name. This test is about the names and leaves the order of the listing
            // open.
            std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
            expected[path] = entries;
        }
        ASSERT_EQ(expected.size(), 2u);

        std::string why;
        auto vol = plat::open_disk_image(iso, why);
        ASSERT_TRUE(vol) << why;
        std::map<std::string, std::vector<Listed>> got;
        for (const auto& [dir, want] : expected) {
            // The directory is opened by its short name, so an alias must not only be shown but
            // also lead back to its directory.
            auto l = vol->list(dir, plat::Detail::full);
            ASSERT_TRUE(l) << dir;
            auto& entries = got[dir];
            for (plat::DirEntry e; l->next(e);)
                if (!(e.attr & plat::kVolumeId) && e.name != "." && e.name != "..")
                    entries.push_back({e.name, (e.attr & plat::kDirectory) != 0, e.size, month_day_year(e.time)});
            std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
        }
        EXPECT_EQ(got, expected);
    }
}

// The byte offset of the directory record named `name` in the directory at
// logical block `sector` of an ISO image with blocks of 2048 bytes.
uint64_t iso_record(const std::string& iso, uint64_t sector, const std::string& name) {
    const Bytes b = zt::read_bytes(iso);
    const size_t start = static_cast<size_t>(sector * 2048);
    // A record begins with its own length, so b[at] is the step to the next one, and a length of 0
    // ends the records of the block. Only this one block is searched, which is enough for the
    // small directories of the fixtures.
    for (size_t at = start; at < start + 2048 && b[at] != 0; at += b[at]) {
        const auto r = plat::load<plat::DirectoryRecord>(&b[at]);
        if (std::string(reinterpret_cast<const char*>(&b[at + offsetof(plat::DirectoryRecord, identifier)]),
                        r.identifier_length) == name)
            return at;
    }
    // The 0 returned here is no record's offset: it only gives the function a value after the
    // failure has been noted.
    ADD_FAILURE() << "no record " << name;
    return 0;
}

// A CD-ROM whose DRIVERS directory record points past the end of the image:
// the rest is mapped as before, DRIVERS is listed empty, and one line says so.
TEST(DiskImages, IsoDirectoryBeyondTheImageIsSaidAndTheRestMapped) {
    REQUIRE_TOOLS();
    auto& fx = Fixtures::get();
    // A copy under its own name, so that the shared cd.iso stays whole for the other tests and for
    // the comparison report below.
    const std::string iso = fx.container(fx.cd(), "damaged-drivers.iso", "cp {in} {out}");
    ASSERT_EQ(::chmod(iso.c_str(), 0644), 0);
    // The primary volume descriptor holds the root directory's record, whose extent is the logical
    // block where the root begins. That is where iso_record() looks for DRIVERS. The new extent,
    // 0x00FFFFFF blocks of 2048 bytes, is almost 32 GiB into an image that is far smaller.
    const auto pvd = zt::read_record<plat::PrimaryVolumeDescriptor>(iso, plat::kIsoFirstDescriptorOffset);
    zt::edit_file<plat::DirectoryRecord>(iso, iso_record(iso, pvd.root.extent, "DRIVERS"),
                                         [](plat::DirectoryRecord& r) { r.extent = 0x00FFFFFF; });
    const Report whole = report_of(fx.cd());
    const Report got = report_of(iso);
    EXPECT_EQ(got.errors, "zorvi: A:\\DRIVERS\\ (" + iso + ") not read in full: its extent lies beyond the end of the image\n");
    for (const char* kept : {"INSTALL.EXE", "READ_ME_.TEX", "DRIVERS        <dir>"})
        EXPECT_NE(got.bytes.find(kept), std::string::npos) << kept;
    // The undamaged report does name SOUND_BL, so its absence in the next line is the effect of
    // the damage and not of a name that is never printed.
    EXPECT_NE(whole.bytes.find("SOUND_BL"), std::string::npos);
    EXPECT_EQ(got.bytes.find("SOUND_BL"), std::string::npos);
}

// ---- damaged and refused containers --------------------------------------------

// Makes a dynamic VHD claim to be a differencing disk: the disk type in
// both copies of the footer, checksums fixed, so only the type gives it away.
void make_differencing(const std::string& path) {
    Bytes b = zt::read_bytes(path);
    // A dynamic VHD has a copy of its footer at the start of the file and the footer itself at the
    // very end. Both are changed alike, so whichever one a reader takes tells the same story.
    for (size_t at : {size_t(0), b.size() - sizeof(plat::VhdFooter)}) {
        zt::edit<plat::VhdFooter>(b, at, [](plat::VhdFooter& f) {
            ASSERT_TRUE(plat::matches(f.cookie, plat::kVhdCookie));
            f.disk_type = plat::kVhdDifferencing;
            // The checksum is the one's complement of the sum of the footer's bytes, taken with
            // the checksum field as zero, so the field is cleared before the sum. The sum runs
            // over the stored bytes, in the file's byte order: a sum of 0x1000 gives 0xFFFFEFFF.
            f.checksum = 0;
            uint8_t raw[sizeof f];
            plat::store(f, raw);
            uint32_t sum = 0;
            for (uint8_t byte : raw) sum += byte;
            f.checksum = ~sum;
            EXPECT_NE(uint32_t{f.checksum}, 0u);
        });
    }
    zt::write_bytes(path, b);
}

struct DamageCase {
    const char* name;
    Source source;
    std::string recipe;                          // as in kContainers
    // Changes the file in place, given its path. It runs after the recipe has made the container
    // and the file has been made writable; cases whose recipe already gives a bad file do nothing
    // here.
    std::function<void(const std::string&)> damage;
    std::string reason;                          // part of the refusal
};

std::function<void(const std::string&)> at(uint64_t off, Bytes bytes) {
    // Captured by value, since the function is kept in the table of cases and called long after
    // the arguments are gone.
    return [=](const std::string& p) { poke(p, off, bytes); };
}

// A change to the record of type Record at byte `off` of the file.
template <typename Record>
std::function<void(const std::string&)> record(uint64_t off, void (*change)(Record&)) {
    // `change` is a plain function pointer, so the lambda passed for it must capture nothing. The
    // record type has to be written out at the call, as it cannot be deduced from a lambda.
    return [=](const std::string& p) { zt::edit_file<Record>(p, off, change); };
}

// A VHDX file's first header follows its 64 KiB file type identifier.
constexpr uint64_t kVhdxFirstHeader = 64 * 1024;

std::function<void(const std::string&)> cut_to(uint64_t size) {
    return [=](const std::string& p) { fs::resize_file(p, size); };
}

TEST(DiskImages, DamagedOrDependentContainersAreRefusedWithOneLineOfReason) {
    REQUIRE_TOOLS();
    auto& fx = Fixtures::get();
    const std::string imd = "dsktrans -itype raw -otype imd {in} {out} >/dev/null";
    const std::string vhd = "qemu-img convert -f raw -O vpc {in} {out}";
    const std::string qcow2 = "qemu-img convert -f raw -O qcow2 {in} {out}";
    const std::string gz = "gzip -c {in} > {out}";
    const std::string vdi = "qemu-img convert -f raw -O vdi {in} {out}";
    const std::vector<DamageCase> cases = {
        // The first track header follows the comment, which ends in 0x1A.
        {"imd-bad-track", Source::floppy, imd,
         [](const std::string& p) {
             const Bytes b = zt::read_bytes(p);
             // One byte past 0x1A the track header begins, so 4 past it is the header's fourth
             // byte, the number of sectors in the track. 0xFF claims more sectors than the track
             // has.
             poke(p, static_cast<uint64_t>(std::find(b.begin(), b.end(), 0x1A) - b.begin()) + 4, {0xFF});
         },
         "ImageDisk image: the container is damaged"},
        {"imd-no-tracks", Source::floppy, imd,
         [](const std::string& p) {
             const Bytes b = zt::read_bytes(p);
             // Keeps the comment together with its closing 0x1A and nothing after it: a
             // well-formed file that has no tracks.
             fs::resize_file(p, static_cast<uint64_t>(std::find(b.begin(), b.end(), 0x1A) - b.begin()) + 1);
         },
         "ImageDisk image: no sector of the disk can be read"},
        {"td0-header", Source::floppy, "dsktrans -itype raw -otype tele {in} {out} >/dev/null",
         at(8, {0xFF, 0xFF, 0xFF, 0xFF}), "TeleDisk image: the container is damaged"},
        {"cqm-header", Source::floppy, "dsktrans -itype raw -otype qm {in} {out} >/dev/null",
         at(8, {0xFF, 0xFF, 0xFF, 0xFF}), "CopyQM image: the container is damaged"},
        {"ldbs-track-directory", Source::floppy, "dsktrans -itype raw -otype ldbs {in} {out} >/dev/null",
         at(16, {0xFF, 0xFF, 0xFF, 0x7F}), "LDBS image: the container is damaged"},
        {"dsk-track-size", Source::floppy, "dsktrans -itype raw -otype edsk {in} {out} >/dev/null",
         at(52, {0xFF, 0xFF, 0xFF, 0xFF}), "CPC DSK image: the container is damaged"},
        // The dynamic disk's own header follows the footer's copy.
        {"vhd-dynamic-header", Source::disk, vhd, at(sizeof(plat::VhdFooter), text("xxxxxxxx")),
         "VHD: the header is damaged"},
        {"vhd-differencing", Source::disk, vhd, make_differencing, "a differencing VHD"},
        {"vhdx-header", Source::disk, "qemu-img convert -f raw -O vhdx {in} {out}",
         at(kVhdxFirstHeader, text("xxxx")), "VHD: the header is damaged"},
        {"qcow2-version", Source::disk, qcow2,
         record<plat::QcowHeaderV2>(0, [](plat::QcowHeaderV2& h) { h.version = 9; }),
         "qcow: the header is damaged: unsupported format version: 9"},
        {"qcow2-cut", Source::disk, qcow2, cut_to(20000), "qcow: the header is damaged"},
        {"qcow2-backing-file", Source::disk, qcow2,
         [](const std::string& p) {
             // The good image becomes the base, and a new, empty overlay that refers to it takes
             // its name. The overlay is undamaged; it is refused because its content depends on a
             // second file.
             make("mv " + q(p) + " " + q(p + ".base") + " && qemu-img create -q -f qcow2 -b " + q(p + ".base") +
                  " -F qcow2 " + q(p));
         },
         "with a backing file"},
        {"qcow2-holding-junk", Source::disk, "head -c 1048576 /dev/zero > {out}.raw && "
                                             "qemu-img convert -f raw -O qcow2 {out}.raw {out}",
         [](const std::string&) {}, "the qcow image holds no usable disk"},
        {"vmdk-missing-extent.vmdk", Source::disk, "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat {in} {out}",
         [](const std::string& p) { fs::remove(p.substr(0, p.size() - 5) + "-flat.vmdk"); },
         "VMDK: the extent file " + (fx.dir() / "damaged-vmdk-missing-extent-flat.vmdk").string() +
             " cannot be opened: No such file or directory"},
        {"vmdk-parent.vmdk", Source::disk, "qemu-img convert -f raw -O vmdk {in} {out}",
         [](const std::string& p) {
             make("mv " + q(p) + " " + q(p + ".base.vmdk") + " && qemu-img create -q -f vmdk -b " + q(p + ".base.vmdk") +
                  " -F vmdk " + q(p));
         },
         "a VMDK with a parent disk"},
        {"vmdk-descriptor", Source::disk, "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat {in} {out}",
         [](const std::string& p) {
             const Bytes b = zt::read_bytes(p);
             const std::string descriptor(b.begin(), b.end());
             // The 1 steps over the space in front of the word. The new word is as long as the old
             // one, so the rest of the descriptor stays where it was and the extent type is the
             // only thing wrong.
             poke(p, descriptor.find(" FLAT ") + 1, text("FLOP"));   // the extent's type
         },
         "VMDK: the descriptor is damaged: unsupported extent type"},
        {"vmdk-in-gzip", Source::disk, "qemu-img convert -f raw -O vmdk {in} {out}.vmdk && gzip -c {out}.vmdk > {out}",
         [](const std::string&) {}, "a VMDK image: unpack it first (gunzip)"},
        {"vdi-differencing", Source::disk, vdi, record<plat::VdiHeader>(0, [](plat::VdiHeader& h) {
             h.type = plat::kVdiDifferencing;
         }), "a differencing VDI"},
        {"vdi-block-size", Source::disk, vdi, record<plat::VdiHeader>(0, [](plat::VdiHeader& h) { h.block_size = 1000; }),
         "VDI: blocks of 1000 bytes"},
        {"vdi-map-beyond-end", Source::disk, vdi,
         record<plat::VdiHeader>(0, [](plat::VdiHeader& h) { h.block_count = 0x7FFFFFFF; }),
         "VDI: the block map runs past the end of the file"},
        {"vdi-block-beyond-end", Source::disk, vdi,
         [](const std::string& p) {
             // The header says where the block map begins, and its first entry tells where block 0
             // is stored. 0x10000 is position 65536, far beyond the few blocks of an 8 MB disk,
             // while the header itself stays valid.
             const auto h = zt::read_record<plat::VdiHeader>(p, 0);
             zt::edit_file<plat::Le32>(p, h.blocks_offset, [](plat::Le32& entry) { entry = 0x10000; });
         },
         "VDI: block 0 lies beyond the end of the file"},
        {"gzip-method", Source::disk, gz,
         record<plat::GzipMemberHeader>(0, [](plat::GzipMemberHeader& h) { h.method = 7; }),
         "gzip: compression method 7 is not deflate"},
        {"gzip-cut", Source::disk, gz, cut_to(3000), "gzip: the compressed data is cut short"},
        {"gzip-crc", Source::disk, gz,
         [](const std::string& p) {
             // The trailer is the last thing in the file, so its place is counted back from the
             // end. Only the CRC is replaced; the compressed data still unpacks to its full
             // length, and the fault shows only when the sums are compared.
             zt::edit_file<plat::GzipTrailer>(p, fs::file_size(p) - sizeof(plat::GzipTrailer),
                                              [](plat::GzipTrailer& t) { t.crc = 0x78563412; });
         },
         "gzip: the CRC of the data does not match"},
        {"gzip-trailing-junk", Source::disk, gz,
         [](const std::string& p) { std::ofstream(p, std::ios::app) << "junk"; },
         "are not another gzip member"},
        {"gzip-of-text", Source::disk, "printf 'just some text, no disk' | gzip -c > {out}", [](const std::string&) {},
         "inside the gzip file: not a disk image: no FAT boot sector, no known container signature"},
        {"iso-root-record", Source::cd, "cp {in} {out}",
         at(plat::kIsoFirstDescriptorOffset + offsetof(plat::PrimaryVolumeDescriptor, root),
            Bytes(sizeof(plat::DirectoryRecord), 0xFF)),
         "ISO 9660: the root directory lies beyond the end of the image"},
        {"plain-text", Source::disk, "printf 'hello' > {out}", [](const std::string&) {},
         "not a disk image: no FAT boot sector, no known container signature"},
        {"empty", Source::disk, ": > {out}", [](const std::string&) {},
         "not a disk image: no FAT boot sector, no known container signature"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order is fixed: make the container, make it writable, damage it, open it. The prefix
        // gives every case its own file, so the damage never reaches a container that the other
        // tests share.
        const std::string path = fx.container(raw_of(c.source), std::string("damaged-") + c.name, c.recipe);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        c.damage(path);
        std::string why;
        EXPECT_FALSE(plat::open_disk_image(path, why));
        // The reason may have text around the expected part, such as the path, so a part is
        // enough. It must not contain a line end, because the program reports a refusal as one
        // line.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

// LDBS, libdsk's own container: a file header, then blocks, each with a
// header of its own; the header names the track directory's block.
struct LdbsHeader {
    uint8_t magic[4];      // "LBS\1"
    uint8_t subtype[4];    // "DSK\2"
    plat::Le32 first_used;
    plat::Le32 first_free;
    // An offset from the start of the file. It lies at byte 16, the field that the
    // ldbs-track-directory case above overwrites.
    plat::Le32 track_directory;
};
struct LdbsBlockHeader {
    uint8_t magic[4];      // "LDB\1"
    uint8_t type[4];       // "DIR\1" the track directory, "T" and its number a track
    // The bytes that the block's content takes up in the file, not counting this header;
    // ldbs_first_track() adds it to get from one block to the next.
    plat::Le32 stored_length;
    plat::Le32 data_length;
    plat::Le32 link;       // 0 in every block dsktrans writes
};
// The structs are laid over the bytes of the file, so padding between the fields would shift
// everything after it. The next line pins the two fields that the test changes.
static_assert(sizeof(LdbsHeader) == 20 && sizeof(LdbsBlockHeader) == 20);
static_assert(offsetof(LdbsBlockHeader, stored_length) == 8 && offsetof(LdbsBlockHeader, data_length) == 12);

// Where the blocks of an LDBS file begin: the track directory's, and the
// first track's.
uint64_t ldbs_directory(const std::string& path) { return zt::read_record<LdbsHeader>(path, 0).track_directory; }
uint64_t ldbs_first_track(const std::string& path) {
    // Walks from block to block, starting right after the file header, until a block's type begins
    // with 'T'. The loop has no other bound than the magic: where no block header follows, the
    // walk ends with 0, which can be no block's offset because the file header lies there. It is
    // meant for intact files, before a length is changed.
    for (uint64_t at = sizeof(LdbsHeader);;) {
        const auto block = zt::read_record<LdbsBlockHeader>(path, at);
        if (!plat::matches(block.magic, std::string_view("LDB\1", 4))) return 0;
        if (block.type[0] == 'T') return at;
        at += sizeof block + block.stored_length;
    }
}

// A block that claims gigabytes once made libdsk's reader allocate and
// write them until a timer stopped it; now its damage either does not
// matter to the sectors or is refused at once, by the reader's bounds.
TEST(DiskImages, LdbsBlocksClaimingGigabytesAreReadOrRefusedAtOnce) {
    REQUIRE_TOOLS();
    auto& fx = Fixtures::get();
    const std::string raw = report_of(fx.floppy()).bytes;
    const std::string ldbs = fx.container(fx.floppy(), "floppy.ldbs", "dsktrans -itype raw -otype ldbs {in} {out} >/dev/null");
    const struct {
        const char* what;
        // Finds the block to damage. It is called on the copy before the change, as the walk to
        // the first track depends on correct lengths.
        uint64_t (*block)(const std::string&);
        void (*change)(LdbsBlockHeader&);
        const char* refusal;   // nullptr: the disk reads as the raw image
    } cases[] = {
        {"track directory stored as 4 GiB", ldbs_directory,
         [](LdbsBlockHeader& b) { b.stored_length = 0xFFFFFFFF; }, nullptr},
        {"first track stored as 4 GiB", ldbs_first_track,
         [](LdbsBlockHeader& b) { b.stored_length = 0xFFFFFFFF; }, nullptr},
        {"track directory holding 4 GiB", ldbs_directory, [](LdbsBlockHeader& b) { b.data_length = 0xFFFFFFFF; },
         "LDBS image: the container is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (fx.dir() / "damaged.ldbs").string();
        // A fresh copy for every case, so that the damages do not add up. copy_file() carries the
        // mode over as well, and floppy.ldbs may already be read-only from the container test,
        // hence the new permissions.
        fs::copy_file(ldbs, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms(0644));
        const uint64_t at = c.block(path);
        ASSERT_NE(at, 0u);
        // Makes sure that a block header really stands at this offset. Otherwise the edit would
        // hit other bytes, and a refusal could come from damage that the case does not describe.
        ASSERT_TRUE(plat::matches(zt::read_record<LdbsBlockHeader>(path, at).magic, std::string_view("LDB\1", 4)));
        zt::edit_file<LdbsBlockHeader>(path, at, c.change);
        // A wrong stored length is expected to do no harm: the disk must give the full report of
        // the raw floppy, without a message. Only the case with a false data length has to be
        // refused.
        if (!c.refusal) {
            const Report got = report_of(path);
            EXPECT_EQ(got.errors, "");
            EXPECT_TRUE(got.bytes == raw) << got.bytes.substr(0, 800);
            continue;
        }
        std::string why;
        EXPECT_FALSE(plat::open_disk_image(path, why));
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
}

// Any cut of any container either opens, with a walk that ends, or is
// refused with a reason.
TEST(DiskImages, TruncatedContainersOpenOrAreRefusedAndTheirWalkEnds) {
    REQUIRE_TOOLS();
    auto& fx = Fixtures::get();
    for (const ContainerCase& c : kContainers) {
        const std::string whole = fx.container(raw_of(c.source), c.name, c.recipe);
        const uint64_t size = fs::file_size(whole);
        // The cuts fall inside the first few bytes, just past the first 512-byte sector, at a
        // quarter, at half, and one byte before the end. The last one damages only what a format
        // keeps at its very end, such as a footer or a checksum.
        for (uint64_t cut : {uint64_t(5), uint64_t(600), size / 4, size / 2, size - 1}) {
            SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(cut));
            const std::string path = whole + ".cut";
            // copy_file() does not replace an existing file unless told to, so the copy from the
            // previous cut has to go first. The new copy takes over the mode of the container,
            // which may be read-only, and so needs write permission before it can be shortened.
            fs::remove(path);
            fs::copy_file(whole, path);
            fs::permissions(path, fs::perms(0644));
            fs::resize_file(path, cut);
            std::string why;
            auto vol = plat::open_disk_image(path, why);
            // Either outcome is accepted, but a refusal must give its reason. The walk below
            // matters mostly by coming back at all: a volume with missing parts must not send it
            // round in circles.
            if (!vol) {
                EXPECT_FALSE(why.empty());
                continue;
            }
            const auto walk = zt::walk_volume(*vol, 64);
            EXPECT_LE(walk.free, walk.total);
        }
    }
}

// ---- gzip random access ------------------------------------------------------------

TEST(DiskImages, GzipReadsAnyRangeAsTheUncompressedBytes) {
    REQUIRE_TOOLS();
    zt::TempDir tmp;
    // 5 MiB that compress, but not to nothing: restart points every MiB.
    Bytes raw(5u << 20);
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, so the data is the same in every run; the
    // unsigned arithmetic wraps as intended. Only four bits of each value are kept, so there are
    // 16 different bytes and deflate can save about half.
    for (auto& b : raw) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>((x >> 16) & 0x0F);
    }
    const std::string plain = (tmp / "data").string(), packed = (tmp / "data.gz").string();
    zt::write_bytes(plain, raw);
    // Also as 52 gzip members of 100 KiB each, one after the other, as
    // `cat *.gz` makes them: restart points fall inside members.
    const std::string members = (tmp / "members.gz").string();
    // 5 MiB are 5,242,880 bytes: 51 parts of 102,400 and a last one of 20,480 make the 52 members.
    // The three-letter suffixes sort in the order of the data, so the shell's part.* puts the
    // members together in the right sequence.
    make("gzip -1c " + q(plain) + " > " + q(packed) + " && cd " + q(tmp.path().string()) +
         " && split -b 102400 -a 3 data part. && for p in part.*; do gzip -c $p; done > " + q(members));

    struct Range {
        uint64_t off;
        size_t n;
    };
    const uint64_t page = 128 * 1024, mib = 1 << 20;
    // Backwards and forwards, across cache pages, restart points and members.
    const Range ranges[] = {{raw.size() - 10, 10}, {0, 512},          {3 * mib - 100, 200},   {page - 3, 6},
                            {mib + 7, 3 * page}, {4 * mib + 1, 9999}, {0, raw.size()},        {2 * mib, 1},
                            {raw.size(), 0},     {23 * 102400 - 50, 100}, {3 * mib + 5000, 300000}};
    for (const std::string& file : {packed, members}) {
        SCOPED_TRACE(file);
        std::string why;
        auto src = plat::open_gzip_image(plat::open_image_file(file, why), why);
        ASSERT_TRUE(src) << why;
        // The size is that of all members together. The length in the file's last trailer would
        // not do: in members.gz it counts only the last member's 20,480 bytes.
        ASSERT_EQ(src->size(), raw.size());
        for (const Range& r : ranges) {
            SCOPED_TRACE(r.off);
            Bytes got(r.n);
            ASSERT_TRUE(src->read(r.off, got.data(), r.n));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin() + static_cast<long>(r.off)));
        }
        uint8_t b;
        // A read past the end has to fail as a whole, also when it starts on the last byte and
        // only its second byte is missing; it must not be cut short and reported as done.
        EXPECT_FALSE(src->read(src->size(), &b, 1));
        EXPECT_FALSE(src->read(src->size() - 1, &b, 2));
    }
}

// ---- the fuzzer's inputs ---------------------------------------------------------

// The image fuzzer's seeds (each a container of the same small floppy, or a
// CD-ROM) all open; every kept fuzz input opens or is refused, and its walk
// ends.
TEST(DiskImages, FuzzSeedsOpenAndKeptFuzzInputsOpenOrAreRefused) {
    zt::TempDir tmp;
    const fs::path fuzz = fs::path(ZT_SOURCE_DIR) / "tests/fuzz";
    size_t seeds = 0;
    for (const auto& f : fs::directory_iterator(fuzz / "corpus-images")) {
        SCOPED_TRACE(f.path().filename().string());
        // The stem drops the outer extension, which leaves each unpacked seed a name of its own in
        // the temporary directory.
        const std::string unpacked = (tmp / f.path().stem().string()).string();
        make("gunzip -c " + q(f.path().string()) + " > " + q(unpacked));
        std::string why;
        auto vol = plat::open_disk_image(unpacked, why);
        ASSERT_TRUE(vol) << why;
        // At least two directories must be walked, so a seed that opens but shows no tree does not
        // pass: such a seed would give the fuzzer little to work on.
        EXPECT_GE(zt::walk_volume(*vol, 64).dirs, 2u);
        ++seeds;
    }
    // An empty seed directory would let the loop above pass without a single check.
    EXPECT_GT(seeds, 0u);
    // These inputs are opened as they are, without unpacking, and either result is accepted, as in
    // the truncation test. README only describes the directory and is no input.
    for (const auto& f : fs::directory_iterator(fuzz / "regressions")) {
        if (f.path().filename() == "README") continue;
        SCOPED_TRACE(f.path().filename().string());
        std::string why;
        auto vol = plat::open_disk_image(f.path().string(), why);
        if (!vol) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        const auto walk = zt::walk_volume(*vol, 64);
        EXPECT_LE(walk.free, walk.total);
    }
}

}  // namespace
