/*
 * Yields the path of the font file: the fixed Debian path when a regular file is there, otherwise
 * fontconfig's answer. Whether the file can be used as a font shows only when PdfDocument loads
 * it.
 */
#include "font_file.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <filesystem>

#include "core/unique_fd.h"

namespace zorvi_pdf {

namespace {
constexpr const char* kFamily = "DejaVu Sans Mono";
constexpr const char* kDebianPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

using ConfigHandle = plat::UniqueHandle<FcConfig, FcConfigDestroy>;
using PatternHandle = plat::UniqueHandle<FcPattern, FcPatternDestroy>;

std::string ask_fontconfig() {
    const ConfigHandle config(FcInitLoadConfigAndFonts());
    if (!config) return {};
    const PatternHandle wanted(FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book")));
    if (!wanted) return {};
    // fontconfig needs both substitutions made on the pattern before FcFontMatch; without them the
    // match may be wrong.
    FcConfigSubstitute(config.get(), wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    const PatternHandle found(FcFontMatch(config.get(), wanted.get(), &result));
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    // fontconfig always offers something; only the family itself will do.
    if (found && FcPatternGetString(found.get(), FC_FAMILY, 0, &family) == FcResultMatch &&
        std::strcmp(reinterpret_cast<const char*>(family), kFamily) == 0 &&
        FcPatternGetString(found.get(), FC_FILE, 0, &file) == FcResultMatch)
        return reinterpret_cast<const char*>(file);   // copied before `found` goes
    // Every failure ends as an empty path, which find_report_font turns into the message.
    return {};
}
}  // namespace

std::string find_report_font(std::string& error) {
    std::error_code ec;
    // With `ec` an unreadable directory counts as "not there" and the search goes on, where the
    // other overload would throw.
    if (std::filesystem::is_regular_file(kDebianPath, ec)) return kDebianPath;
    std::string path = ask_fontconfig();
    if (path.empty())
        error = std::string("the font ") + kFamily + " is not installed (Debian package fonts-dejavu-core)";
    return path;
}

}  // namespace zorvi_pdf
