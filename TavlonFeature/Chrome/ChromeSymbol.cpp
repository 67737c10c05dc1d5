/*
 * Turns symbol names into icons by drawing characters of the interface font, and resolves the
 * theme colours the chrome uses. A name is looked up in a fixed table first, and names not found
 * there go to symbolIcon. The colour functions derive the appearance from the palette of the
 * widget passed in, so a caller has to ask again after that palette changes.
 */
#include "Chrome/ChromeSymbol.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <cmath>

#include "Chrome/SymbolIcon.h"
#include "Syntax/DiffPalette.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// Pairs a symbol name with the UTF-16 text drawn for it, which may be longer than one character,
// as with "Aa" or ">_".
struct Glyph {
    const char* symbol;
    const char16_t* text;
};

// The chrome's symbols as characters of the interface font, so that every symbol can be drawn
// in the colour its state asks for.
constexpr Glyph glyphs[] = {
    { "doc.text", u"\u2263" },
    { "arrow.left.arrow.right", u"\u21C4" },
    { "arrow.uturn.backward", u"\u21B6" },
    { "exclamationmark.triangle.fill", u"\u26A0" },
    { "exclamationmark.triangle", u"\u26A0" },
    { "exclamationmark.arrow.triangle.2.circlepath", u"\u26A0" },
    { "equal.circle.fill", u"\u229C" },
    { "arrow.2.circlepath", u"\u27F3" },
    { "arrow.triangle.2.circlepath", u"\u21BB" },
    { "clock.arrow.circlepath", u"\u27F2" },
    { "doc.questionmark", u"?" },
    { "xmark.octagon", u"\u2297" },
    { "rectangle.split.2x1", u"\u25EB" },
    { "square.split.2x1.fill", u"\u25E7" },
    { "list.bullet.rectangle", u"\u2630" },
    { "list.number", u"#" },
    { "person.crop.square.filled.and.at.rectangle", u"@" },
    { "arrow.turn.down.left", u"\u21B5" },
    { "arrow.down.right.and.arrow.up.left", u"\u2921" },
    { "plus.square", u"\u229E" },
    { "minus.square", u"\u229F" },
    { "curlybraces", u"{}" },
    { "space", u"\u2423" },
    { "paragraphsign", u"\u00B6" },
    { "chevron.up", u"\u02C4" },
    { "chevron.down", u"\u02C5" },
    { "chevron.left", u"\u2039" },
    { "chevron.right", u"\u203A" },
    { "arrow.up", u"\u2191" },
    { "arrow.down", u"\u2193" },
    { "magnifyingglass", u"\u2315" },
    { "xmark.circle.fill", u"\u2297" },
    { "textformat", u"Aa" },
    { "arrow.down.doc", u"\u2913" },
    { "doc.badge.plus", u"\u2295" },
    { "arrow.triangle.branch", u"\u2387" },
    { "smallcircle.filled.circle", u"\u25C9" },
    { "arrow.right.circle", u"\u2794" },
    { "arrow.triangle.merge", u"\u22D4" },
    { "terminal", u">_" },
    // The review window's.
    { "checkmark.circle", u"\u2713" },
    { "sidebar.left", u"\u25E7" },
    { "text.bubble", u"\u275D" },
    { "text.bubble.fill", u"\u275D" },
    { "exclamationmark.bubble", u"\u203C" },
    { "clock", u"\u25F7" },
    { "clock.badge.questionmark", u"?" },
    { "arrow.up.forward.square", u"\u2197" },
    { "xmark", u"\u00D7" },
    { "checklist", u"\u2611" },
    { "list.bullet", u"\u2261" },
    { "rectangle.grid.1x2", u"\u25A4" },
    { "list.bullet.indent", u"\u21E5" },
};

// Finds the first entry with exactly this name, or answers null, which chromeSymbol takes as the
// sign to fall back. Should a name be listed twice, the later entry would never be reached.
const char16_t* glyphFor(const QString& symbol)
{
    for (const Glyph& glyph : glyphs) {
        if (symbol == QLatin1String(glyph.symbol))
            return glyph.text;
    }
    return nullptr;
}

} // namespace

QString shortcutText(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}

QIcon chromeSymbol(const QString& symbol, const QColor& color, int edge)
{
    const char16_t* glyph = glyphFor(symbol);
    // The fallback icon gets neither the colour nor the edge, so a symbol that must show a state
    // by its colour needs an entry in the table.
    if (!glyph)
        return symbolIcon(symbol);
    QIcon icon;
    // One pixmap for normal and one for doubled display scale lets QIcon pick a sharp one: an edge
    // of 16 gives 16 and 32 device pixels.
    for (const qreal ratio : { 1.0, 2.0 }) {
        QPixmap pixmap(QSize(edge, edge) * ratio);
        // Set before the painter is opened, so that the drawing below uses the same logical
        // coordinates, 0 to edge, at both scales.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        // The text is slightly smaller than the icon: an edge of 16 gives 14 pixels and an edge of
        // 14 gives 13. The minimum of 1 keeps the font size valid for tiny edges.
        font.setPixelSize(std::max(1, qRound(edge * 0.9)));
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(0, 0, edge, edge), Qt::AlignCenter, QString::fromUtf16(glyph));
        // Painting must be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor chromeAccent(const QWidget* widget)
{
    return ThemePalette::shared().accent.resolved(appearanceFor(widget->palette()));
}

QColor chromeSecondaryText(const QWidget* widget)
{
    return ThemePalette::shared().secondaryText.resolved(appearanceFor(widget->palette()));
}

QColor chromeShadedBackground(const QWidget* widget)
{
    // The shade starts from the widget's own Base colour, so it follows a palette set on that
    // widget.
    const QColor base = widget->palette().color(QPalette::Base);
    return DiffPalette::shadedBackground(base, base).resolved(appearanceFor(widget->palette()));
}

} // namespace tavlon
