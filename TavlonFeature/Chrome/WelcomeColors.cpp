/*
 * Resolves the shared theme's colours to light or dark by the palette of the widget, which must
 * not be null, and returns plain values that do not follow a later change.
 */
#include "Chrome/WelcomeColors.h"

#include <QtWidgets/QWidget>

#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

WelcomeColors WelcomeColors::of(const QWidget* widget)
{
    const Appearance appearance = appearanceFor(widget->palette());
    const ThemePalette& theme = ThemePalette::shared();
    WelcomeColors colors;
    colors.isDark = appearance == Appearance::dark;
    colors.shadedBackground = theme.shadedBackground.resolved(appearance);
    colors.primary = theme.primaryText.resolved(appearance);
    colors.secondary = theme.secondaryText.resolved(appearance);
    colors.tertiary = theme.tertiaryText.resolved(appearance);
    colors.quaternary = theme.text.resolved(appearance);
    // The text colour is thinned by alpha, a little less on dark: 0.28 against 0.24.
    colors.quaternary.setAlphaF(colors.isDark ? 0.28 : 0.24);
    colors.accent = theme.accent.resolved(appearance);
    colors.orange = colors.isDark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    return colors;
}

} // namespace tavlon
