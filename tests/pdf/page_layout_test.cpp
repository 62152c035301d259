// Where report lines land on a sheet.
#include <gtest/gtest.h>

#include <algorithm>

#include "page_layout.h"

using namespace zorvi_pdf;

namespace {
// DejaVu Sans Mono's metrics, and a font of other proportions.
const FontMetrics kDejaVuMono{0.602, 0.928, 0.236};
// For 6 points a character this font needs size 6 / 0.75 = 8, and a cell of 8 * (0.8 + 0.2) = 8
// points must stretch by 1.125 to fill a 9-point line. DejaVu's numbers would hide a layout that
// had them built in.
const FontMetrics kWideFont{0.75, 0.8, 0.2};
// 72 points and 25.4 mm make an inch, so 5 mm is about 14.173 points.
constexpr double kFiveMm = 72 * 5 / 25.4;

// The block's edges on the sheet: the character cells of `columns`
// columns and the page's 66 or 88 lines.
struct Block {
    double left, right, top, bottom;   // margins, points
};
// Heights count upwards from the bottom of the sheet, so the top margin is what remains above the
// first baseline plus the ascent, and the bottom margin is the last baseline less the descent.
// Both page lengths come to 792 points: 66 lines of 12 or 88 lines of 9.
Block block_of(const PageLayout& l, Paper paper, size_t columns, int lpi, const FontMetrics& font) {
    const SheetSize sheet = sheet_size(paper);
    const size_t lines = lpi == 6 ? 66 : 88;
    const double cell_ascent = font.ascent * l.font_size * l.vertical_scale;
    const double cell_descent = font.descent * l.font_size * l.vertical_scale;
    return {l.left, sheet.width - (l.left + static_cast<double>(columns) * l.character_pitch),
            sheet.height - (l.baseline(0) + cell_ascent), l.baseline(lines - 1) - cell_descent};
}
}  // namespace

// The block is 97 * 6 = 582 points wide and 792 high. Centred on Letter that leaves (612 - 582) /
// 2 = 15 at the sides and nothing above; on A4 it leaves (595.276 - 582) / 2 = 6.638 and (841.89 -
// 792) / 2 = 24.945.
TEST(PageLayout, ExactSetsTwelveCharactersPerInchAndTheLinePitchCentred) {
    const struct {
        Paper paper;
        int lpi;
        FontMetrics font;
        double pitch, left, top_margin;
    } cases[] = {
        {Paper::letter, 6, kDejaVuMono, 12, 15, 0},
        {Paper::letter, 8, kDejaVuMono, 9, 15, 0},
        {Paper::a4, 6, kDejaVuMono, 12, 6.638, 24.945},
        {Paper::a4, 8, kWideFont, 9, 6.638, 24.945},
    };
    for (const auto& c : cases) {
        const PageLayout l = lay_out_page(c.paper, Pitch::exact, {c.lpi, 97}, c.font);
        SCOPED_TRACE(testing::Message() << "lpi " << c.lpi << ", sheet width " << sheet_size(c.paper).width);
        EXPECT_DOUBLE_EQ(l.pitch, c.pitch);
        EXPECT_DOUBLE_EQ(l.character_pitch, 6.0);
        EXPECT_NEAR(l.font_size * c.font.advance, 6.0, 1e-9) << "character width";
        EXPECT_NEAR(l.font_size * l.vertical_scale * (c.font.ascent + c.font.descent), c.pitch, 1e-9)
            << "a character cell is one line high";
        const Block b = block_of(l, c.paper, 97, c.lpi, c.font);
        EXPECT_NEAR(b.left, c.left, 1e-3);
        EXPECT_NEAR(b.right, c.left, 1e-3);
        EXPECT_NEAR(b.top, c.top_margin, 1e-3) << "top of line 1";
        EXPECT_NEAR(b.bottom, c.top_margin, 1e-3) << "bottom of the last line";
        EXPECT_DOUBLE_EQ(l.baseline(0) - l.baseline(1), c.pitch);
    }
}

