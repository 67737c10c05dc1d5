#include "Preferences/SettingsForm.h"

#include <algorithm>

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "Preferences/SettingsMetrics.h"
#include "Support/TextStyles.h"

namespace tavlon {

SettingsForm::SettingsForm(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A pane's size where the window has it; a larger window gives the sections more room, a
    // smaller one (a small screen) scrolls rather than cutting them off.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* content = new QWidget;
    columns_ = new QHBoxLayout(content);
    columns_->setContentsMargins(20, 16, 20, 16);
    columns_->setSpacing(20);
    leadingSections_ = addColumn();
    leadingColumn_ = leadingSections_->parentWidget();
    setWidget(content);
}

QSize SettingsForm::sizeHint() const
{
    return SettingsMetrics::size();
}

QVBoxLayout* SettingsForm::addColumn()
{
    auto* holder = new QWidget;
    auto* sections = new QVBoxLayout(holder);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    sections->addStretch(1);
    columns_->addWidget(holder, 1);
    return sections;
}

bool SettingsForm::columnsSideBySide() const
{
    return trailingColumn_ && columns_->direction() == QBoxLayout::LeftToRight;
}

void SettingsForm::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    arrangeColumns();
}

void SettingsForm::arrangeColumns()
{
    if (!trailingColumn_)
        return;
    // Measured side by side whatever the arrangement now, so that it never flips back and forth.
    const QMargins margins = columns_->contentsMargins();
    const int bothColumns = margins.left() + margins.right() + columns_->spacing()
        + leadingColumn_->minimumSizeHint().width() + trailingColumn_->minimumSizeHint().width();
    const auto direction = viewport()->width() >= bothColumns ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (columns_->direction() != direction)
        columns_->setDirection(direction);
}

QVBoxLayout* SettingsForm::column(Column column)
{
    if (column == Column::leading)
        return leadingSections_;
    // Made with its first section: a form of one column has no empty second one.
    if (!trailingSections_) {
        trailingSections_ = addColumn();
        trailingColumn_ = trailingSections_->parentWidget();
    }
    return trailingSections_;
}

QSize SettingsForm::wholeSize() const
{
    QWidget* content = widget();
    // Asked before the window first shows: the controls' sizes are those of the style in use.
    content->ensurePolished();
    // A pane that has not been shown yet (the window opens on another tab) holds the sizes its
    // layouts took while its sections were still being added: nothing asks a hidden layout
    // again. Every control is asked afresh.
    for (QWidget* control : content->findChildren<QWidget*>())
        control->updateGeometry();
    // The columns side by side, as the pane shows them where the screen has the room.
    const QBoxLayout::Direction arranged = columns_->direction();
    columns_->setDirection(QBoxLayout::LeftToRight);
    const int width = std::max(content->sizeHint().width(), SettingsMetrics::width);
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    columns_->setDirection(arranged);
    return QSize(width, std::max(height, SettingsMetrics::height));
}

SettingsForm::Section SettingsForm::addSection(const QString& header, Column where)
{
    Section section;
    section.container = new QWidget;
    auto* stack = new QVBoxLayout(section.container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    section.box = new QGroupBox(header);
    section.rows = new QFormLayout(section.box);
    section.rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    section.rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stack->addWidget(section.box);
    QVBoxLayout* sections = column(where);
    sections->insertWidget(sections->count() - 1, section.container);
    return section;
}

QLabel* SettingsForm::captionLabel(const QString& text, bool rich)
{
    auto* label = new QLabel(text);
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textFont(TextStyle::caption));
    QPalette palette = label->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, secondary);
    label->setPalette(palette);
    return label;
}

QLabel* SettingsForm::setFooter(Section& section, const QString& text, bool rich)
{
    section.footer = captionLabel(text, rich);
    section.footer->setContentsMargins(8, 0, 8, 0);
    static_cast<QVBoxLayout*>(section.container->layout())->addWidget(section.footer);
    return section.footer;
}

void SettingsForm::addWideRow(const Section& section, QWidget* widget)
{
    section.rows->addRow(widget);
}

} // namespace tavlon
