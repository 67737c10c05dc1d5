// View mode, soft wrap, the current block and its scroll requests, line and row reveals, the
// unified line-to-row lookup, captions of the panes and the comparison, the empty-side hint and
// exchanging the sides.

#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>

#include "Git/GitPathBytes.h"
#include "Jobs/PaneLabel.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Support/MemoryRelease.h"
#include "Settings/DiffSettings.h"
#include "Support/DateText.h"

namespace tavlon {

namespace {

// " · " and the file's modification date, or nothing when the date cannot be read.
QString dateSuffix(const QString& path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!modified.isValid())
        return {};
    return QStringLiteral(" \u00B7 ") + mediumDateShortTimeText(modified);
}

} // namespace

// --- View mode and wrapping ---

void FileDiffViewModel::setViewMode(DiffViewMode mode)
{
    const DiffViewMode previous = viewMode_;
    // Read from the editor of the layout being left, before anything changes.
    const std::optional<VisibleLines> visible = previous == mode ? std::nullopt : visibleLines();
    // The new layout gets its documents now, in place before the change below makes the editors
    // read them. The other layouts' documents are let go first, so that a long comparison never
    // holds the text of two layouts at once; showing one again builds its documents again.
    std::vector<Field> released;
    if (previous != mode) {
        // The texts let go give the new side panes' texts their room where they can: no new
        // memory, no page faults. The unified column is longer than either side's text, so for
        // it everything is let go at once.
        RecycledTexts recycled;
        released = releaseLayoutDocumentsExcept(mode, mode == DiffViewMode::unified ? nullptr : &recycled);
        // The allocator would keep the pages of the rest of what was let go (the new documents,
        // built on other threads, mostly cannot reuse them), and each switch back and forth would
        // grow the process; they are handed back on a pool thread while the new documents are built.
        if (!released.empty())
            releaseFreedMemory();
        // Where every document folds, only the rows the folds leave are decoded: the unfolded
        // documents are built when something reads them.
        bool built = false;
        if (foldsBothPanes(mode, activePlans_) && alignment_ && leftFile_ && rightFile_) {
            buildLayoutMap(mode);
            built = (mode != DiffViewMode::fluid || fluidMap_) && (mode != DiffViewMode::unified || unifiedMap_);
        } else {
            built = buildLayoutDocuments(mode, &recycled);
        }
        if (built)
            setLayoutDocuments(mode, shownLayoutDocuments(mode, activePlans_, openFoldIDs(), true), false);
        // Texts the new documents could not reuse go back too.
        const bool leftOver = !recycled.left.isNull() || !recycled.right.isNull();
        recycled = {};
        if (leftOver)
            releaseFreedMemory();
    }
    assign(viewMode_, mode, Field::viewMode);
    if (previous == mode)
        return;
    for (const Field field : released)
        emit changed(field);

    settings_.setViewMode(mode);

    // The side-by-side span source maps rows through the plans of one layout; moving between
    // the blocks and fluid layouts needs the other pair, or closed folds would shift its rows.
    if (layoutPlans(previous) != layoutPlans(mode))
        rebuildHighlighters();

    if (!hasUnsavedEdits()) {
        // Every presentation was built by the last load: the new one keeps the line the user had
        // at the top, or, when nothing was on screen, shows the current block.
        if (visible) {
            const std::int64_t nonce = keptTopLine_ ? keptTopLine_->nonce + 1 : 1;
            assign(keptTopLine_, std::optional<KeptTopLine>(KeptTopLine { visible->first, nonce }), Field::keptTopLine);
        } else if (currentBlockIndex_) {
            replace(scrollNonce_, scrollNonce_ + 1, Field::scrollNonce);
            replace(scrollRequest_,
                std::optional<ScrollRequest>(ScrollRequest { *currentBlockIndex_, scrollNonce_, false }),
                Field::scrollRequest);
        }
        return;
    }
    // The edited text exists only in the panes of the old presentation: compare it again.
    setBlockToRestoreAfterLoad(currentBlockIndex_);
    load();
}

void FileDiffViewModel::setSoftWrap(bool wrap)
{
    const bool previous = softWrap_;
    assign(softWrap_, wrap, Field::softWrap);
    if (previous != wrap && hasUnsavedEdits()) {
        setBlockToRestoreAfterLoad(currentBlockIndex_);
        load();
    }
}

// --- Scrolling and reveal ---

void FileDiffViewModel::selectBlock(std::int64_t index, bool flash)
{
    if (!alignment_ || index < 0 || index >= changeBlockCount())
        return;
    assign(currentBlockIndex_, std::optional<std::int64_t>(index), Field::currentBlockIndex);
    replace(scrollNonce_, scrollNonce_ + 1, Field::scrollNonce);
    replace(scrollRequest_, std::optional<ScrollRequest>(ScrollRequest { index, scrollNonce_, flash }),
        Field::scrollRequest);
}

