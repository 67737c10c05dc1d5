/*
 * Shows a whole comparison in one column: a ruler, a text view and a narrow change map, kept in
 * step on rows, folds, blocks and scrolling. Loading hands the document's tables to each part,
 * sets a row geometry, either fixed or from wrapped line counts, and then starts syntax colouring.
 * Wrapped counts depend on the width, so they are measured at load, again when a layout finds a
 * new width, and applied once more when background results arrive. Each time the row at the top is
 * read before the geometry changes and restored afterwards. Reveals that need a laid-out viewport
 * wait for the event loop.
 */
#include "Panes/UnifiedPaneView.h"
#include "Panes/ChangeMapSpots.h"

#include "Panes/DiffPaneView.h"
#include "Panes/UnifiedPaneSyntaxHighlighter.h"
#include "Panes/UnifiedRulerView.h"
#include "Syntax/DiffPalette.h"
#include "RowModel/RowMeasurer.h"
#include "Syntax/SyntaxHighlighter.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <set>

namespace tavlon {

namespace {

// Context and filler rows have no colour, and the map skips whatever yields none.
std::optional<DynamicColor> markColor(RowKind kind)
{
    switch (kind) {
    case RowKind::removed:
    case RowKind::added:
    case RowKind::changed:
        return DiffPalette::chipFill(kind);
    case RowKind::context:
    case RowKind::filler:
        break;
    }
    return std::nullopt;
}

} // namespace

// --- change map ----------------------------------------------------------------------------------------

UnifiedChangeMap::UnifiedChangeMap(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(int(width));
}

// At y 150 in a map 600 high the result is 0.25; a drag beyond either end is held at 0 or 1.
double UnifiedChangeMap::fraction(double y, double viewHeight)
{
    if (viewHeight <= 0)
        return 0;
    return std::clamp(y / viewHeight, 0.0, 1.0);
}

// Only sets a flag, since finding the spots walks the rows of tall blocks; several edits before
// the next paint cost one collection.
void UnifiedChangeMap::invalidateSpots()
{
    spotsAreStale_ = true;
    update();
}

void UnifiedChangeMap::paintEvent(QPaintEvent*)
{
    if (spotsAreStale_) {
        spotsAreStale_ = false;
        spots_ = spotSource ? spotSource() : std::vector<ChangeMapView::Spot> {};
    }
    QPainter painter(this);
    painter.fillRect(rect(), ThemePalette::shared().paneBackground.current());
    // Asking for the top of a row past the end gives the height of all rows together.
    const double total = geometry.top(std::numeric_limits<std::int64_t>::max());
    if (total <= 0 || height() <= 0)
        return;
    // Turns content heights into map heights: a map 500 high over 10000 of content has scale 0.05,
    // so content at 4000 is drawn at 200.
    const double scale = height() / total;
    // The mark's index doubles as its block's index, because load adds one mark per block in the
    // same order; currentBlock relies on that.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Mark& mark = marks[i];
        const auto color = markColor(mark.kind);
        if (!color)
            continue;
        const double top = geometry.top(mark.rows.lowerBound) * scale;
        const double bottom = geometry.top(mark.rows.upperBound) * scale;
        QColor fill = color->current();
        // With a current block set, the others fade to 70 percent; with none set, all keep full
        // strength. Both reductions can apply to one mark: 0.7 times 0.3 leaves 0.21 of its alpha.
        if (currentBlock && *currentBlock != static_cast<std::int64_t>(i))
            fill.setAlphaF(fill.alphaF() * 0.7f);
        // A tall row's changes show as spots over a faint mark.
        if (std::ranges::any_of(spots_, [&](const ChangeMapView::Spot& spot) { return mark.rows.contains(spot.row); }))
            fill.setAlphaF(fill.alphaF() * 0.3f);
        // At least 2 high, so a one-line change in a long file doesn't shrink to nothing.
        painter.fillRect(QRectF(2, top, width - 4, std::max(2.0, bottom - top)), fill);
    }
    for (const ChangeMapView::Spot& spot : spots_) {
        const auto color = markColor(spot.kind);
        if (!color)
            continue;
        const double top = (geometry.top(spot.row) + spot.top) * scale;
        const double bottom = (geometry.top(spot.row) + spot.bottom) * scale;
        // The minimum height is centred on the spot: one from 99.8 to 100.2 is drawn from 99 to
        // 101.
        const double height = std::max(2.0, bottom - top);
        painter.fillRect(QRectF(0, (top + bottom) / 2 - height / 2, width, height), color->current());
    }
    // Drawn after the marks and spots so that hits stay visible on top of them.
    for (const std::int64_t row : searchRows) {
        const bool isCurrent = currentSearchRow == row;
        painter.fillRect(QRectF(0, geometry.top(row) * scale, width, isCurrent ? 3 : 2),
            isCurrent ? ThemePalette::shared().accent.current() : DiffPalette::secondaryInk().current());
    }
    if (scrollView) {
        const double visibleHeight = scrollView->viewport()->height();
        // The frame for the visible part appears only when there is something to scroll. The
        // half-pixel offsets put the one-pixel line onto whole pixels.
        if (visibleHeight < total) {
            const double top = scrollView->verticalOffset() * scale;
            painter.setPen(QPen(DiffPalette::secondaryInk().current(), 1));
            painter.drawRect(QRectF(0.5, top + 0.5, width - 1, std::max(4.0, visibleHeight * scale) - 1));
        }
    }
}

