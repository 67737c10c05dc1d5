/*
 * Builds the interface colours as pairs of a light and a dark value, either built in or from a
 * theme for each side. Backgrounds and text are settled first, from the theme or else the system,
 * and the shades, text strengths and accent are then derived from them. One shared instance starts
 * with the built-in set and is overwritten whenever themes are applied.
 */
#include "Syntax/ThemePalette.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include "Support/SrgbColor.h"

namespace tavlon {

ThemePalette ThemePalette::defaults()
{
    ThemePalette palette;
    const QPalette system = QGuiApplication::palette();
    const QColor highlight = system.color(QPalette::Active, QPalette::Highlight);
    // The system offers one highlight at a time, that of its current scheme, so it serves both
    // sides.
    palette.accent = DynamicColor(highlight, highlight);
    palette.paneBackground = DynamicColor(Qt::white, rgb(0.12, 0.12, 0.13, 1));
    palette.shadedBackground = DiffPalette::shadedBackground(palette.paneBackground, palette.paneBackground);
    palette.faintBackground = DiffPalette::faintBackground(palette.paneBackground, palette.paneBackground);
    palette.deepBackground = DiffPalette::deepBackground(palette.paneBackground, palette.paneBackground);
    palette.text = DynamicColor(Qt::black, rgb(0.9, 0.9, 0.9, 1));
    const auto strengths = DiffPalette::accentSet(palette.text, palette.text);
    palette.primaryText = strengths[0];
    palette.secondaryText = strengths[1];
    palette.tertiaryText = strengths[2];
    palette.searchHit = DynamicColor(rgb(1.0, 0.86, 0.20, 0.50), rgb(0.98, 0.82, 0.20, 0.36));
    palette.currentSearchHit = DynamicColor(rgb(1.0, 0.62, 0.13, 0.72), rgb(1.0, 0.60, 0.15, 0.60));
    palette.searchHitBorder = DynamicColor(rgb(0.72, 0.38, 0.0, 0.85), rgb(1.0, 0.78, 0.42, 0.85));
    palette.searchHitMinimap = DynamicColor(rgb(0.86, 0.56, 0.02, 0.9), rgb(1.0, 0.74, 0.24, 0.9));
    return palette;
}

namespace {

// The palette's own appearance, whatever the application is forced to: the colours it holds are
// those of the scheme it was made for.
Appearance appearanceOfColors(const QPalette& palette)
{
    // Text lighter than its window means dark: window 30 and text 230 give dark, while equal
    // values give light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
        ? Appearance::dark
        : Appearance::light;
}

// The member pointer picks which search colour to pair, so the light and dark halves can't come
// from different fields.
DynamicColor both(const SearchColors& light, const SearchColors& dark, QColor SearchColors::*member)
{
    return DynamicColor(light.*member, dark.*member);
}

} // namespace

// The system palette holds one scheme only. When that is the scheme asked for, its active colour
// is returned; otherwise the built-in set stands in, with the pane background for Base and the
// text colour for other roles. On a dark system, asking for the light Base gives white.
QColor ThemePalette::systemColor(QPalette::ColorRole role, Appearance appearance)
{
    const QPalette system = QGuiApplication::palette();
    if (appearanceOfColors(system) == appearance)
        return system.color(QPalette::Active, role);
    const ThemePalette builtIn = defaults();
    const DynamicColor& color = role == QPalette::Base ? builtIn.paneBackground : builtIn.text;
    return color.resolved(appearance);
}

ThemePalette ThemePalette::applying(
    const std::optional<SyntaxTheme>& light, const std::optional<SyntaxTheme>& dark, std::optional<Appearance> forced)
{
    // With a forced appearance both sides ask for the same system scheme: forced dark makes
    // lightSide dark as well, so a missing background is dark in both halves.
    const Appearance lightSide = forced.value_or(Appearance::light);
    const Appearance darkSide = forced.value_or(Appearance::dark);
    // Background and text fall back separately, so a theme that sets only its background is paired
    // with the system's text colour.
    const QColor lightBackground
        = light && light->editorBackground ? *light->editorBackground : systemColor(QPalette::Base, lightSide);
    const QColor darkBackground
        = dark && dark->editorBackground ? *dark->editorBackground : systemColor(QPalette::Base, darkSide);
    const QColor lightText
        = light && light->editorForeground ? *light->editorForeground : systemColor(QPalette::Text, lightSide);
    const QColor darkText
        = dark && dark->editorForeground ? *dark->editorForeground : systemColor(QPalette::Text, darkSide);

    ThemePalette palette;
    palette.paneBackground = DynamicColor(lightBackground, darkBackground);
    palette.shadedBackground = DiffPalette::shadedBackground(lightBackground, darkBackground);
    palette.deepBackground = DiffPalette::deepBackground(lightBackground, darkBackground);
    palette.faintBackground = DiffPalette::faintBackground(lightBackground, darkBackground);
    palette.text = DynamicColor(lightText, darkText);
    const auto strengths = DiffPalette::accentSet(lightText, darkText);
    palette.primaryText = strengths[0];
    palette.secondaryText = strengths[1];
    palette.tertiaryText = strengths[2];
    // A theme without an accent yields none, the same as having no theme, and the choice of colour
    // is left to readableColor.
    const auto accentOf = [](const std::optional<SyntaxTheme>& theme) -> std::optional<DynamicColor> {
        if (theme && theme->accent)
            return DynamicColor(*theme->accent);
        return std::nullopt;
    };
    // Each accent is worked out against its own side's background, so the backgrounds must be
    // settled before this.
    palette.accent = DynamicColor(DiffPalette::readableColor(accentOf(light), lightBackground, Appearance::light),
        DiffPalette::readableColor(accentOf(dark), darkBackground, Appearance::dark));
    const SearchColors lightSearch = DiffPalette::themeSearchColors(light, Appearance::light);
    const SearchColors darkSearch = DiffPalette::themeSearchColors(dark, Appearance::dark);
    palette.searchHit = both(lightSearch, darkSearch, &SearchColors::hits);
    palette.currentSearchHit = both(lightSearch, darkSearch, &SearchColors::current);
    palette.searchHitBorder = both(lightSearch, darkSearch, &SearchColors::outline);
    palette.searchHitMinimap = both(lightSearch, darkSearch, &SearchColors::overviewMark);
    return palette;
}

ThemePalette& ThemePalette::shared()
{
    // Made on first use from the system palette of that moment, and returned by reference so that
    // the store can replace the contents in place.
    static ThemePalette palette = defaults();
    return palette;
}

} // namespace tavlon
