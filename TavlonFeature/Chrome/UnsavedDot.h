#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace tavlon {

// A red 7 × 7 dot after the name of a file with unsaved edits. When it appears it fades to 0.35
// opacity and back once, in 1.8 s, then stays solid: a fade that went on for as long as the edits
// stay unsaved would repaint the window sixty times a second while nothing else happens. It stays
// solid from the start when motion is reduced ("TAVLON_REDUCE_MOTION").
class UnsavedDot : public QWidget {
    Q_OBJECT
public:
    explicit UnsavedDot(QWidget* parent = nullptr);
    // Whether it pulsed (or pulses now) since it appeared.
    bool isPulsing() const { return pulsing_; }
    // Whether the fade is running now.
    bool isFading() const;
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