// A press first looks for a spot near the pointer, using the spots of the last paint, and falls
// back to the plain proportion. Dragging uses the proportion alone, so the view follows the
// pointer without jumping between spots.
void UnifiedChangeMap::mousePressEvent(QMouseEvent* event)
{
    if (!onScrollTo)
        return;
    const double y = event->position().y();
    onScrollTo(changeMapSpotFraction(spots_, geometry, y, height()).value_or(fraction(y, height())));
}

void UnifiedChangeMap::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && onScrollTo)
        onScrollTo(fraction(event->position().y(), height()));
}

// --- pane -----------------------------------------------------------------------------------------------

UnifiedPaneView::UnifiedPaneView(double fontSize, std::optional<QString> fontFamily, QWidget* parent)
    : QWidget(parent)
    , fontSize_(fontSize)
    , fontFamily_(std::move(fontFamily))
{
    lineHeight_ = DiffPaneView::lineHeight(editorFont(fontFamily_, fontSize_), fontSize_);

    textView_ = new DiffTextView(this);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setPane(DiffPane::left);
    textView_->setLineHeight(lineHeight_);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setObjectName(QString::fromLatin1(accessibleName));

    wrapMeasure_ = std::make_unique<WrappedRowMeasure>(this);
    // Describes the conditions a measurement belongs to, so that one made for another text, width,
    // font or tab width can be told apart. The text generation rises on each load, even if the
    // same document is loaded twice.
    wrapMeasure_->currentSnapshot = [this](const void* document) {
        return WrappedRowMeasure::Snapshot { document, textGeneration_, wrapWidth(), fontSize_, fontFamily_, tabWidth_ };
    };
    // The measurer holds the document without its type; the cast back is valid because
    // measureWrapped passes it nothing but a UnifiedDocument.
    wrapMeasure_->remeasure = [this](const std::shared_ptr<const void>& document) {
        measureWrapped(
            std::static_pointer_cast<const UnifiedDocument>(document), WrappedRowMeasure::topRowOf(*textView_).row);
    };
    wrapMeasure_->onArrived = [this] { wrappedRowsArrived(); };
    textView_->setAccessibleName(QString::fromLatin1(accessibleName));
    // The guarded pointer turns a click that arrives after the pane is gone into a no-op.
    textView_->onRowClicked = [pane = QPointer(this)](std::int64_t row) {
        if (pane)
            pane->rowClicked(row);
    };

    ruler_ = new UnifiedRulerView(textView_, this);
    ruler_->setLineHeight(lineHeight_);
    syntaxHighlighter_ = std::make_unique<UnifiedPaneSyntaxHighlighter>(*textView_, lineHeight_);

    changeMap_ = new UnifiedChangeMap(this);
    changeMap_->scrollView = textView_;
    changeMap_->onScrollTo = [pane = QPointer(this)](double fraction) {
        if (pane)
            pane->scrollToFraction(fraction);
    };
    changeMap_->spotSource = [this] { return inlineSpots(); };
    connect(textView_, &DiffTextView::textEdited, changeMap_, &UnifiedChangeMap::invalidateSpots);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ruler_);
    // The stretch factor gives the text view the width left over by the ruler and the map.
    layout->addWidget(textView_, 1);
    layout->addWidget(changeMap_);

    connect(textView_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { contentScrolled(); });
    connect(textView_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { contentScrolled(); });
    // The text view can change row heights by itself; this passes its geometry on to the other
    // parts.
    connect(textView_, &DiffTextView::rowGeometryChanged, this, [this] { textViewGeometryChanged(); });

    flashTimer_ = new QTimer(this);
    flashTimer_->setInterval(flashIntervalMilliseconds);
    connect(flashTimer_, &QTimer::timeout, this, [this] { tickFlash(); });

    // Comes last because it writes to both the text view and the ruler.
    applyFont();
}

