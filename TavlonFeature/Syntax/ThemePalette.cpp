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

ThemePalette& ThemePalette::shared()
{
    static ThemePalette palette = defaults();
    return palette;
}

} // namespace tavlon
