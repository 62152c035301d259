#include "font_file.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <filesystem>

namespace zorvi_pdf {

namespace {
constexpr const char* kFamily = "DejaVu Sans Mono";
constexpr const char* kDebianPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string ask_fontconfig() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string path;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
    if (wanted) {
        FcConfigSubstitute(config, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config, wanted, &result);
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        // fontconfig always offers something; only the family itself will do.
        if (found && FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(family), kFamily) == 0 &&
            FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        if (found) FcPatternDestroy(found);
        FcPatternDestroy(wanted);
    }
    FcConfigDestroy(config);
    return path;
}
}  // namespace

std::string find_report_font(std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(kDebianPath, ec)) return kDebianPath;
    std::string path = ask_fontconfig();
    if (path.empty())
        error = std::string("the font ") + kFamily + " is not installed (Debian package fonts-dejavu-core)";
    return path;
}

}  // namespace zorvi_pdf
