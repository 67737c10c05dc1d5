#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace tavlon {

// A red 7 × 7 dot after the name of a file with unsaved edits. Once shown it fades between full
// and 0.35 opacity once every 1.8 s, unless motion is reduced ("TAVLON_REDUCE_MOTION"), when it
// stays solid.
class UnsavedDot : public QWidget {
    Q_OBJECT
public:
    explicit UnsavedDot(QWidget* parent = nullptr);
    bool isPulsing() const { return pulsing_; }
    qreal currentOpacity() const { return opacity_; }
    // Whether motion is reduced for this run.
    static bool reducesMotion();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pulsing_ = false;
    qreal opacity_ = 1.0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace tavlon
