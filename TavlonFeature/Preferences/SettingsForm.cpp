#include "Preferences/SettingsForm.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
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
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At least a pane's size; a larger window gives the sections more room.
    setMinimumSize(SettingsMetrics::size());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* content = new QWidget;
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(20, 16, 20, 16);
    sections_->setSpacing(14);
    sections_->addStretch(1);
    setWidget(content);
}

SettingsForm::Section SettingsForm::addSection(const QString& header)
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
    sections_->insertWidget(sections_->count() - 1, section.container);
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
