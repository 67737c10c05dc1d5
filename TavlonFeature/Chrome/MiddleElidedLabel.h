#pragma once

#include <QtWidgets/QLabel>

namespace tavlon {

// A label that cuts its text in the middle ("long…name.txt") when it is too narrow, or at another
// place it is told (a path cut at its head keeps its end visible).
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    void setElideMode(Qt::TextElideMode mode)
    {
        mode_ = mode;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_ = Qt::ElideMiddle;
};

} // namespace tavlon
