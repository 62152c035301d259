// The built program's export read by the browsers themselves: Debian's ncdu
// (1.18: `ncdu -0 -f FILE -o -` writes back what it read) and gdu (`gdu -f
// FILE -n -p --no-prefix` lists the root's entries and sizes), for a host
// directory and for images made here with Debian's tools. What they read
// must be the tree the image was made from: names, sizes, counts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "json_tree.h"
#include "support/files.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

using namespace zt;
namespace fs = std::filesystem;

namespace {
bool have(const char* tool) {
    return zt::run_command(std::string("command -v ") + tool + " >/dev/null 2>&1").code == 0;
}

// The tree an image is made from, with the names it should show.
struct Want {
    std::string name;
    bool dir = false;
    int64_t asize = 0, dsize = 0;
    std::map<std::string, Want> children;
};

// `root` as the export should show it: every name as on the host, the
// space each file takes by `dsize_of`.
Want want_of(const fs::path& root, const std::function<int64_t(const fs::path&)>& dsize_of) {
    Want w;
    w.dir = true;
    for (const fs::directory_entry& e : fs::directory_iterator(root)) {
        Want child = e.is_directory() ? want_of(e.path(), dsize_of) : Want{};
        child.name = e.path().filename().string();
        if (!e.is_directory()) {
            child.asize = static_cast<int64_t>(e.file_size());
            child.dsize = dsize_of(e.path());
        }
        w.children.emplace(child.name, std::move(child));
    }
    return w;
}

std::function<int64_t(const fs::path&)> rounded_to(int64_t unit) {
    return [unit](const fs::path& p) {
        const auto size = static_cast<int64_t>(fs::file_size(p));
        return (size + unit - 1) / unit * unit;
    };
}

int64_t host_blocks(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

// What ncdu read, against the tree; directories are compared by what they
// hold (their own size is the volume's business).
void expect_same(const ExportItem& got, const Want& want, const std::string& path) {
    ASSERT_EQ(got.dir, want.dir) << path;
    std::vector<std::string> got_names, want_names;
    for (const auto& [name, item] : got.children) got_names.push_back(name);
    for (const auto& [name, item] : want.children) want_names.push_back(name);
    ASSERT_EQ(got_names, want_names) << path;
    for (const auto& [name, w] : want.children) {
        const ExportItem& g = got.children.at(name);
        if (!w.dir) {
            EXPECT_EQ(g.asize, w.asize) << path << name;
            EXPECT_EQ(g.dsize, w.dsize) << path << name;
        }
        EXPECT_FALSE(g.read_error) << path << name;
        expect_same(g, w, path + name + "/");
    }
}

// gdu's sizes: a file's is its disk usage, a directory's is what it holds
// and 4096 bytes for itself and for each directory below it.
int64_t gdu_size(const Want& w) {
    if (!w.dir) return w.dsize;
    int64_t n = 4096;
    for (const auto& [name, c] : w.children) n += gdu_size(c);
    return n;
}

// gdu's listing of the root, as "name size" lines, directories marked with
// a leading "/".
std::set<std::string> gdu_lines(const std::string& out) {
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2) continue;
        std::istringstream fields(line.substr(1));
        int64_t size = 0;
        fields >> size;
        std::string name;
        std::getline(fields >> std::ws, name);
        lines.insert(name + " " + std::to_string(size));
    }
    return lines;
}

std::set<std::string> gdu_wanted(const Want& root) {
    std::set<std::string> lines;
    for (const auto& [name, c] : root.children) lines.insert((c.dir ? "/" : "") + name + " " + std::to_string(gdu_size(c)));
    return lines;
}

void make_tree(const TempDir& tmp, const std::string& sub, const std::vector<std::pair<std::string, size_t>>& files,
               const std::vector<std::string>& empty_dirs) {
    for (const auto& [name, size] : files) tmp.file(fs::path(sub) / name, std::string(size, 'x'));
    for (const std::string& d : empty_dirs) tmp.dir(fs::path(sub) / d);
}

void sh(const std::string& command) {
    const zt::CommandResult r = zt::run_command(command);
    ASSERT_EQ(r.code, 0) << command << "\n" << r.err;
}
}  // namespace

