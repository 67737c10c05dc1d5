/*
 * Arranges two text panes side by side with a ribbon between them and a change map at the right
 * edge, and keeps their rows, scroll positions and marks in step. The constructor wires the
 * children together; afterwards they are fed from the block list, the panes' row geometry and the
 * handlers set from outside. realignRows() levels wrapped rows and hands the resulting geometry to
 * the ribbon, the map and the scroll coordinator. A block to reveal before the panes have a height
 * waits in pendingReveal until a layout gives them one. Edits shift the ribbon's copy of the
 * blocks, while the compared blocks stay as they were.
 */
#include "Panes/DiffSplitView.h"

#include "Panes/ChangeMapView.h"
#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Panes/PaneSyntaxHighlighter.h"
#include "Panes/RibbonView.h"
#include "Panes/ScrollSyncCoordinator.h"
#include "ReviewComments/PaneReviewBinding.h"
#include "ReviewComments/ReviewCommentController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <set>

namespace tavlon {

namespace {

// Both widths are taken off before the panes share the rest, so a change here moves the panes as
// well as the ribbon and the map.
constexpr double mapWidth = 10;
constexpr double ribbonWidth = 16;

// A hidden ruler takes no room beside the text, so it counts as 0 whatever its thickness.
double gutterWidth(const DiffPaneView* pane)
{
    return pane->ruler()->isHidden() ? 0.0 : pane->ruler()->ruleThickness();
}

} // namespace

// The panes are created first because the ribbon, the map and the scroll coordinator are given
// pointers to their text views. The handlers for selecting, folding and blame are not set here;
// the closures look them up when they run.
DiffSplitView::DiffSplitView(double fontSize, std::optional<QString> fontFamily, QWidget* parent)
    : QWidget(parent)
{
    leftPane_ = new DiffPaneView(DiffPane::left, fontSize, fontFamily, this);
    ribbon_ = new RibbonView(this);
    rightPane_ = new DiffPaneView(DiffPane::right, fontSize, fontFamily, this);
    changeMap_ = new ChangeMapView(this);
    for (DiffPaneView* pane : { leftPane_, rightPane_ }) {
        auto colors = std::make_unique<PaneSyntaxHighlighter>(*pane->textView(), pane->lineHeight());
        // A folded run's hidden lines carry the tokenizer's state across its band.
        colors->foldText = [pane = QPointer(pane)](const FoldRow& fold) {
            // The provider is looked up at the time of the call, since setFoldTextProvider()
            // installs it after construction. Until then a fold yields no lines.
            return pane && pane->foldTextProvider ? pane->foldTextProvider(fold) : QStringList();
        };
        // Ownership passes to the pane here, so foldText has to be set before this line.
        pane->setHighlighter(std::move(colors));
        // Wrapped rows measured in the background: level both sides once both are in.
        pane->onWrappedRowsMeasured
            = [this] { levelWhenBothMeasured(*leftPane_, *rightPane_, [this] { realignRows(false); }); };
    }

    // The map stands for the right pane: its scroll view, row geometry and spots come from there,
    // and a click on it scrolls there.
    changeMap_->scrollView = rightPane_->textView();
    changeMap_->onScrollTo = [view = QPointer(this)](double fraction) {
        if (view)
            view->scrollToFraction(fraction);
    };
    changeMap_->spotSource = [this] { return inlineSpots(); };
    // An edit leaves the inline changes stale: their spots go until the next compare.
    connect(rightPane_->textView(), &DiffTextView::textEdited, changeMap_, &ChangeMapView::invalidateSpots);

    setObjectName(QStringLiteral("tavlon.diff.splitView"));
    leftPane_->textView()->setObjectName(QStringLiteral("tavlon.diff.leftPane"));
    rightPane_->textView()->setObjectName(QStringLiteral("tavlon.diff.rightPane"));

    ribbon_->leftScroll = leftPane_->textView();
    ribbon_->rightScroll = rightPane_->textView();
    ribbon_->lineHeight = leftPane_->lineHeight();

    sync_ = new ScrollSyncCoordinator(leftPane_->textView(), rightPane_->textView(), this);
    // rebuildFluidMap() also clears fluidMapIsStale, the flag that corrected row geometry sets
    // further down.
    sync_->rebuildFluidMap = [this] { rebuildFluidMap(); };
    // Passed as functions rather than numbers, because a ruler can be hidden or change its
    // thickness later.
    sync_->leftGutterWidth = [pane = QPointer(leftPane_)] { return pane ? gutterWidth(pane) : 0.0; };
    sync_->rightGutterWidth = [pane = QPointer(rightPane_)] { return pane ? gutterWidth(pane) : 0.0; };
    sync_->onScroll = [view = QPointer(this)] {
        if (view)
            view->redrawRibbonAndMap();
    };
    // The change map follows the right pane also when it scrolls on its own.
    connect(rightPane_->textView()->verticalScrollBar(), &QScrollBar::valueChanged, changeMap_,
        [map = changeMap_] { map->update(); });
    connect(leftPane_->textView()->verticalScrollBar(), &QScrollBar::valueChanged, ribbon_,
        [ribbon = ribbon_] { ribbon->update(); });

    for (const DiffPane side : { DiffPane::left, DiffPane::right }) {
        DiffTextView* text = pane(side)->textView();
        text->onRowClicked = [view = QPointer(this), side](std::int64_t row) {
            if (view)
                view->rowClicked(side, row);
        };
        // An empty id is passed on too; it takes the highlight off the other pane when the pointer
        // leaves the fold.
        text->onFoldHover = [view = QPointer(this), side](std::optional<std::int64_t> id) {
            if (view)
                view->foldHovered(side, id);
        };
        // Lines typed or deleted move the rows after them: until the next comparison brings new
        // blocks, the ribbon's bands move with their rows, as the rows' own tints do.
        connect(text, &DiffTextView::textEdited, this,
            [this, side](const TextEdit& edit) { moveRibbonRows(side, edit); });
        // The text as loaded shown again (a revert): its rows are the compared ones.
        connect(pane(side), &DiffPaneView::wholeTextShown, this, [this, side] {
            // With another document in the view the compared row numbers would not fit its rows,
            // so the ribbon keeps its moved bands.
            if (pane(side)->textView()->document() == pane(side)->loadedDocument())
                restoreRibbonRows(side);
        });
        // Row geometry corrected while laying out wrapped rows reaches the ribbon, the map and the
        // fluid layout's scroll map.
        connect(text, &DiffTextView::rowGeometryChanged, this, [this] {
            // Both sides are handed over whichever pane reported the change, so one handler serves
            // the two of them.
            ribbon_->leftGeometry = leftPane_->rowGeometry();
            ribbon_->rightGeometry = rightPane_->rowGeometry();
            changeMap_->rowGeometry = rightPane_->rowGeometry();
            changeMap_->invalidateSpots();
            // Only marked here, not rebuilt: laying out can correct many rows one after another,
            // and the map covers the whole document.
            sync_->fluidMapIsStale = true;
            redrawRibbonAndMap();
        });
    }

    // The timer runs only during a flash: startFlash() starts it and the last tickFlash() stops
    // it.
    flashTimer_.setInterval(flashIntervalMilliseconds);
    connect(&flashTimer_, &QTimer::timeout, this, [this] { tickFlash(); });
}

DiffSplitView::~DiffSplitView() = default;

// --- layout ---------------------------------------------------------------------------------------------

DiffSplitView::PaneWidths DiffSplitView::paneWidths(double width, std::optional<DiffPane> emptySide)
{
    // A width of 1001 leaves 1001 - 16 - 10 = 975, of which the left pane gets 487 and the right
    // one 488, so the odd pixel is not lost. A view narrower than the ribbon and the map together
    // gives both panes 0.
    const double available = std::max(width - ribbonWidth - mapWidth, 0.0);
    const double half = std::floor(available * 0.5);
    if (!emptySide)
        return { half, available - half };
    // The empty side shrinks to a strip but is never wider than half, and the other side takes
    // what is left, so the two still add up to the available width.
    const double empty = std::min(half, maximumEmptySideWidth);
    if (*emptySide == DiffPane::left)
        return { empty, available - empty };
    return { available - empty, empty };
}

// Runs on resize, on show and before a pending reveal. Repeating it is cheap: measuring is guarded
// by the last measured width and resyncing by the last size.
void DiffSplitView::layoutParts()
{
    const double w = width();
    const int h = height();
    const PaneWidths widths = paneWidths(w, emptySide);
    const int left = int(widths.left);
    const int right = int(widths.right);
    // The parts adjoin without gaps. At width 1001 with no empty side the ribbon starts at 487,
    // the right pane at 503 and the map at 991, where the right pane's 488 pixels end.
    leftPane_->setGeometry(0, 0, left, h);
    ribbon_->setGeometry(left, 0, int(ribbonWidth), h);
    rightPane_->setGeometry(left + int(ribbonWidth), 0, right, h);
    changeMap_->setGeometry(int(w - mapWidth), 0, int(mapWidth), h);

    // Until the view is shown its widths are not the window's (a new editor is loaded, and sized to
    // its new host, before the window lays it out): measuring then would lay out every row at a
    // width no one sees, and again at the real one. Showing lays it out again.
    if (wrapEnabled && isVisible() && std::abs(double(rightPane_->width()) - lastMeasuredWidth) > 0.5) {
        // Recorded before the rows are measured, so a layout that comes about meanwhile finds the
        // width unchanged and does not measure again.
        lastMeasuredWidth = rightPane_->width();
        keepingTopRows([this] { realignRows(true); });
    }
    // New heights move the middles of the fluid layout's views apart while neither pane scrolls.
    if (size() != lastLaidOutSize_) {
        lastLaidOutSize_ = size();
        sync_->resync();
    }
    ribbon_->update();
    // Does nothing unless a reveal is waiting; this is where one that came before the panes had a
    // height gets its chance.
    schedulePendingReveal();
}

void DiffSplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// A resize while hidden sets the geometry but measures nothing. By now isVisible() holds, so
// wrapped rows are measured here even when no further resize follows.
void DiffSplitView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutParts();
}

