#pragma once

#include <QtWidgets/QAbstractButton>

#include "Welcome/RecentRowModel.h"

namespace tavlon {

// One recent comparison on the welcome screen: its kind's symbol, title and where it lives,
// and when it was opened ("3 hours ago"). A click anywhere on the row opens it. Main thread.
class RecentRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecentRow(RecentRowModel model, QWidget* parent = nullptr);

    const RecentRowModel& model() const { return model_; }
    // The date as the row shows it now.
    QString dateText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QFont subtitleFont() const;

    RecentRowModel model_;
};

} // namespace tavlon
