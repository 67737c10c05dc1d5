#pragma once

#include "Git/GitCommit.h"
#include "Panes/BlameColumn.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QFrame>

#include <functional>

namespace tavlon {

class CommitDetailView;

// The transient popup that shows a blame run's commit card beside the blame column. At most one is on
// screen in the whole application: showing one closes the one before.
class BlameCommitPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int cardWidth = 340;
    static constexpr int maximumCardHeight = 480;

    // Shows the commit of `run` next to the blame column of `gutter`, whose left edge is at
    // `columnX`; `clickY` is the click's height in the gutter. A run without a commit shows
    // nothing (and answers none). Without `onOpenCommit` the card has no "Open Changeset".
    static BlameCommitPopover* show(const BlameColumn::Run& run, double clickY, QWidget* gutter, double columnX,
        const std::function<void(const GitCommit&)>& onOpenCommit, double columnWidth = BlameColumn::fullWidth);
    // The popover on screen, if any.
    static BlameCommitPopover* current();
    static void closeCurrent();

    // The one-pixel strip across the blame column at the click's pixel row, in the gutter's
    // coordinates.
    QRect anchorRect() const { return anchor_; }
    CommitDetailView* card() const { return card_; }

private:
    BlameCommitPopover(QWidget* gutter, QRect anchor);

    QRect anchor_;
    CommitDetailView* card_ = nullptr;
    static QPointer<BlameCommitPopover> current_;
};

} // namespace tavlon