// Gives each row the larger of its two fragment counts, so that it is equally tall in both panes.
// A row that one side lacks counts as 1 there: left {1, 3} and right {2, 1, 4} give {2, 3, 4}.
std::vector<std::int64_t> DiffSplitView::alignedFragmentCounts(
    std::span<const std::int64_t> left, std::span<const std::int64_t> right)
{
    std::vector<std::int64_t> result(std::max(left.size(), right.size()));
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = std::max(i < left.size() ? left[i] : 1, i < right.size() ? right[i] : 1);
    return result;
}

// Called when either pane has finished measuring. The first call returns while the other side is
// still busy; the later one levels both and puts the top rows back.
void DiffSplitView::levelWhenBothMeasured(DiffPaneView& one, DiffPaneView& other, const std::function<void()>& level)
{
    // Rows are levelled from both sides' counts: a side still measuring brings its own call.
    if (one.isMeasuringInBackground() || other.isMeasuringInBackground())
        return;
    // Both top rows are read before level() changes the row heights; afterwards the same scroll
    // position could show other rows.
    const DiffPaneView::TopRow oneTop = one.topRow();
    const DiffPaneView::TopRow otherTop = other.topRow();
    level();
    // `one` last: placing a pane scrolls the other in step, which in the fluid layout maps its
    // position rather than keeping its row.
    other.keepTopRow(otherTop);
    one.keepTopRow(oneTop);
}

