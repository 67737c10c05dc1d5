#pragma once

#include <QtWidgets/QWidget>

#include "Git/GitCommit.h"

class QPainter;

namespace tavlon {

// A round author badge: the commit's initials in white on a colour of the author's own hue
// (saturation 0.45, brightness 0.62), the text 0.4 times the diameter. Main thread.
class CommitMonogram : public QWidget {
    Q_OBJECT
public:
    CommitMonogram(const GitCommit& commit, int size, QWidget* parent = nullptr);

    const GitCommit& commit() const { return commit_; }
    // The badge's colour for a commit.
    static QColor color(const GitCommit& commit);
    // Draws the badge into `rect` (lists draw it without a widget per row).
    static void paint(QPainter& painter, const QRectF& rect, const GitCommit& commit, const QFont& base);

    QSize sizeHint() const override { return { size_, size_ }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GitCommit commit_;
    int size_;
};

} // namespace tavlon