UnifiedPaneView::~UnifiedPaneView() = default;

// The forwarder reads onToggleFold at the time of the click, so the handler may be set or replaced
// later without connecting again.
void UnifiedPaneView::connectFoldToggles()
{
    auto forward = [pane = QPointer(this)](std::int64_t id, bool open, bool all) {
        if (pane && pane->onToggleFold)
            pane->onToggleFold(id, open, all);
    };
    ruler_->onToggleFold = forward;
    ruler_->foldControls().onToggle = forward;
}

// Unlike the fold toggles, this has to run again whenever onOpenBlameCommit changes between empty
// and set, because the ruler's own handlers are cleared when there is none.
void UnifiedPaneView::connectBlameOpen()
{
    // Without a handler the blame card offers no "Open Changeset".
    if (!onOpenBlameCommit) {
        ruler_->onOpenBlameCommit = nullptr;
        ruler_->blameColumn().onOpen = nullptr;
        return;
    }
    auto forward = [pane = QPointer(this)](const GitCommit& commit) {
        if (pane && pane->onOpenBlameCommit)
            pane->onOpenBlameCommit(commit);
    };
    ruler_->onOpenBlameCommit = forward;
    ruler_->blameColumn().onOpen = forward;
}

// --- font ---------------------------------------------------------------------------------------------

void UnifiedPaneView::setFont(double size, std::optional<QString> family)
{
    // Updates the stored font and the line height only. applyFont gives the font itself to the
    // text view and ruler, and the row geometry keeps the old line height until rows are measured
    // again.
    fontSize_ = size;
    fontFamily_ = std::move(family);
    lineHeight_ = DiffPaneView::lineHeight(editorFont(fontFamily_, fontSize_), fontSize_);
    textView_->setLineHeight(lineHeight_);
    ruler_->setLineHeight(lineHeight_);
}

void UnifiedPaneView::applyFont()
{
    textView_->setEditorFont(editorFont(fontFamily_, fontSize_));
    textView_->setLineHeight(lineHeight_);
    // A tab width of 0 still steps by one digit.
    textView_->setTabWidth(std::max(tabWidth_, 1));
    ruler_->setNumberFont(editorFont(fontFamily_, DiffPaneView::gutterFontSize(fontSize_)));
    ruler_->update();
}