// With remeasure the panes count their wrapped fragments anew, as after a change of width; without
// it the counts they already hold are levelled again. When wrapping is off only the geometry is
// passed on.
void DiffSplitView::realignRows(bool remeasure)
{
    const auto wrapping = [](const DiffPaneView* pane) { return pane->wrapEnabled() && pane->loadedDocument(); };
    if (wrapEnabled) {
        if (remeasure) {
            ++remeasureCount_;
            for (DiffPaneView* owner : { leftPane_, rightPane_ }) {
                // The row now at the top is passed along as the place the measuring should care
                // about first.
                if (wrapping(owner))
                    owner->measureWrappedRows(owner->loadedDocument(), owner->topRow().row);
            }
        }
        const auto finish = [](DiffPaneView* owner) {
            owner->ruler()->update();
            owner->textView()->viewport()->update();
            if (owner->highlighter())
                owner->highlighter()->applyVisibleRows();
        };
        if (isFluid) {
            for (DiffPaneView* owner : { leftPane_, rightPane_ }) {
                if (!wrapping(owner))
                    continue;
                // Padding from an earlier block alignment has to go, since in the fluid layout
                // each pane keeps its own row heights.
                owner->clearRowPadding();
                owner->applyFragmentCounts(owner->fragmentCounts());
                finish(owner);
            }
        } else {
            const std::vector<std::int64_t>& leftCounts = leftPane_->fragmentCounts();
            const std::vector<std::int64_t>& rightCounts = rightPane_->fragmentCounts();
            // Computed from both sides' own counts before either pane is padded, so the second
            // pane is not levelled against a padded first one. A row with 1 fragment on the left
            // and 3 on the right gets 3 in both, and the left pane pads the difference.
            const std::vector<std::int64_t> aligned = alignedFragmentCounts(leftCounts, rightCounts);
            for (DiffPaneView* owner : { leftPane_, rightPane_ }) {
                if (!wrapping(owner))
                    continue;
                owner->padRows(owner == leftPane_ ? leftCounts : rightCounts, aligned);
                owner->applyFragmentCounts(aligned);
                finish(owner);
            }
        }
    }
    // Comes after the counts are applied: the ribbon, the map and rebuildFluidMap() take the
    // geometry as it is now, and earlier they would get the old heights.
    ribbon_->leftGeometry = leftPane_->rowGeometry();
    ribbon_->rightGeometry = rightPane_->rowGeometry();
    changeMap_->rowGeometry = rightPane_->rowGeometry();
    changeMap_->invalidateSpots();
    rebuildFluidMap();
    ribbon_->update();
}

