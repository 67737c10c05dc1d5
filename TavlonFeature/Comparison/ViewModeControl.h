#pragma once

#include <QtWidgets/QWidget>

#include <array>

#include "Settings/DiffViewMode.h"

class QAbstractButton;

namespace tavlon {

// The three-segment control that picks the layout of a comparison. Clicking a segment selects
// it and emits modeSelected, also when it was selected already.
class ViewModeControl : public QWidget {
    Q_OBJECT
public:
    explicit ViewModeControl(DiffViewMode mode, QWidget* parent = nullptr);
    DiffViewMode mode() const { return mode_; }
    void setMode(DiffViewMode mode);
    // The segment symbol of a mode ("rectangle.split.2x1", …).
    static QString symbol(DiffViewMode mode);
    QAbstractButton* segment(DiffViewMode mode) const;
    // Repaints with the palette's accent as it is now (after a theme change).
    void refreshColors();

signals:
    void modeSelected(tavlon::DiffViewMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiffViewMode mode_;
    std::array<QAbstractButton*, 3> segments_ {};
};

} // namespace tavlon
