#include "Panes/BlameCommitPopover.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "History/CommitDetailView.h"

namespace tavlon {

QPointer<BlameCommitPopover> BlameCommitPopover::current_;

BlameCommitPopover::BlameCommitPopover(QWidget* gutter, QRect anchor)
    : QFrame(gutter, Qt::Popup)
    , anchor_(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
}

BlameCommitPopover* BlameCommitPopover::show(const BlameColumn::Run& run, double clickY, QWidget* gutter,
    double columnX, const std::function<void(const GitCommit&)>& onOpenCommit, double columnWidth)
{
    if (!run.commit || !gutter)
        return nullptr;
    // One pixel high at the pixel row the pointer is in (its floor, as Qt maps a pointer to a
    // pixel), so its centre is that row for any line height, odd or even.
    const QRect anchor(int(std::round(columnX)), int(std::floor(clickY)), int(columnWidth), 1);
    closeCurrent();

    auto* popover = new BlameCommitPopover(gutter, anchor);
    std::function<void()> open;
    if (onOpenCommit) {
        const GitCommit commit = *run.commit;
        open = [commit, onOpenCommit] { openBlameCommit(commit, onOpenCommit); };
    }
    popover->card_ = new CommitDetailView(*run.commit, std::nullopt, { .openChangeset = std::move(open) }, popover);
    popover->card_->setFixedWidth(cardWidth);
    // The card scrolls only past the popover's largest height; below that it is as tall as its text.
    QLayout* content = popover->card_->widget()->layout();
    const int contentHeight = std::max(content->hasHeightForWidth() ? content->totalHeightForWidth(cardWidth) : 0,
        content->totalSizeHint().height());
    popover->card_->setFixedHeight(std::clamp(contentHeight, 60, maximumCardHeight));
    popover->card_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (contentHeight <= maximumCardHeight)
        popover->card_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(popover->card_, 0, Qt::AlignHCenter);
    popover->adjustSize();

    // To the right of the column, its middle level with the click.
    const QPoint topLeft = gutter->mapToGlobal(QPoint(anchor.right() + 1, anchor.center().y() - popover->height() / 2));
    popover->move(topLeft);
    current_ = popover;
    popover->QWidget::show();
    return popover;
}

BlameCommitPopover* BlameCommitPopover::current()
{
    return current_.data();
}

void BlameCommitPopover::closeCurrent()
{
    if (BlameCommitPopover* shown = current_.data()) {
        current_.clear();
        shown->close();
    }
}

} // namespace tavlon
