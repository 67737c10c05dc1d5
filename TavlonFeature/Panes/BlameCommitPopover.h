#pragma once

#include "Git/GitCommit.h"
#include "Panes/BlameColumn.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QFrame>

#include <functional>

class QPushButton;

namespace tavlon {

// A plain card of one commit: subject, message, author, date and short hash with a button that
// copies the full hash, the parent count of a merge, and "Open Changeset" when an action is given.
class CommitCard : public QWidget {
    Q_OBJECT
public:
    CommitCard(const GitCommit& commit, std::function<void()> onOpenChangeset, QWidget* parent = nullptr);

    const GitCommit& commit() const { return commit_; }
    // None when the card was made without an open action.
    QPushButton* openChangesetButton() const { return openButton_; }

private:
    GitCommit commit_;
    QPushButton* openButton_ = nullptr;
};

// The transient popup that shows a blame run's commit beside the blame column. At most one is on
// screen in the whole application: showing one closes the one before.
class BlameCommitPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int cardWidth = 340;

    // Shows the commit of `run` next to the blame column of `gutter`, whose left edge is at
    // `columnX`; `clickY` is the click's height in the gutter. A run without a commit shows
    // nothing (and answers none). Without `onOpenCommit` the card has no "Open Changeset".
    static BlameCommitPopover* show(const BlameColumn::Run& run, double clickY, QWidget* gutter, double columnX,
        const std::function<void(const GitCommit&)>& onOpenCommit);
    // The popover on screen, if any.
    static BlameCommitPopover* current();
    static void closeCurrent();

    // The one-pixel strip across the blame column at the click's pixel row, in the gutter's
    // coordinates.
    QRect anchorRect() const { return anchor_; }
    CommitCard* card() const { return card_; }

private:
    BlameCommitPopover(QWidget* gutter, QRect anchor);

    QRect anchor_;
    CommitCard* card_ = nullptr;
    static QPointer<BlameCommitPopover> current_;
};

} // namespace tavlon
