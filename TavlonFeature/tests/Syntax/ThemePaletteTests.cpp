/*
 * Checks how the default colours relate to each other, by luminance for backgrounds and by alpha
 * for text, so that single shades can change without breaking the tests.
 */
#include <gtest/gtest.h>

#include "Syntax/ThemePalette.h"

using namespace tavlon;

TEST(ThemePaletteTest, DefaultChromeShadesComeFromThePaneBackgroundAndText)
{
    const ThemePalette palette = ThemePalette::defaults();
    const double paneLight = relativeLuminance(palette.paneBackground.light);
    const double paneDark = relativeLuminance(palette.paneBackground.dark);
    // Light backgrounds darken toward black; dark ones lighten (shaded, faint) or deepen.
    EXPECT_LT(relativeLuminance(palette.faintBackground.light), paneLight);
    // With the line above and the one below, this fixes the light order from darkest to lightest:
    // deep, shaded, faint, pane.
    EXPECT_LT(relativeLuminance(palette.shadedBackground.light), relativeLuminance(palette.faintBackground.light));
    EXPECT_LT(relativeLuminance(palette.deepBackground.light), relativeLuminance(palette.shadedBackground.light));
    EXPECT_GT(relativeLuminance(palette.faintBackground.dark), paneDark);
    EXPECT_GT(relativeLuminance(palette.shadedBackground.dark), relativeLuminance(palette.faintBackground.dark));

    // rgb() leaves alpha out: primary text has the text colour itself, and the levels below are
    // told apart by opacity. The tolerance allows for alpha being stored as an integer.
    EXPECT_EQ(palette.primaryText.light.rgb(), palette.text.light.rgb());
    EXPECT_NEAR(palette.primaryText.light.alphaF(), 1.0, 1e-3);
    EXPECT_NEAR(palette.secondaryText.light.alphaF(), 0.6, 1e-3);
    EXPECT_NEAR(palette.secondaryText.dark.alphaF(), 0.62, 1e-3);
    EXPECT_NEAR(palette.tertiaryText.light.alphaF(), 0.4, 1e-3);
    EXPECT_NEAR(palette.tertiaryText.dark.alphaF(), 0.42, 1e-3);
    EXPECT_NEAR(palette.searchHitMinimap.light.alphaF(), 0.9, 1e-3);
}