// --- current block, reveals, flash ----------------------------------------------------------------------

void DiffSplitView::setCurrentBlock(std::optional<std::int64_t> index)
{
    // The index is kept as given, even when it is out of range; setTabWidth() reads it back from
    // the ribbon to restore the marks.
    ribbon_->currentBlockIndex = index;
    changeMap_->currentBlock = index;
    redrawRibbonAndMap();
    // No index, or one outside the block list, leaves both ranges empty, which clears the row
    // marks in the panes and rulers.
    const bool valid = index && *index >= 0 && *index < std::int64_t(blocks.size());
    std::optional<RowRange> left;
    std::optional<RowRange> right;
    if (valid) {
        left = blocks[std::size_t(*index)].leftRows;
        right = blocks[std::size_t(*index)].rightRows;
    }
    leftPane_->textView()->setCurrentBlockRows(left);
    leftPane_->ruler()->setCurrentBlockRows(left);
    rightPane_->textView()->setCurrentBlockRows(right);
    rightPane_->ruler()->setCurrentBlockRows(right);
    for (DiffPaneView* owner : { leftPane_, rightPane_ }) {
        owner->textView()->viewport()->update();
        owner->ruler()->update();
    }
}

// Scrolls to the block at once, makes it current and drops a reveal still waiting, so an older
// request cannot scroll away from it later. An index out of range does no more than drop the
// waiting one.
void DiffSplitView::revealBlock(std::int64_t index, bool flash)
{
    pendingReveal.reset();
    if (index < 0 || index >= std::int64_t(blocks.size()))
        return;
    const ChangeBlock& block = blocks[std::size_t(index)];
    // A pure addition has no rows on the left in the fluid layout.
    const bool useRight = isFluid && block.leftRows.isEmpty() && !block.rightRows.isEmpty();
    DiffPaneView* owner = useRight ? rightPane_ : leftPane_;
    const std::int64_t row = useRight ? block.rightRows.lowerBound : block.leftRows.lowerBound;
    DiffTextView* text = owner->textView();
    // Puts the row a third of the way down the view: a top of 900 in a view 600 high scrolls to
    // 700. Near the start of the document the result is held at 0.
    const double y = std::max(owner->rowGeometry().top(row) - text->viewport()->height() / 3.0, 0.0);
    ScrollSyncCoordinator::layOutAndScroll(*text, y);
    setCurrentBlock(index);
    if (flash)
        startFlash();
}

// Queues the reveal for the next turn of the event loop, after the current layout is done. The
// flag keeps it to one queued call however many layouts come in between, and a view without a
// height queues none.
void DiffSplitView::schedulePendingReveal()
{
    if (!pendingReveal || pendingRevealScheduled_ || height() <= 1)
        return;
    pendingRevealScheduled_ = true;
    QTimer::singleShot(0, this, [view = QPointer(this)] {
        if (view)
            view->performPendingReveal();
    });
}

