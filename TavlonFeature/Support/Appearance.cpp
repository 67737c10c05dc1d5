/*
 * Decides between light and dark by checking the environment override first, then comparing two
 * palette colours. Nothing is cached, so each call reads the values afresh.
 */
#include "Support/Appearance.h"

#include <QtGui/QGuiApplication>

namespace tavlon {

std::optional<Appearance> forcedAppearance()
{
    const QByteArray forced = qgetenv("TAVLON_FORCE_APPEARANCE");
    if (forced == "dark")
        return Appearance::dark;
    if (forced == "light")
        return Appearance::light;
    return std::nullopt;
}

Appearance appearanceFor(const QPalette& palette)
{
    if (const std::optional<Appearance> forced = forcedAppearance())
        return *forced;
    const int window = palette.color(QPalette::Window).lightness();
    const int text = palette.color(QPalette::WindowText).lightness();
    // Lightness runs from 0 to 255: window 40 with text 230 is dark; equal values count as light.
    return window < text ? Appearance::dark : Appearance::light;
}

Appearance currentAppearance()
{
    return appearanceFor(QGuiApplication::palette());
}

} // namespace tavlon