TEST(PageLayout, KeepsFiveMillimetresFromEveryEdgeScaledAlikeAndCentred) {
    const struct {
        Paper paper;
        int lpi;
        size_t columns;
        FontMetrics font;
        // The scale is the smaller of the two that fit. On Letter with 97 columns the height
        // allows 763.654 / 792 = 0.964 and the width 583.654 / 582 = 1.003, so the height decides;
        // with 104 columns the width allows just 583.654 / 624 = 0.935 and takes over.
        double scale;   // what sets it: the height on Letter, the width on A4 and for wide lines
    } cases[] = {
        {Paper::letter, 6, 97, kDejaVuMono, (792 - 2 * kFiveMm) / 792},
        {Paper::letter, 8, 97, kWideFont, (792 - 2 * kFiveMm) / 792},
        {Paper::a4, 6, 97, kDejaVuMono, (595.276 - 2 * kFiveMm) / 582},
        {Paper::a4, 8, 97, kDejaVuMono, (595.276 - 2 * kFiveMm) / 582},
        {Paper::letter, 6, 104, kDejaVuMono, (612 - 2 * kFiveMm) / 624},
        {Paper::a4, 8, 140, kDejaVuMono, (595.276 - 2 * kFiveMm) / 840},
        {Paper::letter, 8, 40, kDejaVuMono, (792 - 2 * kFiveMm) / 792},   // narrow lines take 97 columns' room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lpi " << c.lpi << ", " << c.columns << " columns, sheet width "
                                        << sheet_size(c.paper).width);
        const PageLayout l = lay_out_page(c.paper, Pitch::within_margins, {c.lpi, c.columns}, c.font);
        EXPECT_NEAR(l.character_pitch, 6 * c.scale, 1e-6);
        EXPECT_NEAR(l.pitch, 72.0 / c.lpi * c.scale, 1e-6) << "the line pitch shrinks alike";
        EXPECT_NEAR(l.font_size * c.font.advance, l.character_pitch, 1e-9);
        EXPECT_NEAR(l.font_size * l.vertical_scale * (c.font.ascent + c.font.descent), l.pitch, 1e-9);
        // A 40-column page is measured as if it had 97, because the layout reserves that room and
        // centres it, not the short lines.
        const size_t columns = std::max<size_t>(c.columns, 97);
        const Block b = block_of(l, c.paper, columns, c.lpi, c.font);
        for (double margin : {b.left, b.right, b.top, b.bottom}) EXPECT_GE(margin, kFiveMm - 1e-6);
        // The tightest margin has to be exactly 5 mm; otherwise a layout that shrank the page too
        // far would pass the check above.
        EXPECT_NEAR(std::min({b.left, b.right, b.top, b.bottom}), kFiveMm, 1e-6) << "no smaller than it must be";
        EXPECT_NEAR(b.left, b.right, 1e-6);
        EXPECT_NEAR(b.top, b.bottom, 1e-6);
    }
}

// With 101 columns a character gets 582 / 101 = 5.762 points instead of 6. Just the width gives
// way: the left edge, the line pitch and the first baseline stay those of a 97-column page.
TEST(PageLayout, ExactFitsAWideLineIntoTheRoomOf97ColumnsAtTheSameLinePitch) {
    for (Paper paper : {Paper::letter, Paper::a4}) {
        for (size_t columns : {98u, 101u, 256u}) {
            const PageLayout l = lay_out_page(paper, Pitch::exact, {8, columns}, kDejaVuMono);
            const PageLayout narrow = lay_out_page(paper, Pitch::exact, {8, 97}, kDejaVuMono);
            SCOPED_TRACE(testing::Message() << columns << " columns");
            EXPECT_NEAR(l.character_pitch * static_cast<double>(columns), 582, 1e-9);
            EXPECT_NEAR(l.left, narrow.left, 1e-9);
            EXPECT_DOUBLE_EQ(l.pitch, 9);
            EXPECT_NEAR(l.first_baseline, narrow.first_baseline, 1e-9);
        }
    }
}

// Names match whatever their case, and an unknown or empty name gives no paper instead of a
// default.
TEST(PageLayout, KnowsThePaperNames) {
    EXPECT_EQ(paper_from_name("letter"), Paper::letter);
    EXPECT_EQ(paper_from_name("A4"), Paper::a4);
    EXPECT_EQ(paper_from_name("Letter"), Paper::letter);
    EXPECT_EQ(paper_from_name("a5"), std::nullopt);
    EXPECT_EQ(paper_from_name(""), std::nullopt);
    // A4 is 210 by 297 mm, which is no whole number of points (210 * 72 / 25.4 = 595.276), hence
    // the tolerance. Letter's 8.5 by 11 inches are exactly 612 by 792.
    EXPECT_NEAR(sheet_size(Paper::a4).width, 595.276, 1e-3);
    EXPECT_NEAR(sheet_size(Paper::a4).height, 841.89, 1e-3);
    EXPECT_EQ(sheet_size(Paper::letter).width, 612);
    EXPECT_EQ(sheet_size(Paper::letter).height, 792);
}
