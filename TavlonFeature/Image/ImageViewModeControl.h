#pragma once

#include <QtWidgets/QWidget>

#include <array>
#include <functional>

#include "Settings/ImageViewMode.h"

class QToolButton;

namespace tavlon {

// Four 30 × 22 buttons, one per view mode, the chosen one white on the accent; each carries
// the help "<mode> view" and the object name "tavlon.image.viewMode.<raw value>".
class ImageViewModeControl : public QWidget {
    Q_OBJECT

public:
    explicit ImageViewModeControl(QWidget* parent = nullptr);

    void setMode(ImageViewMode mode);
    ImageViewMode mode() const { return mode_; }
    std::function<void(ImageViewMode)> onChoose;
    QToolButton* button(ImageViewMode mode) const;
    void applyTheme();

private:
    ImageViewMode mode_ = ImageViewMode::twoUp;
    std::array<QToolButton*, 4> buttons_ {};
};

} // namespace tavlon