void DiffSplitView::performPendingReveal()
{
    // Cleared first, so that the layout below or a later one can queue another attempt if the
    // panes still have no height.
    pendingRevealScheduled_ = false;
    if (!pendingReveal)
        return;
    // Since the reveal is still pending, this layout may queue one more call. If the reveal
    // succeeds below, that call finds nothing pending and returns.
    layoutParts();
    if (leftPane_->textView()->viewport()->height() <= 1)
        return; // the next layout schedules it again
    // Copied out because the member is cleared here and again in revealBlock().
    const PendingReveal reveal = *pendingReveal;
    pendingReveal.reset();
    revealBlock(reveal.index, reveal.flash);
    leftPane_->refreshVisibleText();
    rightPane_->refreshVisibleText();
}

void DiffSplitView::setFlashOnTextViews(double strength)
{
    for (DiffPaneView* owner : { leftPane_, rightPane_ }) {
        owner->textView()->setFlashStrength(strength);
        owner->textView()->viewport()->update();
    }
}

// A flash already running starts over at full strength, and restarting the timer gives the first
// step its full interval.
void DiffSplitView::startFlash()
{
    flashTimer_.stop();
    flashStrength_ = 1.0;
    setFlashOnTextViews(1.0);
    flashTimer_.start();
}

// The step is added, so flashStep has to be negative for the flash to fade. The last step passes
// exactly 0 to the panes, not the small remainder or overshoot of the sum.
void DiffSplitView::tickFlash()
{
    flashStrength_ += flashStep;
    // Within a rounding error of 0 counts as 0, so a flash ends after its 17th step.
    if (flashStrength_ <= 1e-9) {
        flashStrength_ = 0;
        setFlashOnTextViews(0);
        flashTimer_.stop();
        return;
    }
    setFlashOnTextViews(flashStrength_);
}

// Places the row a third of the way down as revealBlock() does, but in the given pane and without
// touching the current block.
void DiffSplitView::scrollToRow(std::int64_t row, DiffPane side)
{
    DiffPaneView* owner = pane(side);
    DiffTextView* text = owner->textView();
    const double y = std::max(owner->rowGeometry().top(row) - text->viewport()->height() / 3.0, 0.0);
    ScrollSyncCoordinator::layOutAndScroll(*text, y);
}

void DiffSplitView::scrollToFraction(double fraction)
{
    DiffTextView* text = rightPane_->textView();
    const double document = ScrollSyncCoordinator::documentHeight(*text);
    if (document <= 0)
        return;
    const double visible = text->viewport()->height();
    // Centres the chosen spot and keeps within the document. With a height of 2000 and a view of
    // 400, fraction 0.5 gives 800, 0.95 gives 1700 held to 1600, and 0.05 gives -100 held to 0.
    const double y = std::min(std::max(fraction * document - visible * 0.5, 0.0), std::max(0.0, document - visible));
    ScrollSyncCoordinator::layOutAndScroll(*text, y);
}

std::vector<ChangeMapView::Spot> DiffSplitView::inlineSpots() const
{
    // Rows taller than the view (a minified file's one wrapped line): their changes would be lost
    // in one mark the height of the map.
    std::vector<ChangeMapView::Spot> spots;
    const DiffTextView* text = rightPane_->textView();
    const RowGeometry& geometry = rightPane_->rowGeometry();
    // The floor of four lines keeps ordinary rows from counting as tall while the view has little
    // or no height: with lines of 16 and a view of 50 the limit is 64.
    const double tall = std::max(double(text->viewport()->height()), 4 * text->lineHeight());
    const std::int64_t rowCount = text->buffer().rowCount();
    // A block no taller than the limit cannot hold a row that is, so it is skipped before its rows
    // are looked at.
    for (const ChangeBlock& block : blocks) {
        const RowRange rows = block.rightRows;
        if (rows.upperBound - rows.lowerBound <= 0 || geometry.top(rows.upperBound) - geometry.top(rows.lowerBound) <= tall)
            continue;
        // Held to the rows the buffer has, because deleting lines shortens the text while these
        // blocks keep the compared row numbers.
        for (std::int64_t row = std::max<std::int64_t>(rows.lowerBound, 0); row < std::min(rows.upperBound, rowCount); ++row) {
            if (geometry.top(row + 1) - geometry.top(row) <= tall)
                continue;
            for (const auto& [top, bottom] : text->inlineChangeStretches(row))
                spots.push_back({ row, top, bottom, text->buffer().kindOf(row) });
        }
    }
    return spots;
}

