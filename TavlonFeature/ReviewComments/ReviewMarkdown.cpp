/*
 * Draws Markdown as rich text that never grows past a set height. The Markdown is turned into
 * HTML, kept in html_, and loaded into one QTextDocument that measuring and painting share.
 * Measuring sets that document's text width, so painting measures at the current width first and
 * then draws the layout this leaves behind. A change of palette or font loads the kept HTML again.
 */
#include "ReviewComments/ReviewMarkdown.h"

#include <QtCore/QEvent>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <cmath>

#include "Chrome/MarkdownView.h"
#include "Support/TextStyles.h"

namespace tavlon {

CappedMarkdown::CappedMarkdown(double maxHeight, QWidget* parent)
    : QWidget(parent)
    , maxHeight_(maxHeight)
{
    document_.setDocumentMargin(0);
    setFont(textFont(TextStyle::body));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyStyle();
}

void CappedMarkdown::setText(const QString& markdown)
{
    setConvertedHtml(MarkdownView::html(markdown));
}

void CappedMarkdown::setConvertedHtml(const QString& html)
{
    html_ = html;
    document_.setHtml(html_);
    updateGeometry();
    update();
}

// QTextDocument applies its default style sheet while HTML is being inserted, so a new sheet needs
// the kept HTML set again. html_ is still null when the constructor calls this.
void CappedMarkdown::applyStyle()
{
    document_.setDefaultStyleSheet(MarkdownView::styleSheet());
    document_.setDefaultFont(font());
    if (!html_.isNull())
        document_.setHtml(html_);
}

double CappedMarkdown::naturalHeight(double width) const
{
    if (width <= 0)
        return 0;
    document_.setTextWidth(width);
    return document_.documentLayout()->documentSize().height();
}

int CappedMarkdown::heightForWidth(int width) const
{
    return int(std::ceil(shownHeight(naturalHeight(width), maxHeight_)));
}

QSize CappedMarkdown::sizeHint() const
{
    const int width = std::max(this->width(), 100);
    return { width, heightForWidth(width) };
}

QSize CappedMarkdown::minimumSizeHint() const
{
    return { 0, 0 };
}

void CappedMarkdown::paintEvent(QPaintEvent*)
{
    const double natural = naturalHeight(width());
    QPainter painter(this);
    if (!isCut(natural, maxHeight_)) {
        document_.drawContents(&painter);
        return;
    }
    // Cut: the rendering clipped to the cap, with the bottom faded out through its own alpha.
    const qreal ratio = devicePixelRatioF();
    QImage layer(QSize(width(), int(std::ceil(maxHeight_))) * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter content(&layer);
        document_.drawContents(&content, QRectF(0, 0, width(), maxHeight_));
        QLinearGradient fade(0, 0, 0, maxHeight_);
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(fadeStart, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        // DestinationIn multiplies what the layer already holds by the gradient's alpha, so the
        // text fades over whatever background lies behind. With a cap of 160 the fade starts at
        // 131.2.
        content.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        content.fillRect(QRectF(0, 0, width(), maxHeight_), fade);
    }
    painter.drawImage(QPointF(0, 0), layer);
}

void CappedMarkdown::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        applyStyle();
        updateGeometry();
        update();
    }
}

} // namespace tavlon
