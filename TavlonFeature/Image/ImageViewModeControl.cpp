/*
 * Builds a row of checkable tool buttons, one per image view mode, and keeps the one of the
 * current mode checked. A click goes through setMode() and then to the onChoose callback, while a
 * call to setMode() from code only moves the check mark.
 */
#include "Image/ImageViewModeControl.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

QString glyph(ImageViewMode mode)
{
    switch (mode) {
    case ImageViewMode::twoUp: return QStringLiteral("\u25eb");
    case ImageViewMode::difference: return QStringLiteral("\u2206");
    case ImageViewMode::onion: return QStringLiteral("\u25ce");
    case ImageViewMode::split: return QStringLiteral("\u25e9");
    }
    return {};
}

} // namespace

ImageViewModeControl::ImageViewModeControl(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tavlon.image.viewMode"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const ImageViewMode mode : allCases<ImageViewMode>()) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tavlon.image.viewMode.") + rawValue(mode));
        button->setText(glyph(mode));
        button->setToolTip(title(mode) + QStringLiteral(" view"));
        button->setAccessibleName(button->toolTip());
        button->setFixedSize(30, 22);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // A click toggles a checkable button before this runs, so a click on the chosen mode would
        // leave no button checked; setMode() checks it again.
        connect(button, &QToolButton::clicked, this, [this, mode] {
            setMode(mode);
            if (onChoose)
                onChoose(mode);
        });
        // The mode's numeric value is the index, so the modes must run from 0 to 3 to fit the
        // array.
        buttons_[static_cast<size_t>(mode)] = button;
        layout->addWidget(button);
    }
    applyTheme();
    setMode(ImageViewMode::twoUp);
}

QToolButton* ImageViewModeControl::button(ImageViewMode mode) const { return buttons_[static_cast<size_t>(mode)]; }

void ImageViewModeControl::setMode(ImageViewMode mode)
{
    mode_ = mode;
    for (const ImageViewMode each : allCases<ImageViewMode>())
        button(each)->setChecked(each == mode);
}

void ImageViewModeControl::applyTheme()
{
    // The accent is written into the style sheet as text, so a theme change shows only after
    // another call.
    QColor accent = ThemePalette::shared().accent.current();
    accent.setAlphaF(0.9);
    setStyleSheet(QStringLiteral("QToolButton { border-radius: 4px; } QToolButton:checked { background: %1; color: white; }")
                      .arg(accent.name(QColor::HexArgb)));
}

} // namespace tavlon
