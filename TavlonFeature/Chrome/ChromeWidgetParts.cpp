/*
 * Small factories and helpers that give the chrome's widgets a common look. Created widgets belong
 * to the parent passed in, so callers don't delete them while that parent lives.
 */
#include "Chrome/ChromeWidgetParts.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include "Chrome/ChromeSymbol.h"

namespace tavlon {

void setChromeAccessibility(QWidget* widget, const QString& identifier, const QString& label)
{
    // An empty string leaves the existing value in place; it does not clear it.
    if (!identifier.isEmpty())
        widget->setObjectName(identifier);
    if (!label.isEmpty())
        widget->setAccessibleName(label);
}

// The interface font at a size in pixels (the sizes of the chrome are given in pixels).
QFont chromeFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* chromeSymbolLabel(const QString& symbol, const QColor& color, int edge, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(chromeSymbol(symbol, color, edge).pixmap(edge, edge));
    label->setFixedSize(edge, edge);
    return label;
}

QString plainTextToolTip(const QString& text)
{
    // Empty text stays empty so that no tooltip appears, and the normal white-space mode lets long
    // text wrap.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QFrame* chromeDivider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // Only the thickness is fixed; the length is left to the layout.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QToolButton* chromePlainButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    // Auto-raise draws the button's frame only while the mouse is over it, so at rest just the
    // icon shows.
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace tavlon
