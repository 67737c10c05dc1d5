#pragma once

#include "RowModel/RowKind.h"
#include "Support/Appearance.h"
#include "Syntax/SyntaxTheme.h"

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <array>
#include <cmath>
#include <optional>

class QPainter;
class QWidget;

namespace tavlon {

// A colour with a light and a dark value; which one is drawn depends on the appearance of the
// moment it is drawn in. A plain colour converts to one with the same value on both sides.
struct DynamicColor {
    QColor light;
    QColor dark;

    DynamicColor() = default;
    DynamicColor(const QColor& both)
        : light(both)
        , dark(both)
    {
    } // NOLINT: implicit on purpose
    DynamicColor(const QColor& lightValue, const QColor& darkValue)
        : light(lightValue)
        , dark(darkValue)
    {
    }

    QColor resolved(Appearance appearance) const;
    // The value for the appearance the interface is drawn in right now.
    QColor current() const { return resolved(currentAppearance()); }

    bool operator==(const DynamicColor&) const = default;
};

// The search colours of the find bar and the panes, in drawing order.
struct SearchColors {
    QColor hits;
    QColor current;
    QColor outline;
    QColor overviewMark;

    bool operator==(const SearchColors&) const = default;
};

// The colours every comparison view draws with, so added, removed and changed rows, folds,
// separators and search hits look alike everywhere and follow light and dark.
struct DiffPalette {
    template <typename T> static T choose(Appearance appearance, T dark, T light)
    {
        return appearance == Appearance::dark ? dark : light;
    }

    static const DynamicColor& addedFill();
    static const DynamicColor& removedFill();
    static const DynamicColor& changedFill();
    static const DynamicColor& fillerFill();
    static const DynamicColor& hairline();
    static const DynamicColor& addedMark();
    static const DynamicColor& removedMark();
    static const DynamicColor& changedMark();
    static const DynamicColor& changeMapBackground();
    static const DynamicColor& viewportFill();
    static const DynamicColor& viewportStroke();
    static const DynamicColor& foldBand();
    static const DynamicColor& foldBandHover();
    static const DynamicColor& separator();
    static const DynamicColor& secondaryInk();
    static const DynamicColor& findMatchHighlight();
    static const DynamicColor& findMatch();
    static const DynamicColor& findMatchBorder();
    static const DynamicColor& findMatchMinimap();

    // A row's full-width background; none for context rows.
    static std::optional<DynamicColor> rowBackground(RowKind kind);

    // Per-kind colours; none for context and filler rows.
    static std::optional<DynamicColor> rowTint(RowKind kind); // current change block
    static std::optional<DynamicColor> chipFill(RowKind kind); // gutter change chips
    static std::optional<DynamicColor> markerInk(RowKind kind); // change markers, gutter text
    // The fill behind an inline change inside a row, stronger in the current block.
    static std::optional<DynamicColor> inlineSpanFill(RowKind kind, bool inCurrentBlock);
    // The short rule where the other side's rows were removed or added (removed and added only).
    static std::optional<DynamicColor> insertionMarkerInk(RowKind kind);

    // The colour as drawn under the appearance, in sRGB; no longer dynamic.
    static QColor resolved(const DynamicColor& color, Appearance appearance);

    // Background shades derived from a theme's light and dark text backgrounds.
    static DynamicColor shadedBackground(const DynamicColor& light, const DynamicColor& dark);
    static DynamicColor faintBackground(const DynamicColor& light, const DynamicColor& dark);
    static DynamicColor deepBackground(const DynamicColor& light, const DynamicColor& dark);
    // The accent pair at full strength, at about 60% and at about 40% alpha.
    static std::array<DynamicColor, 3> accentSet(const DynamicColor& light, const DynamicColor& dark);

    // A colour that stands out from the background: the colour itself when the luminances differ
    // enough, else blended toward white or black; the system accent colour when none is given.
    static QColor readableColor(
        const std::optional<DynamicColor>& color, const DynamicColor& background, Appearance appearance);

    // Search colours from the theme where it sets them, derived from its other search colours
    // where it sets only some, the built-in ones otherwise.
    static SearchColors themeSearchColors(const std::optional<SyntaxTheme>& theme, Appearance appearance);
};

// 0.2126 R + 0.7152 G + 0.0722 B of the sRGB components (not linearised).
double relativeLuminance(const QColor& color);

// Mixes every component, alpha included, `fraction` of the way toward `target`; an invalid
// colour is returned unchanged.
QColor blended(const QColor& color, double fraction, const QColor& target);

// The rectangle of a one-device-pixel vertical separator just left of x, clipped to the bounds
// vertically; none when nothing is left to draw.
std::optional<QRectF> hairlineRect(qreal x, qreal top, qreal bottom, const QRectF& bounds, qreal scale);

// Rounds to the device pixel grid of `scale` (device pixels per pixel), halves away from zero.
inline qreal pixelAligned(qreal value, qreal scale)
{
    return std::round(value * scale) / scale;
}

// Fills a rect on the device pixel grid in bands of at most 64 device rows. Qt's raster engine hands
// a fill of 96 rows or more that is not an opaque copy to the global thread pool, 64 rows to a
// task, which for a rule one pixel wide costs more in waking threads than the fill itself.
void fillInBands(QPainter& painter, const QRectF& rect, const QColor& color);

// Draws that separator in the view's hairline colour with the painter's composition mode. The
// scale is the device pixel ratio of the view's window, 2 while the view has no window yet.
void drawHairline(QPainter& painter, const QWidget& view, qreal x, qreal top, qreal bottom);

// The pane font: the family when it names an installed fixed-pitch family, else the system
// monospaced font; a proportional family never reaches a pane. Safe on any thread.
QFont editorFont(const std::optional<QString>& family, qreal pointSize);

// The advance of the digit zero; 0.6 × the point size when the font measures it as nothing.
qreal digitWidth(const QFont& font);
qreal digitWidth(qreal measuredAdvance, qreal pointSize);

} // namespace tavlon
