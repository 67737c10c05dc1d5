#include "Support/Appearance.h"

#include <QtGui/QGuiApplication>

namespace tavlon {

Appearance appearanceFor(const QPalette& palette)
{
    const QByteArray forced = qgetenv("TAVLON_FORCE_APPEARANCE").trimmed().toLower();
    if (forced == "dark")
        return Appearance::dark;
    if (forced == "light")
        return Appearance::light;
    const int window = palette.color(QPalette::Window).lightness();
    const int text = palette.color(QPalette::WindowText).lightness();
    return window < text ? Appearance::dark : Appearance::light;
}

Appearance currentAppearance()
{
    return appearanceFor(QGuiApplication::palette());
}

} // namespace tavlon
