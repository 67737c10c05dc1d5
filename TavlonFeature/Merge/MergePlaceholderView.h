#pragma once

#include "Comparison/ComparisonLoad.h"

#include <QtWidgets/QWidget>

class QLabel;
class QProgressBar;

namespace tavlon {

// What fills the editor area while the merge is not shown: "Preparing merge…" (with a busy
// indicator for large inputs), or why it cannot be shown.
class MergePlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit MergePlaceholderView(QWidget* parent = nullptr);
    void show(const ComparisonState& state, bool showsProgress);

    QString title() const;
    QString detail() const;
    bool showsSpinner() const;

private:
    QLabel* symbol_;
    QLabel* title_;
    QLabel* detail_;
    QProgressBar* spinner_;
};

} // namespace tavlon
