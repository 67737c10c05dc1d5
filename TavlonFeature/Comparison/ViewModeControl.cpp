/*
 * Draws a row of mode buttons on a rounded track and keeps one mode as the selected one. The
 * segments hold no selection of their own: each compares its mode with the control's when it
 * paints, so a change of mode only has to store the value and repaint. A click stores the mode
 * before the signal goes out, so receivers already read the new one; setMode alone emits nothing,
 * so a caller can set the mode without an echo.
 */
#include "Comparison/ViewModeControl.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Settings/SettingChoices.h"

namespace tavlon {

namespace {

// One segment: the mode's symbol, white on the accent while selected.
class ViewModeSegment : public QAbstractButton {
public:
    ViewModeSegment(DiffViewMode mode, ViewModeControl* control)
        : QAbstractButton(control)
        , mode_(mode)
        , control_(control)
    {
        setFixedSize(30, 22);
        setToolTip(title(mode) + QStringLiteral(" view"));
        setObjectName(QStringLiteral("tavlon.diff.viewMode.") + rawValue(mode));
        setAccessibleName(title(mode));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = control_->mode() == mode_;
        if (selected) {
            QColor fill = chromeAccent(this);
            fill.setAlphaF(0.9);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        const QColor ink = selected ? QColor(Qt::white) : palette().color(QPalette::WindowText);
        // The 16-pixel symbol is centred in the 30 by 22 segment: (30 − 16) / 2 = 7 across and (22
        // − 16) / 2 = 3 down.
        chromeSymbol(ViewModeControl::symbol(mode_), ink, 16).paint(&painter, QRect(7, 3, 16, 16));
    }

private:
    DiffViewMode mode_;
    ViewModeControl* control_;
};

} // namespace

ViewModeControl::ViewModeControl(DiffViewMode mode, QWidget* parent)
    : QWidget(parent)
    , mode_(mode)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    const auto modes = allCases<DiffViewMode>();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        auto* segment = new ViewModeSegment(modes[i], this);
        // Stored in the order of allCases, which segment() walks again to find a button by index;
        // segments_ has three places, so a fourth mode needs a larger array.
        segments_[i] = segment;
        layout->addWidget(segment);
        const DiffViewMode chosen = modes[i];
        connect(segment, &QAbstractButton::clicked, this, [this, chosen] {
            setMode(chosen);
            emit modeSelected(chosen);
        });
    }
}

QString ViewModeControl::symbol(DiffViewMode mode)
{
    switch (mode) {
    case DiffViewMode::blocks:
        return QStringLiteral("rectangle.split.2x1");
    case DiffViewMode::fluid:
        return QStringLiteral("square.split.2x1.fill");
    case DiffViewMode::unified:
        return QStringLiteral("list.bullet.rectangle");
    }
    return {};
}

void ViewModeControl::setMode(DiffViewMode mode)
{
    mode_ = mode;
    refreshColors();
}

QAbstractButton* ViewModeControl::segment(DiffViewMode mode) const
{
    const auto modes = allCases<DiffViewMode>();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (modes[i] == mode)
            return segments_[i];
    }
    return nullptr;
}

void ViewModeControl::refreshColors()
{
    update();
    for (QAbstractButton* segment : segments_)
        segment->update();
}

void ViewModeControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.1 * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The radius of 7 is the segments' 5 plus the layout margin of 2, so the corners of the track
    // run parallel to those of a selected segment at either end.
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
}

} // namespace tavlon
