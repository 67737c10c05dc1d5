// Moving from change to change with wrap-around and its notice, revealing the first or last
// change, the counts of blocks and lines, the one-line summary and the identical-files test.

#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <algorithm>

#include "Sessions/ScratchComparison.h"

namespace tavlon {

namespace {

// Whether a block starts at or below the top of the screen. An insertion stands before the left
// line after it: right before the first line on screen it is on screen only when the screen starts
// with rows before that line; otherwise it is just above the screen.
bool startsOnOrBelowTop(const ChangeBlock& block, const VisibleLines& visible)
{
    const DiffHunk& hunk = block.hunk;
    if (hunk.beforeStart != visible.first)
        return hunk.beforeStart > visible.first;
    return hunk.beforeCount > 0 || visible.startsBeforeFirst;
}

} // namespace

void FileDiffViewModel::setVisibleLinesSource(VisibleLinesSource source, QObject* owner)
{
    visibleLinesSource_ = std::move(source);
    visibleLinesOwner_ = owner;
}

void FileDiffViewModel::clearVisibleLinesSource(QObject* owner)
{
    if (visibleLinesOwner_.data() != owner)
        return;
    visibleLinesSource_ = nullptr;
    visibleLinesOwner_ = nullptr;
}

std::optional<VisibleLines> FileDiffViewModel::visibleLines() const
{
    if (!visibleLinesOwner_ || !visibleLinesSource_)
        return std::nullopt;
    return visibleLinesSource_();
}

bool FileDiffViewModel::isBlockVisible(std::int64_t index, const VisibleLines& visible) const
{
    if (!alignment_ || index < 0 || index >= changeBlockCount())
        return false;
    const DiffHunk& hunk = alignment_->blocks[std::size_t(index)].hunk;
    if (hunk.beforeCount == 0) { // before the left line `beforeStart`: on screen between two lines of it
        const bool belowTop = hunk.beforeStart > visible.first
            || (hunk.beforeStart == visible.first && visible.startsBeforeFirst);
        const bool aboveBottom = hunk.beforeStart <= visible.last
            || (hunk.beforeStart == visible.last + 1 && visible.endsAfterLast);
        return belowTop && aboveBottom;
    }
    return hunk.beforeStart <= visible.last && hunk.beforeStart + hunk.beforeCount - 1 >= visible.first;
}

bool FileDiffViewModel::selectNextChange(bool wrap)
{
    const std::int64_t blocks = changeBlockCount();
    if (blocks == 0)
        return false;
    // Out of sight, the current block is no longer where the user is: start from the screen.
    if (const std::optional<VisibleLines> visible = visibleLines();
        visible && !(currentBlockIndex_ && isBlockVisible(*currentBlockIndex_, *visible))) {
        const auto& list = alignment_->blocks;
        const auto found = std::find_if(
            list.cbegin(), list.cend(), [&](const ChangeBlock& block) { return startsOnOrBelowTop(block, *visible); });
        std::int64_t candidate = found - list.cbegin();
        if (candidate >= blocks) {
            if (!wrap)
                return false;
            showWrapNotice(QStringLiteral("Wrapped to first change"));
            candidate = 0;
        }
        selectBlock(candidate, true);
        return true;
    }
    std::int64_t candidate = currentBlockIndex_ ? *currentBlockIndex_ + 1 : 0;
    if (candidate >= blocks) {
        if (!wrap)
            return false;
        showWrapNotice(QStringLiteral("Wrapped to first change"));
        candidate = 0;
    }
    selectBlock(candidate, true);
    return true;
}

bool FileDiffViewModel::selectPreviousChange(bool wrap)
{
    const std::int64_t blocks = changeBlockCount();
    if (blocks == 0)
        return false;
    if (const std::optional<VisibleLines> visible = visibleLines();
        visible && !(currentBlockIndex_ && isBlockVisible(*currentBlockIndex_, *visible))) {
        const auto& list = alignment_->blocks;
        const auto above = std::find_if(
            list.crbegin(), list.crend(), [&](const ChangeBlock& block) { return !startsOnOrBelowTop(block, *visible); });
        if (above == list.crend()) {
            if (!wrap)
                return false;
            showWrapNotice(QStringLiteral("Wrapped to last change"));
            selectBlock(blocks - 1, true);
            return true;
        }
        selectBlock(list.crend() - above - 1, true);
        return true;
    }
    if (currentBlockIndex_ && *currentBlockIndex_ > 0) {
        selectBlock(*currentBlockIndex_ - 1, true);
        return true;
    }
    if (currentBlockIndex_) {
        if (!wrap)
            return false;
        showWrapNotice(QStringLiteral("Wrapped to last change"));
    }
    // Without a current block, moving back lands on the last block without a notice.
    selectBlock(blocks - 1, true);
    return true;
}

void FileDiffViewModel::revealChange(ChangeEdge edge)
{
    if (alignment_) {
        const std::int64_t blocks = changeBlockCount();
        if (blocks > 0)
            selectBlock(edge == ChangeEdge::first ? 0 : blocks - 1, true);
        return;
    }
    assign(pendingChangeReveal_, std::optional<ChangeEdge>(edge), Field::pendingChangeReveal);
}

void FileDiffViewModel::showWrapNotice(const QString& notice)
{
    cancelWrapNoticeTask();
    assign(navigationWrapNotice_, std::optional<QString>(notice), Field::navigationWrapNotice);
    const std::int64_t generation = wrapNoticeGeneration_;
    // The timer's context is the model: it never fires after the model is gone.
    QTimer::singleShot(wrapNoticeDuration_, this, [this, generation] {
        if (generation != wrapNoticeGeneration_)
            return;
        assign(navigationWrapNotice_, std::optional<QString>(), Field::navigationWrapNotice);
    });
}

void FileDiffViewModel::cancelWrapNoticeTask()
{
    ++wrapNoticeGeneration_;
}

std::optional<std::int64_t> FileDiffViewModel::currentChangeNumber() const
{
    return currentBlockIndex_ ? std::optional<std::int64_t>(*currentBlockIndex_ + 1) : std::nullopt;
}

std::int64_t FileDiffViewModel::blockCount(RowKind kind) const
{
    if (!alignment_)
        return 0;
    std::int64_t count = 0;
    for (const ChangeBlock& block : alignment_->blocks)
        count += block.kind == kind ? 1 : 0;
    return count;
}

std::int64_t FileDiffViewModel::addedLineCount() const
{
    std::int64_t count = 0;
    if (fileDiff_)
        for (const DiffHunk& hunk : fileDiff_->hunks)
            count += hunk.afterCount;
    return count;
}

std::int64_t FileDiffViewModel::removedLineCount() const
{
    std::int64_t count = 0;
    if (fileDiff_)
        for (const DiffHunk& hunk : fileDiff_->hunks)
            count += hunk.beforeCount;
    return count;
}

QString FileDiffViewModel::changeSummary() const
{
    QStringList parts;
    const auto add = [&parts](std::int64_t count, const QString& noun) {
        if (count < 1)
            return;
        parts.append(count == 1 ? QStringLiteral("1 ") + noun : QStringLiteral("%1 %2s").arg(count).arg(noun));
    };
    add(addedBlockCount(), QStringLiteral("Addition"));
    add(changedBlockCount(), QStringLiteral("Change"));
    add(removedBlockCount(), QStringLiteral("Deletion"));
    return parts.isEmpty() ? QStringLiteral("No differences") : parts.join(QStringLiteral(", "));
}

bool FileDiffViewModel::isIdentical() const
{
    if (state_.kind() != State::Kind::ready || hasChanges())
        return false;
    if (!canSwapSides() || !ScratchComparison::involvesScratch(session_.request))
        return true;
    // Two empty scratch sides are a comparison still to be filled in, not two identical files.
    return leftFile_ && rightFile_ && !leftFile_->lines.empty() && !rightFile_->lines.empty();
}

QString FileDiffViewModel::identicalText() const
{
    return whitespace_ == DiffOptions::Whitespace::exact
        ? QStringLiteral("Files are identical")
        : QStringLiteral("No differences \u2014 whitespace differences are ignored");
}

} // namespace tavlon
