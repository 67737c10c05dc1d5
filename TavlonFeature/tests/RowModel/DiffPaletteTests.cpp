/*
 * Pins the exact numbers and geometry of a diff view's drawing helpers: palette colours, theme
 * search colours, hairlines, banded fills, the editor font and digit widths. Most colour tests
 * resolve a light and dark pair under one appearance and compare the channels through a shared
 * tolerance check. The drawing tests paint into an image and inspect its pixels, so they depend on
 * device pixel ratios as well as on coordinates. Tests share no objects, only a fixture that
 * clears one environment variable before each body runs.
 */
#include <gtest/gtest.h>

#include "Syntax/DiffPalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

using namespace tavlon;

namespace {

QColor grey(double level, double alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// The tolerance is finer than one 8-bit step, 1/255 or about 0.0039, so a result rounded to 8 bits
// per channel can fail. The checks are non-fatal, so one call reports every channel that is off.
void expectColor(const QColor& actual, double red, double green, double blue, double alpha)
{
    EXPECT_NEAR(actual.redF(), red, 1e-3);
    EXPECT_NEAR(actual.greenF(), green, 1e-3);
    EXPECT_NEAR(actual.blueF(), blue, 1e-3);
    EXPECT_NEAR(actual.alphaF(), alpha, 1e-3);
}

class DiffPaletteTest : public ::testing::Test {
protected:
    // Removes the variable from the whole process, so a value inherited from the shell that runs
    // the tests is gone before a test body starts. Nothing puts it back afterwards.
    void SetUp() override { qunsetenv("TAVLON_FORCE_APPEARANCE"); }
};

} // namespace

TEST_F(DiffPaletteTest, ColoursFollowTheAppearanceTheyAreDrawnIn)
{
    // Window and text are set as opposites, 0.1 against 0.9 and 0.95 against 0.05, so each palette
    // is plainly dark or plainly light.
    QPalette dark;
    dark.setColor(QPalette::Window, grey(0.1));
    dark.setColor(QPalette::WindowText, grey(0.9));
    QPalette light;
    light.setColor(QPalette::Window, grey(0.95));
    light.setColor(QPalette::WindowText, grey(0.05));

    expectColor(DiffPalette::addedFill().resolved(appearanceFor(dark)), 0.28, 0.62, 0.36, 0.2);
    expectColor(DiffPalette::addedFill().resolved(appearanceFor(light)), 0.36, 0.72, 0.42, 0.16);
    expectColor(DiffPalette::hairline().resolved(Appearance::dark), 1, 1, 1, 0.1);
    expectColor(DiffPalette::secondaryInk().resolved(Appearance::light), 0.35, 0.35, 0.35, 1);
    expectColor(DiffPalette::findMatchMinimap().resolved(Appearance::dark), 1, 0.74, 0.24, 0.9);
    // The dark value comes first here, while the DynamicColor constructor takes the light one
    // first. Swapping the order in either place exchanges the two appearances.
    EXPECT_EQ(DiffPalette::choose(Appearance::dark, 1, 2), 1);
    EXPECT_EQ(DiffPalette::choose(Appearance::light, 1, 2), 2);
}

TEST_F(DiffPaletteTest, KindColoursExistOnlyForChangedRows)
{
    // Context and filler rows yield an empty result rather than a transparent colour, so callers
    // have to test for a value before they resolve it.
    for (const RowKind kind : { RowKind::context, RowKind::filler }) {
        EXPECT_FALSE(DiffPalette::rowTint(kind));
        EXPECT_FALSE(DiffPalette::chipFill(kind));
        EXPECT_FALSE(DiffPalette::markerInk(kind));
    }
    expectColor(DiffPalette::rowTint(RowKind::changed)->resolved(Appearance::dark), 0.3, 0.5, 0.94, 0.28);
    expectColor(DiffPalette::chipFill(RowKind::removed)->resolved(Appearance::light), 0.82, 0.3, 0.3, 1);
    expectColor(DiffPalette::markerInk(RowKind::added)->resolved(Appearance::dark), 0.44, 0.8, 0.52, 1);
}

TEST_F(DiffPaletteTest, BackgroundsAreBlendedPerAppearance)
{
    struct Case {
        const char* name;
        // A plain function pointer lets one loop run all three derivations, which share this
        // signature.
        DynamicColor (*derive)(const DynamicColor&, const DynamicColor&);
        double light;
        double dark;
    };
    const Case cases[] = {
        { "shaded", DiffPalette::shadedBackground, 0.955, 0.06 },
        { "faint", DiffPalette::faintBackground, 0.965, 0.045 },
        { "deep", DiffPalette::deepBackground, 0.9, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A dynamic input is read under the appearance of its side only.
        const DynamicColor derived = c.derive(DynamicColor(grey(1), grey(0.5)), DynamicColor(grey(0.5), grey(0)));
        expectColor(derived.light, c.light, c.light, c.light, 1);
        expectColor(derived.dark, c.dark, c.dark, c.dark, 1);
    }
}

TEST_F(DiffPaletteTest, AccentSetLowersAlphaInTwoSteps)
{
    const auto set = DiffPalette::accentSet(QColor::fromRgbF(0.2f, 0.4f, 0.8f), QColor::fromRgbF(0.3f, 0.5f, 0.9f));
    expectColor(set[0].light, 0.2, 0.4, 0.8, 1);
    expectColor(set[0].dark, 0.3, 0.5, 0.9, 1);
    // The steps differ slightly by appearance: alpha goes 1, 0.6, 0.4 in light and 1, 0.62, 0.42
    // in dark.
    EXPECT_NEAR(set[1].light.alphaF(), 0.6, 1e-3);
    EXPECT_NEAR(set[1].dark.alphaF(), 0.62, 1e-3);
    EXPECT_NEAR(set[2].light.alphaF(), 0.4, 1e-3);
    EXPECT_NEAR(set[2].dark.alphaF(), 0.42, 1e-3);
}

TEST_F(DiffPaletteTest, LuminanceWeighsSrgbComponents)
{
    EXPECT_NEAR(relativeLuminance(QColor::fromRgbF(1, 0, 0)), 0.2126, 1e-4);
    EXPECT_NEAR(relativeLuminance(QColor::fromRgbF(0, 1, 0)), 0.7152, 1e-4);
    // A grey of 0.4 keeps luminance 0.4 because the weights apply directly to the encoded
    // components; linearising first would give about 0.13.
    EXPECT_NEAR(relativeLuminance(QColor::fromHsvF(0, 0, 0.4f)), 0.4, 1e-3); // converted first
}

TEST_F(DiffPaletteTest, ReadableColourStandsOutFromTheBackground)
{
    struct Case {
        double color;
        double background;
        double expected;
    };
    // The background's own level picks the direction, not the appearance argument, which is light
    // in every case. A gap of 0.15 or 0.1 triggers a 35 percent blend, so 0.3 on 0.45 becomes
    // 0.545 and 0.5 on 0.6 becomes 0.325.
    const Case cases[] = {
        { 0.3, 0.45, 0.3 * 0.65 + 0.35 }, // too close on a dark background: toward white
        { 0.3, 0.55, 0.3 }, // 0.25 apart: unchanged
        { 0.5, 0.6, 0.5 * 0.65 }, // too close on a light background: toward black
    };
    for (const Case& c : cases) {
        const QColor readable
            = DiffPalette::readableColor(DynamicColor(grey(c.color)), grey(c.background), Appearance::light);
        expectColor(readable, c.expected, c.expected, c.expected, 1);
    }
    // A dynamic colour is read under the given appearance.
    const QColor dark = DiffPalette::readableColor(
        DynamicColor(grey(0.9), grey(0.3)), DynamicColor(grey(0.1), grey(0.55)), Appearance::dark);
    expectColor(dark, 0.3, 0.3, 0.3, 1);
    // Without a colour the result is the application's active highlight. Converting to RGB matters
    // because QColor equality also compares the colour spec.
    EXPECT_EQ(DiffPalette::readableColor(std::nullopt, grey(0.5), Appearance::light),
        QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight).toRgb());
}

TEST_F(DiffPaletteTest, SearchColoursFallBackFromThemeToDerivedToBuiltIn)
{
    const auto builtIn = DiffPalette::themeSearchColors(std::nullopt, Appearance::dark);
    expectColor(builtIn.hits, 0.98, 0.82, 0.2, 0.36);
    expectColor(builtIn.current, 1, 0.6, 0.15, 0.6);
    expectColor(builtIn.outline, 1, 0.78, 0.42, 0.85);
    expectColor(builtIn.overviewMark, 1, 0.74, 0.24, 0.9);
    // A theme with no search colours must act exactly like having no theme.
    EXPECT_EQ(DiffPalette::themeSearchColors(SyntaxTheme {}, Appearance::dark), builtIn);

    SyntaxTheme onlyMatch;
    onlyMatch.findMatch = QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.5f);
    const auto fromMatch = DiffPalette::themeSearchColors(onlyMatch, Appearance::light);
    // Hits keep the match colour at 55 percent of its alpha: 0.5 * 0.55 = 0.275. The current match
    // uses the theme colour untouched.
    expectColor(fromMatch.hits, 0.1, 0.2, 0.3, 0.275);
    EXPECT_EQ(fromMatch.current, *onlyMatch.findMatch);
    expectColor(fromMatch.outline, 0.1, 0.2, 0.3, 0.9);
    expectColor(fromMatch.overviewMark, 0.1, 0.2, 0.3, 0.9);

