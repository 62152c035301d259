/*
 * Makes document titles, either from a report's title line or from a file name. report_title()
 * cuts the volume name and the date out from between three labels and gives an empty string when a
 * label is missing or out of order. file_title() decodes the name one character at a time and puts
 * U+FFFD where that fails.
 */
#include "report_title.h"

#include <filesystem>
#include <string_view>

#include "core/cp437.h"

namespace zorvi_pdf {

namespace {
constexpr std::string_view kVolumeLabel = "Volume Name:";
constexpr std::string_view kDateLabel = "Report Generated:";
constexpr std::string_view kPageLabel = "Page:";
constexpr char32_t kReplacement = 0xFFFD;

std::string_view trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    // Without this, substr() would throw for a text of blanks, since npos lies past its end.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Runs of blanks as one, as a title reads.
std::string single_spaced(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' || out.empty() || out.back() != ' ') out.push_back(c);
    return out;
}

// Three bytes reach up to 0xFFFF, so `c` must be below 0x10000. U+FFFD becomes EF BF BD.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
}  // namespace

std::string report_title(const ReportPage& first_page) {
    if (first_page.lines.size() < 2) return {};
    const std::string_view line = first_page.lines[1];
    const size_t volume = line.find(kVolumeLabel);
    const size_t date = line.find(kDateLabel);
    // The last match is taken, so that "Page:" inside a volume name does not upset the order of
    // the labels.
    const size_t page = line.rfind(kPageLabel);
    if (volume == std::string_view::npos || date == std::string_view::npos || page == std::string_view::npos ||
        !(volume < date && date < page))
        return {};
    const size_t name_at = volume + kVolumeLabel.size();
    const size_t when_at = date + kDateLabel.size();
    // No label contains the capital letter that begins the next one, so labels in order cannot
    // overlap and neither length below drops under zero.
    const std::string_view name = trimmed(line.substr(name_at, date - name_at));
    const std::string when = single_spaced(trimmed(line.substr(when_at, page - when_at)));
    if (name.empty() || when.empty()) return {};
    std::string title = "Disk map of ";
    // The name is converted byte by byte and keeps its inner blanks, while runs of blanks in the
    // date have become one.
    for (char c : name) plat::append_cp437_utf8(title, static_cast<uint8_t>(c));
    return title + ", " + when;
}

std::string file_title(const std::string& path) {
    // A path that ends in a slash has no last part and gives an empty title.
    const std::string name = std::filesystem::path(path).filename().string();
    std::string title;
    for (size_t at = 0; at < name.size();) {
        // One character at a time, so that one bad byte costs one character.
        size_t length = 1;
        // The lead byte only proposes a length; it is checked against the bytes left, since a name
        // may end in the middle of a character.
        const auto lead = static_cast<unsigned char>(name[at]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        std::u32string decoded;
        if (at + length <= name.size() && plat::decode_utf8(std::string_view(name).substr(at, length), decoded) &&
            decoded.size() == 1 && decoded[0] != 0 && decoded[0] < 0x10000) {
            append_utf8(title, decoded[0]);
            at += length;
        } else {
            append_utf8(title, kReplacement);
            ++at;
        }
    }
    return title;
}

}  // namespace zorvi_pdf
