#pragma once

#include <QtWidgets/QLabel>

namespace tavlon {

// A label that cuts its text in the middle ("long…name.txt") when it is too narrow.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavlon
