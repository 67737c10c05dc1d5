#include <gtest/gtest.h>

#include "Support/Appearance.h"

using tavlon::Appearance;

// Checks that a palette's colors decide between light and dark until an environment variable
// forces one.
TEST(Appearance, FollowsPaletteUnlessForced)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(10, 10, 10));

    // A value inherited from the shell could override both palettes.
    qunsetenv("TAVLON_FORCE_APPEARANCE");
    EXPECT_EQ(tavlon::appearanceFor(dark), Appearance::dark);
    EXPECT_EQ(tavlon::appearanceFor(light), Appearance::light);

    // Each forced value meets the opposite palette, so the colors alone cannot pass.
    qputenv("TAVLON_FORCE_APPEARANCE", "dark");
    EXPECT_EQ(tavlon::appearanceFor(light), Appearance::dark);
    qputenv("TAVLON_FORCE_APPEARANCE", "light");
    EXPECT_EQ(tavlon::appearanceFor(dark), Appearance::light);
    // The environment is process-wide, so a leftover value would reach later tests.
    qunsetenv("TAVLON_FORCE_APPEARANCE");
}
