#include "Comparison/MergeHeaderRow.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <cmath>

#include "Chrome/ABBadge.h"
#include "Chrome/ABHeaderRow.h"
#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MiddleElidedLabel.h"

namespace tavlon {

MergeHeaderRow::Columns MergeHeaderRow::columns(qreal width)
{
    const qreal column = std::max(qreal(0), std::floor((width - 10 - 64) / 3));
    const qreal last = std::max(qreal(0), width - 2 * column - 64);
    return { column, last };
}

MergeHeaderRow::MergeHeaderRow(Content content, QWidget* parent)
    : QWidget(parent)
    , content_(std::move(content))
{
    setFixedHeight(ABHeaderRow::height);
    setObjectName(QStringLiteral("tavlon.merge.header"));
    rebuild();
}

void MergeHeaderRow::setContent(Content content)
{
    content_ = std::move(content);
    rebuild();
}

void MergeHeaderRow::rebuild()
{
    delete local_;
    delete middle_;
    delete remote_;
    const QColor secondary = chromeSecondaryText(this);
    auto side = [this](ABBadge::Side badge, const QString& label, const QString& tooltip) {
        auto* column = new QWidget(this);
        auto* layout = new QHBoxLayout(column);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->setSpacing(7);
        layout->addWidget(new ABBadge(badge, 16, column));
        auto* text = new MiddleElidedLabel(label, column);
        text->setFont(chromeFont(12, QFont::Medium));
        layout->addWidget(text, 1);
        column->setToolTip(plainTextToolTip(tooltip));
        column->show();
        return column;
    };
    local_ = side(ABBadge::Side::a, content_.localLabel, content_.localTooltip);
    remote_ = side(ABBadge::Side::b, content_.remoteLabel, content_.remoteTooltip);

    middle_ = new QWidget(this);
    auto* layout = new QHBoxLayout(middle_);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(7);
    if (content_.folderCrumb) {
        layout->addWidget(chromeSymbolLabel(QStringLiteral("folder"), secondary, 13, middle_));
        auto* crumb = new QLabel(*content_.folderCrumb, middle_);
        crumb->setFont(chromeFont(12));
        QPalette palette = crumb->palette();
        palette.setColor(QPalette::WindowText, secondary);
        crumb->setPalette(palette);
        layout->addWidget(crumb);
        QColor tertiary = secondary;
        tertiary.setAlphaF(0.35);
        layout->addWidget(chromeSymbolLabel(QStringLiteral("chevron.right"), tertiary, 10, middle_));
    }
    layout->addWidget(chromeSymbolLabel(QStringLiteral("doc.text"), secondary, 13, middle_));
    auto* name = new MiddleElidedLabel(content_.fileName, middle_);
    name->setFont(chromeFont(12, QFont::DemiBold));
    name->setObjectName(QStringLiteral("tavlon.merge.fileName"));
    layout->addWidget(name, 1);
    middle_->show();
    placeChildren();
}

void MergeHeaderRow::placeChildren()
{
    const Columns widths = columns(width());
    const int h = ABHeaderRow::height;
    local_->setGeometry(0, 0, int(widths.column), h);
    middle_->setGeometry(int(widths.column) + 32, 0, int(widths.column), h);
    remote_->setGeometry(int(2 * widths.column) + 64, 0, int(widths.last), h);
}

void MergeHeaderRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void MergeHeaderRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), chromeShadedBackground(this));
}

} // namespace tavlon