TEST(JsonReaders, NcduAndGduReadEveryKindOfDrive) {
    for (const char* tool : {"ncdu", "gdu", "mkfs.fat", "mcopy", "genisoimage", "qemu-img", "gzip"}) {
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed (Debian package: ncdu, gdu, dosfstools, mtools, "
                                                 "genisoimage, qemu-utils); the export is not checked against the readers";
    }
    TempDir tmp;
    // Long names, a name beyond ASCII, nesting, an empty file and an empty
    // directory; and one tree of 8.3 names, one of them in lower case.
    make_tree(tmp, "long", {{"README.TXT", 100}, {"A long file name.txt", 1500}, {"M\xC3\xBCller Stra\xC3\x9F" "e.doc", 7},
                            {"Sub Directory/inner file.dat", 3000}, {"Sub Directory/Deeper/x.bin", 1},
                            {"EMPTY.TXT", 0}, {"another empty file", 0}},
              {"EMPTYDIR", "Empty folder"});
    make_tree(tmp, "short", {{"README.TXT", 100}, {"notes.txt", 1500}, {"DATA/INNER.DAT", 3000},
                             {"DATA/DEEPER/X.BIN", 1}, {"EMPTY.TXT", 0}},
              {"EMPTYDIR"});
    const std::string d = tmp.path().string();
    sh("mkfs.fat -C '" + d + "/floppy.img' 1440 >/dev/null && mcopy -s -i '" + d + "/floppy.img' '" + d +
       "/short/'* ::");
    sh("mkfs.fat -F 32 -s 2 -C '" + d + "/fat32.img' 70000 >/dev/null && mcopy -s -i '" + d + "/fat32.img' '" + d +
       "/long/'* ::");
    sh("genisoimage -quiet -J -V JOLIET -o '" + d + "/joliet.iso' '" + d + "/long'");
    sh("gzip -c '" + d + "/floppy.img' > '" + d + "/floppy.img.gz'");
    sh("qemu-img convert -f raw -O qcow2 '" + d + "/floppy.img' '" + d + "/floppy.qcow2'");

    struct Case { const char* what; std::string mapped; Want want; };
    const Case cases[] = {
        {"host directory", d + "/long", want_of(tmp / "long", host_blocks)},
        {"FAT12 floppy", d + "/floppy.img", want_of(tmp / "short", rounded_to(512))},
        {"FAT32 with VFAT long names", d + "/fat32.img", want_of(tmp / "long", rounded_to(1024))},
        {"ISO 9660 with Joliet names", d + "/joliet.iso", want_of(tmp / "long", rounded_to(2048))},
        {"gzip'd floppy", d + "/floppy.img.gz", want_of(tmp / "short", rounded_to(512))},
        {"qcow2 floppy", d + "/floppy.qcow2", want_of(tmp / "short", rounded_to(512))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = d + "/export.json";
        const zt::CommandResult z = zt::run_command("env -u DOSDRIVE_C DOSDRIVE_B='" + c.mapped + "' " +
                                                    std::string(ZT_BINARY_DIR) + "/zorvi B --json > '" + json + "'");
        ASSERT_EQ(z.code, 0) << z.err;
        EXPECT_EQ(z.err, "");
        const std::string exported = read_file(json);
        Export ours = read_export(exported);
        EXPECT_EQ(ours.root.name, "B:\\");

        const zt::CommandResult n = zt::run_command("ncdu -0 -f '" + json + "' -o -");
        ASSERT_EQ(n.code, 0) << n.err;
        Export theirs = read_export(n.out);
        EXPECT_EQ(theirs.root.name, "B:\\");
        EXPECT_EQ(count_items(theirs.root), count_items(ours.root));
        expect_same(theirs.root, c.want, "B:\\");

        const zt::CommandResult g = zt::run_command("gdu -f '" + json + "' -n -p --no-prefix");
        ASSERT_EQ(g.code, 0) << g.err;
        EXPECT_EQ(gdu_lines(g.out), gdu_wanted(c.want)) << g.out;

        // What a run that ends early leaves, an export cut short, is
        // refused by both.
        write_file(json, exported.substr(0, exported.size() / 2));
        const zt::CommandResult cut = zt::run_command("ncdu -0 -f '" + json + "' -o -");
        EXPECT_NE(cut.err.find(" byte "), std::string::npos) << "ncdu names where the input breaks off: " << cut.err;
        EXPECT_THROW(read_export(cut.out), std::runtime_error);
        EXPECT_EQ(zt::run_command("gdu -f '" + json + "' -n -p --no-prefix").code, 1);
    }
}

// The program's own ends: what it says on standard error and its exit
// status are the report's.
TEST(JsonReaders, TheProgramEndsAsTheReportDoes) {
    TempDir tmp;
    tmp.file("tree/A.TXT", "a");
    tmp.file("tree/LOCKED/B.TXT", "b");
    fs::permissions(tmp / "tree/LOCKED", fs::perms::none);
    const std::string run = "cd / && env -u DOSDRIVE_C SOURCE_DATE_EPOCH=86400 DOSDRIVE_A=" +
                            shell_quoted(tmp / "tree") + " DOSDRIVE_B=/nonexistent " + ZT_BINARY_DIR + "/zorvi ";
    {
        SCOPED_TRACE("a directory that cannot be read");
        const std::string got = zt::run_unprivileged([&] {
            const CommandResult r = run_command(run + "A --json");
            return std::to_string(r.code) + "\n" + r.err + "\x01" + r.out;
        });
        const size_t split = got.find('\x01');
        ASSERT_NE(split, std::string::npos) << got;
        EXPECT_EQ(got.substr(0, 2), "0\n");
        EXPECT_NE(got.find("LOCKED\\ (" + (tmp / "tree/LOCKED").string() + ") not read in full: Permission denied"),
                  std::string::npos)
            << got;
        Export e = read_export(got.substr(split + 1));
        EXPECT_EQ(e.metadata.member("timestamp")->number, 86400);
        EXPECT_TRUE(e.root.children.at("LOCKED").read_error);
        EXPECT_TRUE(e.root.children.at("LOCKED").children.empty());
        EXPECT_FALSE(e.root.children.at("A.TXT").read_error);
    }
    std::string version = run_command(std::string(ZT_BINARY_DIR) + "/zorvi --version").out;   // "zorvi 1.2.3\n"
    version = version.substr(version.find(' ') + 1);
    version.pop_back();
    struct Case { const char* what; std::string words; int code; std::string out, err; };
    const Case cases[] = {
        {"a mapping that cannot be used", "B --json", 15,
         "[1,2,{\"progname\":\"zorvi\",\"progver\":\"" + version + "\",\"timestamp\":86400},\n"
         "[{\"name\":\"B:\\\\\",\"read_error\":true}]]\n",
         "DOSDRIVE_B=/nonexistent: No such file or directory; drive B: does not exist\n"},
        {"standard output closed", "A --json >&-", 6, "",
         "Runtime error 006 at 0000:0000.\r\nzorvi: standard output: Bad file descriptor\n"},
        {"no drive", "--json /S", 1, "", "zorvi: --json needs a drive letter, as in: zorvi A --json\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult r = run_command(run + c.words);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    }
}