double UnifiedPaneView::tabInterval() const
{
    // With digits 7 wide, a tab width of 4 gives 28, and a tab width of 0 gives 7.
    return digitWidth(editorFont(fontFamily_, fontSize_)) * std::max(tabWidth_, 1);
}

// --- loading ----------------------------------------------------------------------------------------

void UnifiedPaneView::load(
    std::shared_ptr<const UnifiedDocument> document, std::shared_ptr<InlineSpanSource> highlighter, bool wrap)
{
    // A null document is loaded as an empty one, which clears the pane through the same steps.
    if (!document)
        document = std::make_shared<const UnifiedDocument>();
    // Has the next layout with a real width scroll back to the first column, once per load.
    needsFirstColumnRest_ = true;
    loadedDocument_ = document;
    ++textGeneration_;
    wrapEnabled_ = wrap;
    spanSource_ = std::move(highlighter);

    blocks_ = document->blocks;
    changeMap_->marks.clear();
    for (const UnifiedBlock& block : blocks_)
        changeMap_->marks.push_back({ block.rows, block.kind });
    changeMap_->currentBlock.reset();
    changeMap_->invalidateSpots();

    // This pointer refers to the folds but shares ownership of the whole document, so the table
    // stays valid as long as the ruler holds it, without a copy.
    ruler_->setFolds(std::shared_ptr<const std::vector<FoldRow>>(document, &document->folds), document->openFolds);

    textView_->setCurrentBlockRows(std::nullopt);
    // The view receives a plain pointer, so spanSource_ must hold the share that keeps the object
    // alive.
    textView_->setHighlighter(spanSource_.get());
    // The ruler and the highlighter share the document's gutter rows.
    const std::shared_ptr<const std::vector<UnifiedRow>> gutterRows(document, &document->gutterRows);
    ruler_->setRows(gutterRows);
    ruler_->refreshBlameRuns();
    ruler_->setCurrentBlockRows(std::nullopt);

    textView_->setWrapsLines(wrap);
    textView_->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);

    // Text, rows, offsets, endings and folds together; the view schedules its layout ahead. It
    // shares the document's own tables (a long unfolded column holds its rows once).
    const WrappedRowMeasure::TopRow keptTopRow = WrappedRowMeasure::topRowOf(*textView_);
    // The top row has to be read before this call, while the view still has the old document and
    // geometry. The fixed heights given here are provisional when lines wrap.
    textView_->setDocument(
        std::shared_ptr<const PaneDocument>(document), RowGeometry::fixed(lineHeight_, document->rowCount()));
    // The gutter's width for these rows, before wrapped rows are measured at the width it leaves.
    ruler_->updateThickness();

    if (wrap) {
        // The return value is not needed here: the counts are applied in either case, so that the
        // geometry belongs to the new document.
        measureWrapped(document, keptTopRow.row);
        applyWrappedCounts();
        // The next layout measures again at the real width (nothing when it is this one).
        lastMeasuredWidth_ = -1;
    } else {
        // Drops the measurement and its counts, so nothing from an earlier wrapped load is carried
        // into the fixed geometry.
        wrapMeasure_->forget();
        wrapMeasure_->clearCounts();
        measureUnwrapped(*document);
    }
    // The row at the top stays there rather than the scroll offset: rows measured again (the
    // gutter's width may have changed) or wrapped or unwrapped move the rows below them.
    WrappedRowMeasure::keepTopRow(*textView_, keptTopRow);

    ruler_->setLineHeight(lineHeight_);
    ruler_->updateThickness();
    ruler_->update();
    textView_->viewport()->update();
    // Runs after the geometry and the scroll position are settled, because it picks the rows to
    // colour from what is in view.
    applySyntax(document);
    layOutPane();
}