// Works on the ribbon's own copy of the blocks. The view's list keeps the compared rows, which
// restoreRibbonRows() needs later.
void DiffSplitView::moveRibbonRows(DiffPane side, const TextEdit& edit)
{
    // An edit inside one row moves nothing. One that replaces three rows by three has a delta of 0
    // but removed rows, so it still goes through the mapping.
    if (edit.rowDelta() == 0 && edit.removedRows == 0)
        return;
    for (ChangeBlock& block : ribbon_->blocks) {
        RowRange& rows = side == DiffPane::left ? block.leftRows : block.rightRows;
        const std::int64_t lower = edit.mapRow(rows.lowerBound);
        // The upper bound is not let below the lower one, so a block whose rows were deleted
        // becomes an empty range and not a reversed one.
        rows = { lower, std::max(lower, edit.mapRow(rows.upperBound)) };
    }
    ribbon_->update();
}

// Copies the compared rows back for one side; the other side may still carry edits and keeps its
// moved rows.
void DiffSplitView::restoreRibbonRows(DiffPane side)
{
    // The lists are paired by index, which means nothing when their lengths differ.
    if (ribbon_->blocks.size() != blocks.size())
        return;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        if (side == DiffPane::left)
            ribbon_->blocks[index].leftRows = blocks[index].leftRows;
        else
            ribbon_->blocks[index].rightRows = blocks[index].rightRows;
    }
    ribbon_->update();
}

void DiffSplitView::redrawRibbonAndMap()
{
    ribbon_->update();
    changeMap_->update();
}

// --- decorations ------------------------------------------------------------------------------------------

void DiffSplitView::setSearchHighlights(std::span<const SearchBox> left, std::span<const SearchBox> right,
    std::optional<std::int64_t> currentHit, std::optional<SearchHitLocation> current)
{
    leftPane_->textView()->setSearchHighlights(left, currentHit);
    rightPane_->textView()->setSearchHighlights(right, currentHit);
    // A set gives one mark per row in ascending order, however many hits the row has: rows 4 and 9
    // on the left and 9 and 2 on the right become 2, 4, 9.
    std::set<std::int64_t> rows;
    // The map counts rows as the right pane does. In the fluid layout the left pane's row numbers
    // point elsewhere, so its hits, and a current hit there, are left off the map.
    if (!isFluid)
        for (const SearchBox& box : left)
            rows.insert(box.row);
    for (const SearchBox& box : right)
        rows.insert(box.row);
    changeMap_->searchRows.assign(rows.begin(), rows.end());
    if (!current || (isFluid && current->pane == DiffPane::left))
        changeMap_->currentSearchRow.reset();
    else
        changeMap_->currentSearchRow = current->row;
    changeMap_->update();
}

void DiffSplitView::setSyntaxEnabled(bool enabled)
{
    for (DiffPaneView* owner : { leftPane_, rightPane_ })
        if (owner->syntaxEnabled() != enabled)
            owner->setSyntaxEnabled(enabled);
}

void DiffSplitView::setInvisiblesMode(InvisiblesMode mode)
{
    invisiblesMode_ = mode;
    for (DiffPaneView* owner : { leftPane_, rightPane_ })
        owner->textView()->setInvisiblesMode(mode);
}

// Goes through keepingTopRows() because a new tab width can wrap rows differently and so shift
// what is at the top. A pane that already has the width is not laid out again.
void DiffSplitView::setTabWidth(int width)
{
    keepingTopRows([this, width] {
        for (DiffPaneView* owner : { leftPane_, rightPane_ }) {
            if (owner->tabWidth() == width)
                continue;
            owner->setTabWidth(width);
            owner->applyFont();
            owner->relayOut();
        }
        // Levels the panes after both were laid out on their own, using the counts they hold.
        realignRows(false);
    });
    // Laying the rows out again cleared the panes' marks of the change that is still current.
    setCurrentBlock(ribbon_->currentBlockIndex);
}

// Needs both panes' row geometry to be up to date. Block alignment uses no map, so a leftover one
// is dropped there, and the stale flag is cleared in either case.
void DiffSplitView::rebuildFluidMap()
{
    if (isFluid)
        sync_->fluidMap = FluidScrollMap(blocks, leftPane_->rowGeometry(), rightPane_->rowGeometry());
    else
        sync_->fluidMap.reset();
    sync_->fluidMapIsStale = false;
}

