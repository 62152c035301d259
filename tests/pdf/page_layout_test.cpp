// Where report lines land on a sheet.
#include <gtest/gtest.h>

#include "page_layout.h"

using namespace zorvi_pdf;

namespace {
// DejaVu Sans Mono's metrics, and a font of other proportions.
const FontMetrics kDejaVuMono{0.602, 0.928, 0.236};
const FontMetrics kWideFont{0.75, 0.8, 0.2};
}  // namespace

TEST(PageLayout, SetsTwelveCharactersPerInchAndTheLinePitchCentred) {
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
        const PageLayout l = lay_out_page(c.paper, c.lpi, c.font);
        const SheetSize sheet = sheet_size(c.paper);
        const size_t lines = c.lpi == 6 ? 66 : 88;
        SCOPED_TRACE(testing::Message() << "lpi " << c.lpi << ", sheet width " << sheet.width);
        EXPECT_DOUBLE_EQ(l.pitch, c.pitch);
        EXPECT_NEAR(l.font_size * c.font.advance, 6.0, 1e-9) << "character width";
        EXPECT_NEAR(l.font_size * l.vertical_scale * (c.font.ascent + c.font.descent), c.pitch, 1e-9)
            << "a character cell is one line high";
        EXPECT_NEAR(l.left, c.left, 1e-3);
        EXPECT_NEAR(sheet.width - (l.left + 97 * 6), c.left, 1e-3) << "right margin";
        const double cell_ascent = c.font.ascent * l.font_size * l.vertical_scale;
        const double cell_descent = c.font.descent * l.font_size * l.vertical_scale;
        EXPECT_NEAR(sheet.height - (l.baseline(0) + cell_ascent), c.top_margin, 1e-3) << "top of line 1";
        EXPECT_NEAR(l.baseline(lines - 1) - cell_descent, c.top_margin, 1e-3) << "bottom of the last line";
        EXPECT_DOUBLE_EQ(l.baseline(0) - l.baseline(1), c.pitch);
    }
}

TEST(PageLayout, KnowsThePaperNames) {
    EXPECT_EQ(paper_from_name("letter"), Paper::letter);
    EXPECT_EQ(paper_from_name("A4"), Paper::a4);
    EXPECT_EQ(paper_from_name("Letter"), Paper::letter);
    EXPECT_EQ(paper_from_name("a5"), std::nullopt);
    EXPECT_EQ(paper_from_name(""), std::nullopt);
    EXPECT_NEAR(sheet_size(Paper::a4).width, 595.276, 1e-3);
    EXPECT_NEAR(sheet_size(Paper::a4).height, 841.89, 1e-3);
    EXPECT_EQ(sheet_size(Paper::letter).width, 612);
    EXPECT_EQ(sheet_size(Paper::letter).height, 792);
}