void UnifiedPaneView::applySyntax(const std::shared_ptr<const UnifiedDocument>& shared)
{
    const UnifiedDocument& document = *shared;
    // Switching syntax off is treated like a document without a language: both empty the
    // highlighter.
    syntaxLanguage_ = syntaxEnabled_ ? document.language : std::nullopt;
    // Marks are kept by row number; left in place, they would make the new document's rows count
    // as coloured already.
    syntaxHighlighter_->removeColors();
    if (!syntaxLanguage_) {
        syntaxHighlighter_->empty();
        return;
    }
    syntaxHighlighter_->setLineHeight(lineHeight_);
    syntaxHighlighter_->setRowGeometry(rowGeometry_);
    syntaxHighlighter_->fill(std::shared_ptr<const std::vector<UnifiedRow>>(shared, &shared->gutterRows),
        SyntaxHighlighter::grammar(*syntaxLanguage_), document.beforeLines,
        document.afterLines);
    syntaxHighlighter_->applyVisibleRows();
}

// --- geometry -------------------------------------------------------------------------------------

double UnifiedPaneView::wrapWidth() const
{
    // Before the pane has a real width, 600 stands in for it. Afterwards the map, a visible ruler
    // and both text insets are subtracted: a pane of 900 with a map of 20, a ruler of 80 and
    // insets of 5 would leave 790.
    if (width() <= 1)
        return 600;
    double available = width() - UnifiedChangeMap::width;
    if (!ruler_->isHidden())
        available -= ruler_->ruleThickness();
    return std::max(1.0, available - 2 * textView_->textInsetWidth());
}

void UnifiedPaneView::applyRowGeometry(RowGeometry geometry)
{
    // The text, colouring, ruler and map must work from the same geometry, or line numbers and
    // marks would drift away from their rows.
    rowGeometry_ = std::move(geometry);
    textView_->setRowGeometry(rowGeometry_);
    syntaxHighlighter_->setRowGeometry(rowGeometry_);
    ruler_->setRowGeometry(rowGeometry_);
    changeMap_->geometry = rowGeometry_;
    changeMap_->invalidateSpots();
}

void UnifiedPaneView::textViewGeometryChanged()
{
    // The opposite direction to applyRowGeometry: the text view is the source here, so the
    // geometry is not set back on it.
    rowGeometry_ = textView_->rowGeometry();
    syntaxHighlighter_->setRowGeometry(rowGeometry_);
    syntaxHighlighter_->applyVisibleRows();
    ruler_->setRowGeometry(rowGeometry_);
    changeMap_->geometry = rowGeometry_;
    changeMap_->invalidateSpots();
}

std::vector<ChangeMapView::Spot> UnifiedPaneView::inlineSpots() const
{
    // Rows taller than the view (a minified file's one wrapped line): their changes would be lost
    // in one mark the height of the map.
    std::vector<ChangeMapView::Spot> spots;
    // A row counts as tall when it exceeds the viewport, but never below four lines: with lines of
    // 15, a viewport of 600 gives 600 and one of 30 gives 60.
    const double tall = std::max(double(textView_->viewport()->height()), 4 * lineHeight_);
    const std::int64_t rowCount = textView_->buffer().rowCount();
    for (const UnifiedBlock& block : blocks_) {
        const RowRange rows = block.rows;
        // A block no taller than the limit can't contain a row that is, so most of the rows need
        // no look of their own.
        if (rowGeometry_.top(rows.upperBound) - rowGeometry_.top(rows.lowerBound) <= tall)
            continue;
        // The blocks date from the load while the text can be edited, so the range is limited to
        // the rows the buffer has now.
        for (std::int64_t row = std::max<std::int64_t>(rows.lowerBound, 0); row < std::min(rows.upperBound, rowCount); ++row) {
            if (rowGeometry_.top(row + 1) - rowGeometry_.top(row) <= tall)
                continue;
            for (const auto& [top, bottom] : textView_->inlineChangeStretches(row))
                spots.push_back({ row, top, bottom, textView_->buffer().kindOf(row) });
        }
    }
    return spots;
}