// Both top rows are read before the change. The left pane is placed last, since placing one pane
// can scroll the other, so it is the left pane's row that is kept exactly.
void DiffSplitView::keepingTopRows(const std::function<void()>& change)
{
    const DiffPaneView::TopRow leftTop = leftPane_->topRow();
    const DiffPaneView::TopRow rightTop = rightPane_->topRow();
    change();
    rightPane_->keepTopRow(rightTop);
    leftPane_->keepTopRow(leftTop);
}

void DiffSplitView::updateInsertionMarkers()
{
    // A removed block is marked on the right and an added one on the left, at the row where the
    // missing lines would stand. Blocks of other kinds have rows on both sides to show and get no
    // marker.
    std::vector<DiffTextView::InsertionMarker> left;
    std::vector<DiffTextView::InsertionMarker> right;
    for (const ChangeBlock& block : blocks) {
        if (block.kind == RowKind::removed)
            right.push_back({ block.rightRows.lowerBound, RowKind::removed });
        else if (block.kind == RowKind::added)
            left.push_back({ block.leftRows.lowerBound, RowKind::added });
    }
    leftPane_->textView()->setInsertionMarkers(std::move(left));
    rightPane_->textView()->setInsertionMarkers(std::move(right));
    // Where a change has no row in a pane (the fluid layout pads nothing), for the review gutter.
    std::vector<std::int64_t> leftWithoutRows;
    // These lists go by empty ranges and not by the block's kind. A block with left rows 5 to 5
    // and right rows 5 to 8 puts row 5 in the left list. Both lists are replaced whole, so no
    // blocks means no entries.
    std::vector<std::int64_t> rightWithoutRows;
    for (const ChangeBlock& block : blocks) {
        if (block.leftRows.isEmpty())
            leftWithoutRows.push_back(block.leftRows.lowerBound);
        if (block.rightRows.isEmpty())
            rightWithoutRows.push_back(block.rightRows.lowerBound);
    }
    leftPane_->ruler()->setChangesWithoutRows(std::move(leftWithoutRows));
    rightPane_->ruler()->setChangesWithoutRows(std::move(rightWithoutRows));
}

// --- events -----------------------------------------------------------------------------------------------

void DiffSplitView::rowClicked(DiffPane side, std::int64_t row)
{
    const auto& folds = pane(side)->textView()->folds();
    // Folds are tried before blocks, and a click on a fold row ends here even without a handler,
    // so it cannot also select a block.
    if (const FoldRow* fold = folds.find(row)) {
        if (onExpandFold_)
            onExpandFold_(fold->id);
        return;
    }
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const ChangeBlock& block = blocks[index];
        // If the left range is empty at 5 and the right one covers rows 5 to 7, a click on left
        // row 6 selects the block in block alignment but not in the fluid layout. The first block
        // that matches wins.
        const RowRange& own = side == DiffPane::left ? block.leftRows : block.rightRows;
        // Both panes have the same rows in block alignment.
        const bool hit
            = own.contains(row) || (!isFluid && (block.leftRows.contains(row) || block.rightRows.contains(row)));
        if (hit) {
            if (onSelectBlock_)
                onSelectBlock_(std::int64_t(index));
            return;
        }
    }
}

void DiffSplitView::foldHovered(DiffPane from, std::optional<std::int64_t> id)
{
    DiffTextView* other = pane(from == DiffPane::left ? DiffPane::right : DiffPane::left)->textView();
    other->setHoveredFoldID(id);
}

// --- closures ---------------------------------------------------------------------------------------------

void DiffSplitView::setOnSelectBlock(std::function<void(std::int64_t)> handler)
{
    // Kept in the view because rowClicked() uses it as well; the ribbon's closure reads the member
    // when it runs, so both follow a later replacement.
    onSelectBlock_ = std::move(handler);
    ribbon_->onSelectBlock = [view = QPointer(this)](std::int64_t index) {
        if (view && view->onSelectBlock_)
            view->onSelectBlock_(index);
    };
}

