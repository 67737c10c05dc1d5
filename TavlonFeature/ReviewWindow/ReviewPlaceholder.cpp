/*
 * Lays out a symbol, a title and a message as a centred column and keeps the colours of the symbol
 * and the message in step with the palette. The constructor makes the labels and then goes through
 * setContent, as later changes do. setContent ends in applyColors, which changeEvent also calls
 * when the palette changes.
 */
#include "ReviewWindow/ReviewPlaceholder.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/ReviewChrome.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

ReviewPlaceholder::ReviewPlaceholder(const QString& symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(8);
    column->addStretch(1);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignHCenter);
    column->addWidget(image_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("tavlon.review.placeholderTitle"));
    title_->setAlignment(Qt::AlignHCenter);
    // Plain text, so that angle brackets in a title show as written and are not read as markup.
    title_->setTextFormat(Qt::PlainText);
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title_->setFont(headline);
    column->addWidget(title_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("tavlon.review.placeholderMessage"));
    message_->setAlignment(Qt::AlignHCenter);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);
    column->addStretch(1);
    setContent(symbol, title, message);
}

void ReviewPlaceholder::setContent(const QString& symbol, const QString& title, const QString& message)
{
    symbol_ = symbol;
    title_->setText(title);
    message_->setText(message);
    // A hidden label takes neither height nor spacing in the column, so the symbol and the title
    // stay centred without a message.
    message_->setVisible(!message.isEmpty());
    applyColors();
}

QString ReviewPlaceholder::title() const
{
    return title_->text();
}

QString ReviewPlaceholder::message() const
{
    return message_->text();
}

void ReviewPlaceholder::applyColors()
{
    const QColor secondary = ReviewChrome::resolved(ThemePalette::shared().secondaryText, this);
    // The colour is drawn into the pixmap, so a new palette needs a new pixmap.
    image_->setPixmap(chromeSymbol(symbol_, secondary, 34).pixmap(34, 34));
    ReviewChrome::setTextColor(message_, secondary);
}

void ReviewPlaceholder::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still running. message_ is the last
    // label made, so once it is set image_ is there too.
    if (event->type() == QEvent::PaletteChange && message_)
        applyColors();
}

} // namespace tavlon