void UnifiedPaneView::setDocumentSize(double height)
{
    documentHeight_ = height;
    textView_->setMinimumDocumentHeight(height);
}

bool UnifiedPaneView::measureWrapped(const std::shared_ptr<const UnifiedDocument>& document, std::int64_t topRow)
{
    // Nothing can wrap without a width, so each row counts as one line. True tells layOutPane that
    // there are counts to apply.
    if (width() <= 1) {
        wrapMeasure_->setOneLineEach(document->rowCount());
        return true;
    }
    // The request takes its width from this snapshot, so the measurement and the description it is
    // filed under can't disagree.
    const WrappedRowMeasure::Snapshot snapshot = wrapMeasure_->currentSnapshot(document.get());
    RowMeasurer::Request request;
    request.text = document->text;
    request.rowStarts = document->charStartOffsets;
    request.rowCount = document->rowCount();
    request.fontFamily = fontFamily_;
    request.containerWidth = snapshot.width;
    request.fontSize = fontSize_;
    request.lineHeight = lineHeight_;
    request.tabWidth = tabWidth_;
    // Rounded up to include a partly visible row: a viewport of 610 with lines of 15 gives 41.
    const auto screenRows = std::int64_t(std::ceil(textView_->viewport()->height() / lineHeight_));
    return wrapMeasure_->measure(document, std::move(request), snapshot, topRow, screenRows);
}

void UnifiedPaneView::applyWrappedCounts()
{
    double total = 0;
    // ofCounts also fills in total, which the next line needs: counts of 1, 3 and 1 with lines of
    // 15 come to 75, to which the insets above and below are added.
    applyRowGeometry(RowGeometry::ofCounts(wrapMeasure_->counts(), lineHeight_, total));
    setDocumentSize(total + 2 * textView_->textInsetHeight());
}

void UnifiedPaneView::wrappedRowsArrived()
{
    // Counts can still arrive after a load has turned wrapping off; applying them would replace
    // the fixed geometry.
    if (!wrapEnabled_)
        return;
    // Every row was measured on the pool: the view does not lay the same rows out ahead again.
    if (wrapMeasure_->isComplete())
        textView_->rowsAreMeasured();
    const WrappedRowMeasure::TopRow top = WrappedRowMeasure::topRowOf(*textView_);
    applyWrappedCounts();
    WrappedRowMeasure::keepTopRow(*textView_, top);
    ruler_->update();
    textView_->viewport()->update();
    syntaxHighlighter_->applyVisibleRows();
}

void UnifiedPaneView::measureUnwrapped(const UnifiedDocument& document)
{
    applyRowGeometry(RowGeometry::fixed(lineHeight_, document.rowCount()));
    setDocumentSize(lineHeight_ * double(document.rowCount()) + 2 * textView_->textInsetHeight());
}

// --- layout -----------------------------------------------------------------------------------------

void UnifiedPaneView::layOutPane()
{
    // Waits for a real width. The child layout is activated first, so the scroll bar is reset on a
    // text view that has its new size.
    if (needsFirstColumnRest_ && width() > 1) {
        if (layout())
            layout()->activate();
        needsFirstColumnRest_ = false;
        textView_->horizontalScrollBar()->setValue(0);
    }
    // A load that wraps sets the last width to -1, so the first layout after it always passes this
    // test; later ones pass only when the width has moved by more than half a pixel.
    if (wrapEnabled_ && std::abs(width() - lastMeasuredWidth_) > 0.5 && width() > 1) {
        lastMeasuredWidth_ = width();
        if (loadedDocument_) {
            // measureWrapped reads the viewport's height and the ruler's thickness, so pending
            // child sizes have to be settled before it.
            if (layout())
                layout()->activate();
            // The load measured at this width already: its row geometry stands (a long column's
            // offsets are not summed again in the same turn). Rows measured at the new width move
            // the rows below them: the row at the top stays there, as when the pool's counts arrive.
            const WrappedRowMeasure::TopRow top = WrappedRowMeasure::topRowOf(*textView_);
            if (measureWrapped(loadedDocument_, top.row)) {
                applyWrappedCounts();
                WrappedRowMeasure::keepTopRow(*textView_, top);
                ruler_->update();
                textView_->viewport()->update();
            }
        }
    }
    // Also needed when the width is unchanged, since a taller pane brings more rows into view.
    syntaxHighlighter_->applyVisibleRows();
    schedulePendingReveal();
}

void UnifiedPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutPane();
}

void UnifiedPaneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layOutPane();
}

// --- current block and reveals -------------------------------------------------------------------

void UnifiedPaneView::setCurrentBlock(std::optional<std::int64_t> index)
{
    changeMap_->currentBlock = index;
    changeMap_->update();
    // Stays empty for no index or one outside the blocks, which clears the highlight in the text
    // and the ruler.
    std::optional<RowRange> rows;
    if (index && *index >= 0 && *index < static_cast<std::int64_t>(blocks_.size()))
        rows = blocks_[static_cast<std::size_t>(*index)].rows;
    textView_->setCurrentBlockRows(rows);
    ruler_->setCurrentBlockRows(rows);
    ruler_->update();
    textView_->viewport()->update();
}

double UnifiedPaneView::revealY(double rowTop, double clipHeight)
{
    // Places the row a third of the way down: a row at 900 in a view 600 high scrolls to 700,
    // while one at 100 would give -100 and stays at 0.
    return std::max(0.0, rowTop - clipHeight / 3);
}

void UnifiedPaneView::reveal(std::int64_t block, bool flash)
{
    // A direct reveal replaces a waiting one, even when its own index turns out to be invalid.
    pendingReveal_.reset();
    if (block < 0 || block >= static_cast<std::int64_t>(blocks_.size()))
        return;
    const RowRange rows = blocks_[static_cast<std::size_t>(block)].rows;
    scrollToY(revealY(rowGeometry_.top(rows.lowerBound), textView_->viewport()->height()));
    setCurrentBlock(block);
    if (flash)
        startFlash();
}

void UnifiedPaneView::schedulePendingReveal()
{
    // Repeated layouts share one queued call. Without a height the reveal stays pending, and the
    // next layout tries again.
    if (!pendingReveal_ || pendingRevealScheduled_ || height() <= 1)
        return;
    pendingRevealScheduled_ = true;
    QTimer::singleShot(0, this, [this] { performPendingReveal(); });
}

void UnifiedPaneView::performPendingReveal()
{
    // Cleared before the early returns, so that a reveal still waiting for a viewport can be
    // scheduled by a later layout.
    pendingRevealScheduled_ = false;
    if (!pendingReveal_)
        return;
    if (layout())
        layout()->activate();
    // Without a viewport height the reveal waits for the next layout.
    if (textView_->viewport()->height() <= 1)
        return;
    // Copied out first because the pending value is reset before its fields are used.
    const PendingReveal pending = *pendingReveal_;
    pendingReveal_.reset();
    reveal(pending.index, pending.flash);
}

void UnifiedPaneView::scrollToY(double y)
{
    textView_->scrollToY(y);
}

void UnifiedPaneView::startFlash()
{
    // A flash already running starts over at full strength instead of carrying on from where it
    // had faded to.
    flashTimer_->stop();
    flashStrength_ = 1.0;
    textView_->setFlashStrength(1.0);
    textView_->viewport()->update();
    flashTimer_->start();
}

void UnifiedPaneView::tickFlash()
{
    flashStrength_ -= flashStep;
    // A small tolerance: seventeen steps of 0.06 from 1 end the flash despite rounding.
    if (flashStrength_ <= 1e-9) {
        flashStrength_ = 0;
        flashTimer_->stop();
    }
    textView_->setFlashStrength(flashStrength_);
    textView_->viewport()->update();
}