    SyntaxTheme onlyHighlight;
    onlyHighlight.findMatchHighlight = QColor::fromRgbF(0.4f, 0.5f, 0.6f, 0.7f);
    onlyHighlight.findMatchMinimap = QColor::fromRgbF(0.4f, 0.5f, 0.6f, 0.5f);
    const auto fromHighlight = DiffPalette::themeSearchColors(onlyHighlight, Appearance::light);
    EXPECT_EQ(fromHighlight.hits, *onlyHighlight.findMatchHighlight);
    // With only a highlight colour, the current match is derived the other way, by multiplying
    // alpha by 1.8: 0.7 * 1.8 = 1.26, which has to be limited to 1.
    expectColor(fromHighlight.current, 0.4, 0.5, 0.6, 1); // 1.26 capped
    expectColor(fromHighlight.outline, 0.72, 0.38, 0, 0.85);
    expectColor(fromHighlight.overviewMark, 0.4, 0.5, 0.6, 0.9); // raised to 0.9

    // Copying keeps the match colour set, which shows that an explicit border and minimap colour
    // win over the ones derived from it.
    SyntaxTheme full = onlyMatch;
    full.findMatchBorder = grey(0.2, 0.3);
    full.findMatchMinimap = grey(0.2, 0.95);
    const auto fromFull = DiffPalette::themeSearchColors(full, Appearance::light);
    EXPECT_EQ(fromFull.outline, *full.findMatchBorder);
    expectColor(fromFull.overviewMark, 0.2, 0.2, 0.2, 0.95); // above 0.9: kept
}

