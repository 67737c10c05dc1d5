/*
 * Supplies the colours, separator lines and fonts that the comparison views draw with. Built-in
 * colours are pairs of a light and a dark value; resolving a pair picks one side and brings it to
 * sRGB, and the derived shades, readable accents and search colours are computed from such
 * resolved values. The drawing helpers put a separator on the device pixel scale and fill it in
 * short bands. Nothing here keeps changing state: the shared colours are constants built on first
 * use, and the rest is computed on each call.
 */
#include "Syntax/DiffPalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <algorithm>

#include "Support/SrgbColor.h"

namespace tavlon {

namespace {

QColor grey(double white, double alpha)
{
    return rgb(white, white, white, alpha);
}

// Channel arithmetic needs RGB components, so colours held as HSV, HSL or CMYK are converted
// first. An invalid colour passes through still invalid, which lets blended detect it.
QColor inSrgb(const QColor& color)
{
    if (!color.isValid() || color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb)
        return color;
    return color.toRgb();
}

const QColor& black()
{
    static const QColor color = grey(0, 1);
    return color;
}

const QColor& white()
{
    static const QColor color = grey(1, 1);
    return color;
}

// Resolves both sides under their own appearance, then blends each toward its target.
DynamicColor derivedBackground(const DynamicColor& light, const DynamicColor& dark, double lightFraction,
    const QColor& lightTarget, double darkFraction, const QColor& darkTarget)
{
    // Only the light side of the first pair and the dark side of the second are used; the other
    // two values have no effect.
    const QColor lightValue = DiffPalette::resolved(light, Appearance::light);
    const QColor darkValue = DiffPalette::resolved(dark, Appearance::dark);
    return { blended(lightValue, lightFraction, lightTarget), blended(darkValue, darkFraction, darkTarget) };
}

} // namespace

QColor DynamicColor::resolved(Appearance appearance) const
{
    // choose takes the dark value first, the reverse of DynamicColor's constructor. Both have the
    // same type, so a swap would compile and silently exchange the two appearances.
    return DiffPalette::choose(appearance, dark, light);
}

// Defines one accessor per colour. The function-local static is built on the first call, which C++
// makes thread-safe, and the returned reference stays valid until the program ends. The commas
// inside rgb(...) don't split the macro arguments because they stand in parentheses.
#define TAVLON_PALETTE_COLOR(name, lightValue, darkValue)                                                              \
    const DynamicColor& DiffPalette::name()                                                                            \
    {                                                                                                                  \
        static const DynamicColor color(lightValue, darkValue);                                                        \
        return color;                                                                                                  \
    }

// The light value comes first, then the dark one. Row fills are mostly transparent and let the
// background through: the light added fill painted over white gives about (0.90, 0.96, 0.91). The
// marks use alpha 0.85 and stay close to their own colour.
TAVLON_PALETTE_COLOR(addedFill, rgb(0.36, 0.72, 0.42, 0.16), rgb(0.28, 0.62, 0.36, 0.2))
TAVLON_PALETTE_COLOR(removedFill, rgb(0.9, 0.42, 0.42, 0.15), rgb(0.82, 0.34, 0.34, 0.2))
TAVLON_PALETTE_COLOR(changedFill, rgb(0.36, 0.58, 0.94, 0.13), rgb(0.34, 0.54, 0.92, 0.18))
TAVLON_PALETTE_COLOR(fillerFill, grey(0.55, 0.08), grey(0.32, 0.16))
TAVLON_PALETTE_COLOR(hairline, grey(0, 0.12), grey(1, 0.1))
TAVLON_PALETTE_COLOR(addedMark, rgb(0.24, 0.62, 0.32, 0.85), rgb(0.36, 0.76, 0.44, 0.85))
TAVLON_PALETTE_COLOR(removedMark, rgb(0.84, 0.3, 0.3, 0.85), rgb(0.9, 0.4, 0.4, 0.85))
TAVLON_PALETTE_COLOR(changedMark, rgb(0.24, 0.48, 0.9, 0.85), rgb(0.42, 0.62, 0.98, 0.85))
TAVLON_PALETTE_COLOR(changeMapBackground, grey(0, 0.05), grey(1, 0.05))
TAVLON_PALETTE_COLOR(viewportFill, grey(0.35, 0.22), grey(1, 0.2))
TAVLON_PALETTE_COLOR(viewportStroke, grey(0, 0.2), grey(1, 0.28))
TAVLON_PALETTE_COLOR(foldBand, grey(0, 0.01), grey(1, 0.012))
TAVLON_PALETTE_COLOR(foldBandHover, grey(0, 0.022), grey(1, 0.032))
TAVLON_PALETTE_COLOR(separator, grey(0, 0.13), grey(1, 0.13))
TAVLON_PALETTE_COLOR(secondaryInk, grey(0.35, 1), grey(0.68, 1))
TAVLON_PALETTE_COLOR(findMatchHighlight, rgb(1, 0.86, 0.2, 0.5), rgb(0.98, 0.82, 0.2, 0.36))
TAVLON_PALETTE_COLOR(findMatch, rgb(1, 0.62, 0.13, 0.72), rgb(1, 0.6, 0.15, 0.6))
TAVLON_PALETTE_COLOR(findMatchBorder, rgb(0.72, 0.38, 0, 0.85), rgb(1, 0.78, 0.42, 0.85))
TAVLON_PALETTE_COLOR(findMatchMinimap, rgb(0.86, 0.56, 0.02, 0.9), rgb(1, 0.74, 0.24, 0.9))

#undef TAVLON_PALETTE_COLOR

std::optional<DynamicColor> DiffPalette::rowBackground(RowKind kind)
{
    // Without a default label, compilers can warn when a new RowKind isn't handled. Filler rows
    // get a background here, but none of the per-kind colours below.
    switch (kind) {
    case RowKind::removed:
        return removedFill();
    case RowKind::added:
        return addedFill();
    case RowKind::changed:
        return changedFill();
    case RowKind::filler:
        return fillerFill();
    case RowKind::context:
        break;
    }
    return std::nullopt;
}

std::optional<DynamicColor> DiffPalette::rowTint(RowKind kind)
{
    // The same hues as the row backgrounds but with more alpha, so the current block stands out;
    // an added row goes from 0.16 to 0.22 in light and from 0.2 to 0.26 in dark.
    switch (kind) {
    case RowKind::added:
        return DynamicColor(rgb(0.34, 0.7, 0.4, 0.22), rgb(0.26, 0.64, 0.36, 0.26));
    case RowKind::changed:
        return DynamicColor(rgb(0.34, 0.56, 0.94, 0.2), rgb(0.3, 0.5, 0.94, 0.28));
    case RowKind::removed:
        return DynamicColor(rgb(0.88, 0.36, 0.36, 0.22), rgb(0.84, 0.32, 0.32, 0.26));
    case RowKind::context:
    case RowKind::filler:
        break;
    }
    return std::nullopt;
}

std::optional<DynamicColor> DiffPalette::chipFill(RowKind kind)
{
    // Chips are opaque, so they look the same on any row background.
    switch (kind) {
    case RowKind::added:
        return DynamicColor(rgb(0.28, 0.66, 0.36, 1), rgb(0.24, 0.66, 0.36, 1));
    case RowKind::changed:
        return DynamicColor(rgb(0.3, 0.52, 0.88, 1), rgb(0.34, 0.56, 0.94, 1));
    case RowKind::removed:
        return DynamicColor(rgb(0.82, 0.3, 0.3, 1), rgb(0.86, 0.34, 0.34, 1));
    case RowKind::context:
    case RowKind::filler:
        break;
    }
    return std::nullopt;
}

std::optional<DynamicColor> DiffPalette::markerInk(RowKind kind)
{
    // Compared with the chip of the same kind, the ink is darker in light appearance and lighter
    // in dark, which keeps it legible as thin text on the pane.
    switch (kind) {
    case RowKind::added:
        return DynamicColor(rgb(0.2, 0.52, 0.28, 1), rgb(0.44, 0.8, 0.52, 1));
    case RowKind::changed:
        return DynamicColor(rgb(0.22, 0.42, 0.74, 1), rgb(0.52, 0.68, 0.96, 1));
    case RowKind::removed:
        return DynamicColor(rgb(0.68, 0.22, 0.22, 1), rgb(0.92, 0.5, 0.5, 1));
    case RowKind::context:
    case RowKind::filler:
        break;
    }
    return std::nullopt;
}

std::optional<DynamicColor> DiffPalette::inlineSpanFill(RowKind kind, bool inCurrentBlock)
{
    // Even the weaker set has alpha 0.30 to 0.38, above the 0.20 to 0.28 of rowTint, so a span
    // remains visible on a tinted row. In the current block it rises to between 0.48 and 0.55.
    switch (kind) {
    case RowKind::removed:
        return inCurrentBlock ? DynamicColor(rgb(0.86, 0.26, 0.26, 0.50), rgb(0.90, 0.30, 0.30, 0.55))
                              : DynamicColor(rgb(0.88, 0.32, 0.32, 0.32), rgb(0.88, 0.30, 0.30, 0.38));
    case RowKind::added:
        return inCurrentBlock ? DynamicColor(rgb(0.24, 0.62, 0.32, 0.52), rgb(0.24, 0.70, 0.40, 0.55))
                              : DynamicColor(rgb(0.30, 0.66, 0.36, 0.34), rgb(0.26, 0.64, 0.38, 0.38));
    case RowKind::changed:
        return inCurrentBlock ? DynamicColor(rgb(0.26, 0.48, 0.92, 0.48), rgb(0.30, 0.54, 0.98, 0.55))
                              : DynamicColor(rgb(0.30, 0.52, 0.92, 0.30), rgb(0.32, 0.54, 0.94, 0.36));
    case RowKind::context:
    case RowKind::filler:
        break;
    }
    return std::nullopt;
}

std::optional<DynamicColor> DiffPalette::insertionMarkerInk(RowKind kind)
{
    // Changed rows share the empty result with context and filler, unlike in the functions above.
    switch (kind) {
    case RowKind::removed:
        return DynamicColor(rgb(0.84, 0.28, 0.28, 0.85), rgb(0.90, 0.36, 0.36, 0.85));
    case RowKind::added:
        return DynamicColor(rgb(0.24, 0.62, 0.32, 0.85), rgb(0.30, 0.74, 0.44, 0.85));
    case RowKind::changed:
    case RowKind::context:
    case RowKind::filler:
        break;
    }
    return std::nullopt;
}

QColor DiffPalette::resolved(const DynamicColor& color, Appearance appearance)
{
    return inSrgb(color.resolved(appearance));
}

DynamicColor DiffPalette::shadedBackground(const DynamicColor& light, const DynamicColor& dark)
{
    // Light backgrounds darken and dark ones lighten, so both move toward the text side. White 1.0
    // becomes 0.955, and a dark grey of 0.1 becomes 0.1 × 0.94 + 0.06 = 0.154.
    return derivedBackground(light, dark, 0.045, black(), 0.06, white());
}

DynamicColor DiffPalette::faintBackground(const DynamicColor& light, const DynamicColor& dark)
{
    // The same directions in smaller steps: 1.0 becomes 0.965 and 0.1 becomes about 0.14.
    return derivedBackground(light, dark, 0.035, black(), 0.045, white());
}

DynamicColor DiffPalette::deepBackground(const DynamicColor& light, const DynamicColor& dark)
{
    // Here both sides go toward black, so a dark background gets darker still: 1.0 becomes 0.9 and
    // 0.1 becomes 0.095.
    return derivedBackground(light, dark, 0.10, black(), 0.05, black());
}

std::array<DynamicColor, 3> DiffPalette::accentSet(const DynamicColor& light, const DynamicColor& dark)
{
    // Each pair gives only the side it is named for. The result runs from strongest to weakest,
    // and callers depend on that order when they index it.
    const QColor lightValue = resolved(light, Appearance::light);
    const QColor darkValue = resolved(dark, Appearance::dark);
    return { DynamicColor(lightValue, darkValue), DynamicColor(withAlpha(lightValue, 0.6), withAlpha(darkValue, 0.62)),
        DynamicColor(withAlpha(lightValue, 0.4), withAlpha(darkValue, 0.42)) };
}

QColor DiffPalette::readableColor(
    const std::optional<DynamicColor>& color, const DynamicColor& background, Appearance appearance)
{
    // Qt 6.4 has no accent role; the selection highlight is the system's accent colour.
    if (!color)
        return inSrgb(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    // For a grey, the luminance equals its channel value. Grey 0.5 on grey 0.6 differs by only
    // 0.1, and since 0.6 isn't below 0.5 it moves toward black: 0.5 × 0.65 = 0.325, now 0.275
    // away.
    const QColor value = resolved(*color, appearance);
    const double backgroundLuminance = relativeLuminance(resolved(background, appearance));
    if (std::abs(relativeLuminance(value) - backgroundLuminance) >= 0.22)
        return value;
    // Alpha is mixed as well, and the target is opaque, so a translucent colour also comes out
    // more opaque.
    return blended(value, 0.35, backgroundLuminance < 0.5 ? white() : black());
}

SearchColors DiffPalette::themeSearchColors(const std::optional<SyntaxTheme>& theme, Appearance appearance)
{
    // Starts with the built-in set so that every field is filled; each step below replaces a field
    // only when the theme has something to offer for it. The appearance affects just these
    // defaults, as theme colours are taken as they are.
    SearchColors colors { resolved(findMatchHighlight(), appearance), resolved(findMatch(), appearance),
        resolved(findMatchBorder(), appearance), resolved(findMatchMinimap(), appearance) };
    if (!theme)
        return colors;
    const auto& findMatchColor = theme->findMatch;
    const auto& highlightColor = theme->findMatchHighlight;

    // The theme's own highlight wins. Otherwise the current-match colour is weakened to 55% of its
    // alpha, for example from 0.8 to 0.44, so ordinary hits stay fainter than the current one.
    if (highlightColor)
        colors.hits = *highlightColor;
    else if (findMatchColor)
        colors.hits = withAlpha(*findMatchColor, findMatchColor->alphaF() * 0.55);

    // The reverse derivation strengthens the highlight: alpha 0.36 becomes 0.648, while 0.6 would
    // give 1.08 and is capped at 1.
    if (findMatchColor)
        colors.current = *findMatchColor;
    else if (highlightColor)
        colors.current = withAlpha(*highlightColor, std::min(highlightColor->alphaF() * 1.8, 1.0));

    // A theme that sets only the highlight keeps the built-in outline, and likewise the built-in
    // overview mark below.
    if (theme->findMatchBorder)
        colors.outline = *theme->findMatchBorder;
    else if (findMatchColor)
        colors.outline = withAlpha(*findMatchColor, 0.9);

    // The theme's alpha is raised to at least 0.9, so 0.5 becomes 0.9 and 0.95 stays. The explicit
    // double is needed because alphaF returns float in Qt 6 and std::max wants both arguments of
    // one type.
    if (theme->findMatchMinimap)
        colors.overviewMark
            = withAlpha(*theme->findMatchMinimap, std::max<double>(theme->findMatchMinimap->alphaF(), 0.9));
    else if (findMatchColor)
        colors.overviewMark = withAlpha(*findMatchColor, 0.9);
    return colors;
}

double relativeLuminance(const QColor& color)
{
    const QColor value = inSrgb(color);
    return 0.2126 * value.redF() + 0.7152 * value.greenF() + 0.0722 * value.blueF();
}

QColor blended(const QColor& color, double fraction, const QColor& target)
{
    const QColor from = inSrgb(color);
    const QColor to = inSrgb(target);
    // Returns the argument untouched, so a background that was never set remains invalid through
    // the derived shades instead of turning into black.
    if (!from.isValid() || !to.isValid())
        return color;
    const auto mix = [fraction](float a, float b) { return float(a * (1 - fraction) + b * fraction); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
        mix(from.alphaF(), to.alphaF()));
}

std::optional<QRectF> hairlineRect(qreal x, qreal top, qreal bottom, const QRectF& bounds, qreal scale)
{
    top = std::max(top, bounds.top());
    bottom = std::min(bottom, bounds.bottom());
    // Written as negated comparisons so that NaN is rejected too. The scale check also protects
    // the division below.
    if (!(bottom > top) || !(scale > 0))
        return std::nullopt;
    // One device pixel in logical units: at scale 2 and x = 100 the rule covers 99.5 to 100. The
    // horizontal bounds aren't applied.
    const qreal width = 1.0 / scale;
    return QRectF(x - width, top, width, bottom - top);
}

void fillInBands(QPainter& painter, const QRectF& rect, const QColor& color)
{
    // A painter without a device counts as ratio 1, and so does any smaller ratio.
    const qreal ratio = painter.device() ? std::max(painter.device()->devicePixelRatioF(), 1.0) : 1.0;
    const qreal band = 64 / ratio;
    // The bands touch but don't overlap, since overlapping would apply a translucent colour twice.
    // At ratio 2 a band is 32 units high, so a rect of height 100 is filled as 32, 32, 32 and 4.
    for (qreal top = rect.top(); top < rect.bottom(); top += band)
        painter.fillRect(QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), color);
}

void drawHairline(QPainter& painter, const QWidget& view, qreal x, qreal top, qreal bottom)
{
    // A widget has no window handle until its native window is created, hence the fallback scale.
    const QWindow* window = view.window() ? view.window()->windowHandle() : nullptr;
    const qreal scale = window ? window->devicePixelRatio() : 2.0;
    const auto rect = hairlineRect(x, top, bottom, QRectF(view.rect()), scale);
    if (!rect)
        return;
    // The appearance is taken from this view's palette rather than from DynamicColor::current(),
    // so the rule follows the widget it is drawn in.
    fillInBands(painter, *rect, DiffPalette::hairline().resolved(appearanceFor(view.palette())));
}

QFont editorFont(const std::optional<QString>& family, qreal pointSize)
{
    QFont font;
    // A missing, empty, uninstalled or proportional family leads to the system font.
    if (family && !family->isEmpty() && QFontDatabase::hasFamily(*family) && QFontDatabase::isFixedPitch(*family)) {
        font.setFamilies(QStringList { *family });
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system font can carry a weight or slant from the desktop settings, so both are reset
        // to upright normal.
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
    }
    // Zero or a negative size keeps the size the chosen font already has.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

qreal digitWidth(const QFont& font)
{
    return digitWidth(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')), font.pointSizeF());
}

qreal digitWidth(qreal measuredAdvance, qreal pointSize)
{
    // The estimate keeps column widths from collapsing to zero: at 13 points it gives 7.8.
    return measuredAdvance > 0 ? measuredAdvance : 0.6 * pointSize;
}

} // namespace tavlon
