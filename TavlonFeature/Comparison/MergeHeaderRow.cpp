/*
 * Lays out and paints the header strip of a merge: a badge and label for A, the output file's name
 * with an optional folder before it, and a badge and label for B. New content throws the three
 * child widgets away and builds them again, then placeChildren sets their geometry by hand, as the
 * strip itself has no layout. A resize repeats that last step alone. The column arithmetic needs
 * no widget, so it can be used on its own.
 */
#include "Comparison/MergeHeaderRow.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

#include "Chrome/ABBadge.h"
#include "Chrome/ABHeaderRow.h"
#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MiddleElidedLabel.h"

namespace tavlon {

MergeHeaderRow::Columns MergeHeaderRow::columns(qreal width)
{
    // The 64 pixels are two gaps of 32, one on each side of the middle column. The first two
    // columns are rounded down and the last takes the remainder: at 1000, floor(926 / 3) = 308,
    // and 1000 - 616 - 64 leaves 320. At 60 both results would be negative and become 0.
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
    // On the first call these are null, which delete accepts. Deleting middle_ takes name_ with
    // it, so name_ must be set again before placeChildren reads it.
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
        // A child added to a parent already on screen stays hidden until it is shown, as happens
        // after setContent.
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
        // The folder gives way before the file's name where the column is short of room.
        auto* crumb = new MiddleElidedLabel(*content_.folderCrumb, middle_);
        crumb->setObjectName(QStringLiteral("tavlon.merge.folderName"));
        // QLabel guesses the format by default, and a folder name that looks like markup could be
        // taken for rich text.
        crumb->setTextFormat(Qt::PlainText);
        crumb->setToolTip(plainTextToolTip(*content_.folderCrumb));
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
    name_ = new MiddleElidedLabel(content_.fileName, middle_);
    name_->setFont(chromeFont(12, QFont::DemiBold));
    name_->setObjectName(QStringLiteral("tavlon.merge.fileName"));
    layout->addWidget(name_, 1);
    middle_->show();
    placeChildren();
}

void MergeHeaderRow::placeChildren()
{
    const Columns widths = columns(width());
    const int h = ABHeaderRow::height;
    local_->setGeometry(0, 0, int(widths.column), h);
    // The file's name whole where the middle column can hold it beside its symbols; the folder
    // takes what is left.
    int besideName = 0;
    const auto* row = static_cast<QHBoxLayout*>(middle_->layout());
    for (int index = 0; index < row->count(); ++index) {
        const QWidget* part = row->itemAt(index)->widget();
        if (part && part != name_ && !dynamic_cast<const MiddleElidedLabel*>(part))
            besideName += part->sizeHint().width() + row->spacing();
    }
    const QMargins margins = row->contentsMargins();
    const int roomForName = int(widths.column) - margins.left() - margins.right() - besideName;
    // With one symbol 13 wide and a spacing of 7, besideName is 20, so a 308 column leaves 308 -
    // 24 - 20 = 264. A name wanting 180 gets a minimum of 180, one wanting 400 gets 264; negative
    // room counts as 0. This comes before setGeometry so that the layout pass already honours it.
    name_->setMinimumWidth(std::clamp(roomForName, 0, name_->sizeHint().width()));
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