TEST_F(DiffPaletteTest, HairlineIsOneDevicePixelLeftOfX)
{
    const QRectF bounds(0, 0, 100, 50);
    // At ratio 2 one device pixel is 0.5 logical units, so the line spans 19.5 to 20 and ends
    // exactly at x. The second and third arguments are top and bottom, not top and height.
    const auto rect = hairlineRect(20, 10, 30, bounds, 2);
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, QRectF(19.5, 10, 0.5, 20));
    EXPECT_EQ(hairlineRect(20, -40, 400, bounds, 2), QRectF(19.5, 0, 0.5, 50)); // clipped to the view
    EXPECT_EQ(hairlineRect(20, -40, 400, bounds, 1), QRectF(19, 0, 1, 50));
    EXPECT_FALSE(hairlineRect(20, 30, 30, bounds, 2));
    EXPECT_FALSE(hairlineRect(20, 60, 80, bounds, 2)); // below the view
}

// A translucent fill made in bands covers each pixel once, as one fill does: no band edge is
// left out or drawn twice, at whole and fractional pixel ratios and from a top between pixels.
TEST_F(DiffPaletteTest, AFillInBandsIsTheOneFillItReplaces)
{
    const QColor translucent(200, 40, 40, 90);
    for (const qreal ratio : { 1.0, 1.5, 2.0 }) {
        // The tops exercise different alignments: 7.5 falls on device row 7.5 at ratio 1, 11.25 at
        // 1.5 and 15 at 2.
        for (const QRectF& rect : { QRectF(3, 0, 1, 400), QRectF(3, 7.5, 2, 333), QRectF(0, 10, 10, 50) }) {
            const auto filled = [&](bool banded) {
                QImage image(int(12 * ratio), int(420 * ratio), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::white);
                QPainter painter(&image);
                if (banded)
                    fillInBands(painter, rect, translucent);
                else
                    painter.fillRect(rect, translucent);
                return image;
            };
            // Comparing whole images also catches paint that lands outside the rectangle.
            EXPECT_EQ(filled(true), filled(false)) << "ratio " << ratio << ", top " << rect.top();
        }
    }
}