bool UnifiedPaneView::isFlashing() const
{
    return flashTimer_->isActive();
}

// --- change map and clicks -----------------------------------------------------------------------

double UnifiedPaneView::fractionScrollY(double fraction, double documentHeight, double clipHeight)
{
    // Centres the chosen point, then keeps it in range. For 2000 of content in a view of 600,
    // fraction 0.5 gives 700, 0.1 gives 0 instead of -100, and 1 gives 1400 instead of 1700.
    return std::min(
        std::max(fraction * documentHeight - 0.5 * clipHeight, 0.0), std::max(documentHeight - clipHeight, 0.0));
}

void UnifiedPaneView::scrollToFraction(double fraction)
{
    // The stored height includes the insets but isn't updated when the text view changes its own
    // geometry, so the larger of the two is used.
    const double h = std::max(documentHeight_, rowGeometry_.top(std::numeric_limits<std::int64_t>::max()));
    if (h <= 0)
        return;
    scrollToY(fractionScrollY(fraction, h, textView_->viewport()->height()));
}

void UnifiedPaneView::rowClicked(std::int64_t row)
{
    // A fold row is settled here even without a handler, so such a click never selects a block. A
    // row in neither a fold nor a block does nothing.
    if (const FoldRow* fold = textView_->folds().find(row)) {
        if (onExpandFold)
            onExpandFold(fold->id);
        return;
    }
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].rows.contains(row)) {
            if (onSelectBlock)
                onSelectBlock(static_cast<std::int64_t>(i));
            return;
        }
}

void UnifiedPaneView::contentScrolled()
{
    changeMap_->update();
    ruler_->update();
    if (!loadedDocument_ || loadedDocument_->folds.empty())
        return;
    // Fold bars are drawn across the visible width: a sideways move redraws them.
    const double x = textView_->horizontalScrollBar()->value();
    if (std::abs(x - lastFoldDrawX_) > 0.5) {
        lastFoldDrawX_ = x;
        textView_->viewport()->update();
    }
}

// --- blame and search ------------------------------------------------------------------------------

void UnifiedPaneView::setBlame(
    bool enabled, std::optional<BlameResult> before, std::optional<BlameResult> after, bool loading)
{
    // Loading alone is enough to show an enabled column, so it can appear before there are lines;
    // if loading then ends without any, the column hides again.
    const bool hasData = (before && !before->lines.isEmpty()) || (after && !after->lines.isEmpty());
    const bool visible = enabled && (hasData || loading);
    BlameColumn& column = ruler_->blameColumn();
    if (column.isShowing != visible) {
        // Showing or hiding the column changes the gutter's width, so the thickness is worked out
        // again; a change of the loading state needs only a repaint.
        column.isShowing = visible;
        ruler_->updateThickness();
        ruler_->update();
        updateGeometry();
    }
    if (column.isLoading != loading) {
        column.isLoading = loading;
        ruler_->update();
    }
    if (visible)
        ruler_->setBlame(std::move(before), std::move(after));
    else
        ruler_->setBlame(std::nullopt, std::nullopt);
    // Comes after the new results are set, because the runs are rebuilt from them.
    ruler_->refreshBlameRuns();
}

void UnifiedPaneView::setSearch(
    std::span<const SearchBox> boxes, std::optional<std::int64_t> currentHit, std::optional<std::int64_t> currentRow)
{
    textView_->setSearchHighlights(boxes, currentHit);
    // The set leaves one entry per row in ascending order: hits on rows 8, 3 and 8 become map
    // lines at 3 and 8.
    std::set<std::int64_t> rows;
    for (const SearchBox& box : boxes)
        rows.insert(box.row);
    changeMap_->searchRows.assign(rows.begin(), rows.end());
    changeMap_->currentSearchRow = currentRow;
    changeMap_->update();
}

} // namespace tavlon