std::optional<std::int64_t> FileDiffViewModel::displayRow(std::int64_t line, DiffPane pane)
{
    switch (viewMode_) {
    case DiffViewMode::unified:
        return unifiedRow(line, pane);
    case DiffViewMode::fluid: {
        // A fluid pane has a row for every line of its side, in order.
        const std::int64_t rows = pane == DiffPane::left ? fluidOutline_.leftRowCount : fluidOutline_.rightRowCount;
        if (line >= 0 && line < rows)
            return line;
        return std::nullopt;
    }
    case DiffViewMode::blocks:
        return alignment_ ? alignment_->row(line, pane) : std::nullopt;
    }
    return std::nullopt;
}

void FileDiffViewModel::revealLine(std::int64_t line, DiffPane pane)
{
    const std::optional<std::int64_t> row = displayRow(line, pane);
    if (!row)
        return;
    if (const std::optional<CollapseRun> run = activePlan(pane).run(*row); run && !isFoldOpen(run->id)) {
        setFoldOpen(run->id, true);
        rebuildDocuments();
    }
    replace(lineRevealNonce_, lineRevealNonce_ + 1, Field::lineRevealNonce);
    // The plan is read again: the rebuild above may have opened the row's fold.
    const std::int64_t shownRow = activePlan(pane).displayRow(*row);
    const DiffPane shownPane = viewMode_ == DiffViewMode::unified ? DiffPane::left : pane;
    replace(lineReveal_, std::optional<LineReveal>(LineReveal { shownRow, shownPane, lineRevealNonce_ }),
        Field::lineReveal);
}

void FileDiffViewModel::revealLineWhenLoaded(std::int64_t line, DiffPane pane)
{
    if (alignment_)
        revealLine(line, pane);
    else
        assign(pendingCommentReveal_, std::optional<PendingReveal>(PendingReveal { line, pane }),
            Field::pendingCommentReveal);
}

void FileDiffViewModel::revealRow(std::int64_t row, DiffPane pane)
{
    replace(lineRevealNonce_, lineRevealNonce_ + 1, Field::lineRevealNonce);
    replace(lineReveal_, std::optional<LineReveal>(LineReveal { row, pane, lineRevealNonce_ }), Field::lineReveal);
}

std::optional<std::int64_t> FileDiffViewModel::unifiedRow(std::int64_t line, DiffPane side)
{
    buildLayoutMap(DiffViewMode::unified);
    return unifiedMap_ ? unifiedMap_->row(line, side) : std::nullopt;
}

// --- Captions ---

std::pair<QString, QString> FileDiffViewModel::paneTitles() const
{
    const ComparisonLabels labels = isSwapped_ ? session_.labels.swapped() : session_.labels;
    const QString& left = leftURL();
    const QString& right = rightURL();
    std::pair<QString, QString> computed;
    if (const auto captions = PaneLabel::captions(left, right)) {
        computed = *captions;
    } else {
        // The paths cannot be told apart by name: tell the files apart by their dates.
        computed = { GitPathBytes::shown(QFileInfo(left).fileName()) + dateSuffix(left),
            GitPathBytes::shown(QFileInfo(right).fileName()) + dateSuffix(right) };
    }
    // The empty stand-in for a side that does not exist (an added file's old side) has no caption:
    // its file name is ours, not the user's.
    const SideOrigins origins = isSwapped_ ? session_.origins.swapped() : session_.origins;
    if (origins.left == SideOrigin::placeholder)
        computed.first.clear();
    if (origins.right == SideOrigin::placeholder)
        computed.second.clear();
    return { labels.left.value_or(computed.first), labels.right.value_or(computed.second) };
}

std::optional<QString> FileDiffViewModel::comparisonTitle() const
{
    const ComparisonLabels labels = isSwapped_ ? session_.labels.swapped() : session_.labels;
    if (!session_.customName && labels.title && session_.request.prefersLabelTitle())
        return labels.sideSummary();
    return labels.summary();
}

std::optional<DiffPane> FileDiffViewModel::emptySide() const
{
    // A scratch comparison starts with empty sides on purpose.
    if (canSwapSides() && ScratchComparison::involvesScratch(session_.request))
        return std::nullopt;
    const bool leftEmpty = leftFile_ && leftFile_->lines.empty();
    const bool rightEmpty = rightFile_ && rightFile_->lines.empty();
    if (leftEmpty == rightEmpty)
        return std::nullopt;
    return leftEmpty ? DiffPane::left : DiffPane::right;
}

// --- Sides ---

bool FileDiffViewModel::canSwapSides() const
{
    return session_.request.as<ComparisonRequest::FileDiff>() != nullptr;
}

void FileDiffViewModel::swapSides()
{
    if (!canSwapSides())
        return;
    // Edits are held per side, so they follow their side into the other pane.
    captureEditedText();
    setBlockToRestoreAfterLoad(currentBlockIndex_);
    assign(isSwapped_, !isSwapped_, Field::isSwapped);
    load();
}

SideOrigin FileDiffViewModel::origin(DiffPane pane) const
{
    const SideOrigins origins = shownOrigins();
    return pane == DiffPane::left ? origins.left : origins.right;
}

SideOrigins FileDiffViewModel::shownOrigins() const
{
    return isSwapped_ ? session_.origins.swapped() : session_.origins;
}

SessionStore& FileDiffViewModel::sessionStore() const
{
    if (SessionStore* store = SessionStore::storeHoldingSession(owningSessionID_))
        return *store;
    return SessionStore::shared();
}

} // namespace tavlon