TEST_F(DiffPaletteTest, HairlineOfAViewWithoutWindowIsDrawnForA2xScreen)
{
    QWidget view;
    view.resize(100, 50);
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        drawHairline(painter, view, 20, -10, 80);
    }
    for (int y : { 0, 50, 99 }) {
        // Logical x 20 is device column 40, so only column 39 may be painted. A line made for
        // ratio 1 would also cover column 38. Rows 0 and 99 show that the span from -10 to 80
        // fills the full height of the view.
        EXPECT_EQ(qAlpha(image.pixel(38, y)), 0);
        EXPECT_GT(qAlpha(image.pixel(39, y)), 0);
        EXPECT_EQ(qAlpha(image.pixel(40, y)), 0);
    }
}

TEST_F(DiffPaletteTest, EditorFontIsAlwaysMonospaced)
{
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // No family, a null name, a proportional family and an unknown one all have to end at the
    // system's fixed font, with size and weight still applied.
    for (const std::optional<QString>& family : { std::optional<QString>(), std::optional<QString>(QString()),
             std::optional(QStringLiteral("DejaVu Sans")), std::optional(QStringLiteral("No Such Family Anywhere")) }) {
        const QFont font = editorFont(family, 13);
        EXPECT_EQ(font.family(), system.family()) << family.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(font.pointSizeF(), 13);
        EXPECT_EQ(font.weight(), QFont::Normal);
    }
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    // Installed fonts vary by machine, so a requested family is checked only where it exists and
    // is fixed pitch.
    if (QFontDatabase::hasFamily(mono) && QFontDatabase::isFixedPitch(mono)) {
        EXPECT_EQ(editorFont(mono, 11).family(), mono);
    }
}

TEST_F(DiffPaletteTest, DigitWidthFallsBackToSixTenthsOfTheSize)
{
    // Zero and negative measurements count as unusable and give 0.6 times the size: 12 * 0.6 =
    // 7.2. A positive one is returned unchanged.
    EXPECT_DOUBLE_EQ(digitWidth(0, 12), 7.2);
    EXPECT_DOUBLE_EQ(digitWidth(-1, 10), 6);
    EXPECT_DOUBLE_EQ(digitWidth(8.5, 12), 8.5);
    EXPECT_GT(digitWidth(editorFont(std::nullopt, 12)), 0);
}