// The handler is reached in two ways: by a click on the fold's row in rowClicked(), and by the
// pane reporting an edit at a fold.
void DiffSplitView::setOnExpandFold(std::function<void(std::int64_t)> handler)
{
    onExpandFold_ = std::move(handler);
    for (DiffPaneView* owner : { leftPane_, rightPane_ })
        owner->onFoldEdited = [view = QPointer(this)](std::int64_t id) {
            if (view && view->onExpandFold_)
                view->onExpandFold_(id);
        };
}

// The rulers get a wrapper that passes the id, the open state and the all flag through unchanged.
void DiffSplitView::setOnToggleFold(std::function<void(std::int64_t, bool, bool)> handler)
{
    onToggleFold_ = std::move(handler);
    for (DiffPaneView* owner : { leftPane_, rightPane_ })
        owner->ruler()->onToggleFold = [view = QPointer(this)](std::int64_t id, bool isOpen, bool all) {
            if (view && view->onToggleFold_)
                view->onToggleFold_(id, isOpen, all);
        };
}

void DiffSplitView::setOnExpandAllFolds(std::function<void()> handler)
{
    onExpandAllFolds_ = std::move(handler);
    for (DiffPaneView* owner : { leftPane_, rightPane_ })
        owner->textView()->onExpandAllFolds = [view = QPointer(this)] {
            if (view && view->onExpandAllFolds_)
                view->onExpandAllFolds_();
        };
}

// The pane's side is captured by value and added to the call, so one provider serves both panes.
// The syntax highlighters set up in the constructor reach it through the same pane member.
void DiffSplitView::setFoldTextProvider(std::function<QStringList(DiffPane, const FoldRow&)> provider)
{
    foldTextProvider_ = std::move(provider);
    for (DiffPaneView* owner : { leftPane_, rightPane_ })
        owner->foldTextProvider = [view = QPointer(this), side = owner->pane()](const FoldRow& fold) {
            if (!view || !view->foldTextProvider_)
                return QStringList();
            return view->foldTextProvider_(side, fold);
        };
}

void DiffSplitView::setOnOpenBlameCommit(std::function<void(const GitCommit&)> handler)
{
    onOpenBlameCommit_ = std::move(handler);
    // Without a handler the blame card offers no "Open Changeset".
    for (DiffPaneView* owner : { leftPane_, rightPane_ }) {
        // A wrapper around an empty handler would itself count as a handler, so the ruler's
        // function is set to null instead.
        if (!onOpenBlameCommit_) {
            owner->ruler()->onOpenBlameCommit = nullptr;
            continue;
        }
        owner->ruler()->onOpenBlameCommit = [view = QPointer(this)](const GitCommit& commit) {
            if (view && view->onOpenBlameCommit_)
                view->onOpenBlameCommit_(commit);
        };
    }
}

void DiffSplitView::setPasteImageHandler(std::function<bool(DiffPane, const QMimeData*)> handler)
{
    // Both panes share one handler object, so state it keeps is common to them. Without a handler
    // the closures return false.
    auto shared = std::make_shared<std::function<bool(DiffPane, const QMimeData*)>>(std::move(handler));
    for (DiffPaneView* owner : { leftPane_, rightPane_ })
        owner->textView()->onPasteImage
            = [shared, side = owner->pane()](const QMimeData* data) { return *shared && (*shared)(side, data); };
}

void DiffSplitView::setReviewContext(std::optional<ReviewCommentContext> context)
{
    // The earlier connection goes first; otherwise each new context would add another, and a
    // controller no longer shown would go on repainting the rulers.
    disconnect(reviewConnection_);
    const bool offers = context && context->controller;
    // Without a controller both rulers get a null binding, which takes away the one from the
    // previous context.
    for (const DiffPane side : { DiffPane::left, DiffPane::right })
        pane(side)->ruler()->setReviewBinding(
            offers ? std::make_shared<PaneReviewBinding>(context->controller, context->path, side) : nullptr);
    if (!offers)
        return;
    reviewConnection_ = connect(context->controller.get(), &ReviewCommentController::changed, this,
        [this](ReviewCommentController::Field field) {
            // Only a change to the comments alters what the rulers draw for a review, so changes
            // to the controller's other fields cause no repaint.
            if (field != ReviewCommentController::Field::commentsGeneration)
                return;
            leftPane_->ruler()->update();
            rightPane_->ruler()->update();
        });
}

} // namespace tavlon
