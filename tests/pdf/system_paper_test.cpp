// The system's paper, as libpaper reads it: PAPERSIZE, then the file
// PAPERCONF names (standing in for /etc/papersize), then Letter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "system_paper.h"
#include "support/temp_dir.h"

using namespace zorvi_pdf;

namespace {
// Sets or removes a variable for one scope.
class ScopedVariable {
public:
    // Copies the old value before changing anything, because setenv may invalidate the pointer
    // getenv returned. An empty optional removes the variable, which differs from setting it to an
    // empty string.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A variable that did not exist before is removed again, not left behind empty.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, at the wrong moment.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the uses below pass literals.
    const char* name_;
    std::optional<std::string> old_;
};
}  // namespace

TEST(SystemPaper, ComesFromPapersizeThenThePaperFileThenLetter) {
    const zt::TempDir dir;
    dir.file("a4", "a4\n");
    dir.file("letter-commented", "# the office printer\n  Letter  \n");
    dir.file("legal", "legal\n");
    const std::optional<std::string> kUnset;
    // A PAPERSIZE that names an unsupported paper ends in Letter with a warning, even though the
    // file says a4. In the last case the first "legal" is the end of the file's path, the second
    // its content.
    const struct {
        const char* name;
        std::optional<std::string> papersize;
        std::string paper_file;
        Paper paper;
        std::string warning;
    } cases[] = {
        {"PAPERSIZE a4", "a4", "letter-commented", Paper::a4, ""},
        {"PAPERSIZE wins over the file", "letter", "a4", Paper::letter, ""},
        {"PAPERSIZE in capitals", "A4", "letter-commented", Paper::a4, ""},
        {"the file", kUnset, "a4", Paper::a4, ""},
        {"the file's first word after a comment", kUnset, "letter-commented", Paper::letter, ""},
        {"no file: Letter", kUnset, "missing", Paper::letter, ""},
        {"a paper that is not set: Letter, said", "legal", "a4", Paper::letter,
         "PAPERSIZE names the paper 'legal'; zorvi-pdf sets letter or a4: using letter"},
        {"the same from the file", kUnset, "legal", Paper::letter, "legal names the paper 'legal'"},
    };
    for (const auto& c : cases) {
        // Both variables live for one pass of the loop, so no case sees the settings of another.
        const ScopedVariable papersize("PAPERSIZE", c.papersize);
        const ScopedVariable paperconf("PAPERCONF", (dir / c.paper_file).string());
        std::string warning;
        EXPECT_EQ(system_paper(warning), c.paper) << c.name;
        if (c.warning.empty())
            EXPECT_EQ(warning, "") << c.name;
        else
            EXPECT_NE(warning.find(c.warning), std::string::npos) << c.name << ": " << warning;
    }
}
