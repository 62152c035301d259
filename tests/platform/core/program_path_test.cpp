/*
 * Checks that split_path cuts a path into directory, name and extension, each shortened to a fixed
 * capacity.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/program_path.h"

using namespace plat;

TEST(SplitPath, DirectoryNameAndExtensionEachCutToCapacity) {
    struct Case { std::string path, dir, name, ext; };
    // The capacities seen here are 67 characters for the directory, 8 for the name and 4 for the
    // extension with its dot. The extension starts at the first dot after the last separator, so
    // ARCHIVE.TAR.GZ gives .TAR.
    const Case cases[] = {
        {"C:\\DOS\\TAVRIN.EXE", "C:\\DOS\\", "TAVRIN", ".EXE"},
        {"TAVRIN", "", "TAVRIN", ""},
        {"A:FILE.TXT", "A:", "FILE", ".TXT"},
        {"C:\\DIR.X\\NAME", "C:\\DIR.X\\", "NAME", ""},
        {"/usr/local/bin/tavrin", "/usr/local/bin/", "tavrin", ""},
        {"ARCHIVE.TAR.GZ", "", "ARCHIVE", ".TAR"},
        {"VERYLONGNAME.HTML", "", "VERYLONG", ".HTM"},
        {".PROFILE", "", "", ".PRO"},
        {"C:\\", "C:\\", "", ""},
        {"\\" + std::string(70, 'D') + "\\F.X", "\\" + std::string(66, 'D'), "F", ".X"},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a part the path lacks is emptied, not left alone.
        std::string dir = "junk", name = "junk", ext = "junk";
        split_path(c.path, dir, name, ext);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}
