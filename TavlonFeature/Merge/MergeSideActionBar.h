#pragma once

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>

namespace tavlon {

// The small bar the merge editor floats over a side pane, at the top of the current change, while
// lines of that change are selected there: a Use chip (take the selected lines as the change's
// result) and an Add chip (append them). The bar over the local pane points right ("Use ▸",
// "Add ▸"), the one over the remote pane left ("◂ Use", "◂ Add"). It only draws and reports
// presses on its chips; where it stands and when it shows is the editor's.
class MergeSideActionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double chipHeight = 17;
    static constexpr double chipInset = 7;
    static constexpr double gap = 4;
    static constexpr double pad = 5;
    static constexpr double barHeight = chipHeight + 2 * pad;

    explicit MergeSideActionBar(bool pointsRight, QWidget* parent = nullptr);

    bool pointsRight() const { return pointsRight_; }
    QString useTitle() const;
    QString addTitle() const;
    // A chip's width for a title: the title's width in the bar's font plus 7 on each side.
    double chipWidth(const QString& title) const;
    QRectF useChip() const;
    QRectF addChip() const;
    QSize sizeHint() const override;

    bool isActionable() const { return actionable_; }
    void setActionable(bool actionable);

    std::function<void()> onUse;
    std::function<void()> onAdd;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool pointsRight_;
    bool actionable_ = false;
    QFont chipFont_;
};

} // namespace tavlon
