/*
 * Shows one pane's text in a scroll area and joins the parts that do the work: the buffer holds
 * the characters, the row geometry places rows, the renderer lays out and draws, and the input
 * controller keeps the selection and caret. A new text goes through one adoption routine, which
 * swaps the buffer and then brings renderer, geometry, scroll ranges and layout-ahead work into
 * line with it, in that order. Painting and mouse handling translate viewport points by the scroll
 * values, because rows, folds and hits are kept in document coordinates. Row heights measured
 * ahead flow back into the geometry, and the scroll position is adjusted so that the top row stays
 * put.
 */
#include "Panes/DiffTextView.h"

#include "Panes/TextUnits.h"
#include "Syntax/DiffPalette.h"
#include "RowModel/PaneDocument.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

// A scroll bar that repaints after a change of its range only when that changes how it looks: the
// width of a long row grows with every key typed into it, and the handle seldom moves by a pixel.
class RangeScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        // Other changes, such as a new value, go straight to the base class. Before the first
        // paint there is nothing to compare with, so range changes pass through as well.
        if (change == SliderRangeChange && painted_ && look() == *painted_)
            return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QScrollBar::paintEvent(event);
        // Noted at paint time rather than when the range changes, so the comparison is with what
        // is on screen: many tiny changes add up until the handle differs, and then one repaint
        // follows.
        painted_ = look();
    }

private:
    // What of the bar's state the skipped repaint depends on. The handle is in whole pixels, so a
    // slightly larger range can give an equal rectangle; the flags catch a bar that reaches or
    // leaves an end, or has nothing to scroll, while its handle stays the same.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false;
        bool operator==(const Look&) const = default;
    };
    // Computed from the bar's current range and value through the style, so inside `sliderChange`
    // it already describes the new range while `painted_` still describes the old one.
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return { style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum(), minimum() == maximum() };
    }
    std::optional<Look> painted_;
};

} // namespace

// The renderer keeps references to `buffer_` and `rowGeometry_`, so a new text or geometry is put
// into those same objects and the renderer sees it without being told where to look.
DiffTextView::DiffTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , renderer_(buffer_, rowGeometry_)
    , input_(buffer_, renderer_, rowGeometry_, *this)
{
    setHorizontalScrollBar(new RangeScrollBar(Qt::Horizontal, this));
    // Move events without a pressed button are needed for the hover over fold bars.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // Qt does not clear the viewport before a paint with this attribute, so drawing has to cover
    // the whole exposed rectangle, or old pixels stay there.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    layoutAhead_ = std::make_unique<LayoutAhead>(*this, this);
    gapTimer_.setSingleShot(true);
    connect(&gapTimer_, &QTimer::timeout, this, &DiffTextView::walkGap);
    // One timeout runs one pass. `paintEvent` starts the timer when it finds lines still to lay
    // out, and the pause lets other events in between.
    moreLinesTimer_.setSingleShot(true);
    moreLinesTimer_.setInterval(5);
    connect(&moreLinesTimer_, &QTimer::timeout, this, &DiffTextView::layOutMoreLines);
    // Asked afresh at each call, so the renderer gets the present width after a resize without
    // storing it here.
    renderer_.viewportWidth = [this] { return double(viewport()->width()); };
    renderer_.onContentWidthChanged = [this](bool whileLayingOut) { contentWidthDidChange(whileLayingOut); };
    setUpEditing();
    updateScrollBars();
}

DiffTextView::~DiffTextView() = default;

// --- content ----------------------------------------------------------------------------------------

void DiffTextView::setDocument(const PaneDocument& document, std::optional<RowGeometry> geometry, UndoHistory history)
{
    // A private copy, passed both as the text to read and as the owned text, which lets the buffer
    // edit it in place without touching the caller's document.
    auto owned = std::make_shared<PaneDocument>(document);
    adoptDocument(owned, owned, std::move(geometry), history);
}

void DiffTextView::setDocument(std::shared_ptr<const PaneDocument> document, std::optional<RowGeometry> geometry,
    UndoHistory history, std::span<const SameTextRow> sameRows)
{
    // No owned pointer: the document stays shared and is not edited in place, so its folds can be
    // lent instead of copied.
    adoptDocument(std::move(document), nullptr, std::move(geometry), history, sameRows);
}

void DiffTextView::takeDocument(std::shared_ptr<PaneDocument> document, std::optional<RowGeometry> geometry, UndoHistory history)
{
    // A second pointer made beforehand: copying and moving `document` within one call's arguments
    // would depend on their evaluation order.
    std::shared_ptr<const PaneDocument> shown = document;
    adoptDocument(std::move(shown), std::move(document), std::move(geometry), history);
}

void DiffTextView::adoptDocument(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned,
    std::optional<RowGeometry> geometry, UndoHistory history, std::span<const SameTextRow> sameRows)
{
    // With any other `history` the undo steps stay on the stack across the change of text.
    if (history == UndoHistory::clear)
        undoStack_->clear();
    // A document no edit changes in place lends its folds to the renderer; one the buffer owns
    // moves them as it is edited, so the renderer keeps its own copy.
    const bool sharesFolds = document && !owned;
    // Read while the layouts still read the text they were made for.
    renderer_.keepLongRowLines(document, sameRows);
    // `document` is moved from here on, which is why `sharesFolds` and the kept lines were worked
    // out above; later steps read the text through `buffer_`.
    buffer_.adopt(std::move(document), std::move(owned));
    stopGapWalk();
    input_.reset();
    shownSelection_.reset();
    ++typingBreaks_;
    // Comes after the buffer holds the new text, as the renderer starts its width estimate over
    // from the buffer's rows.
    renderer_.documentDidChange();
    if (sharesFolds) {
        const std::shared_ptr<const PaneDocument>& shared = buffer_.shared();
        // The pointer aims at the folds inside the document but shares ownership of the document
        // itself, so the document lives as long as the renderer holds these folds, and no fold is
        // copied.
        setFoldBands(FoldBands(std::shared_ptr<const std::vector<FoldRow>>(shared, &shared->folds)));
    } else {
        // This asks for a repaint, which Qt delivers later, so it does no harm that `rowGeometry_`
        // still describes the previous text at this point.
        setFolds(buffer_.folds());
    }
    // Without a given geometry each row gets one line's height: 3 rows at 15 make 45. It is set
    // before `updateScrollBars`, which takes the document height from it.
    rowGeometry_ = geometry ? std::move(*geometry) : RowGeometry::fixed(lineHeight(), buffer_.rowCount());
    updateScrollBars();
    viewport()->update();
    // Reports the whole text as changed, once buffer and geometry agree with each other.
    layoutAhead_->textDidChange(0, buffer_.length(), buffer_.length());
    Q_EMIT selectionChanged();
}

// Builds a document from loose parts and adopts it as an owned one, clearing the undo steps. The
// rows, start offsets and line endings have to describe `text`, as they are stored unchecked.
void DiffTextView::setContent(QString text, std::vector<DisplayRow> rows, std::vector<std::int64_t> charStartOffsets,
    std::vector<LineEnding> lineEndings, std::int64_t maxLineLength)
{
    auto document = std::make_shared<PaneDocument>();
    document->text = std::move(text);
    document->rows = std::move(rows);
    document->charStartOffsets = std::move(charStartOffsets);
    document->lineEndings = std::move(lineEndings);
    // A negative length asks for it to be measured here by going through all rows: lengths 3, 12
    // and 7 give 12. A caller that knows the length spares that pass.
    if (maxLineLength < 0) {
        maxLineLength = 0;
        for (std::int64_t row = 0; row < document->rowCount(); ++row)
            maxLineLength = std::max(maxLineLength, document->rowLength(row));
    }
    document->maxLineLength = maxLineLength;
    // The geometry in place is handed in again, so row positions set before this call are kept
    // instead of falling back to one line a row.
    takeDocument(std::move(document), rowGeometry_, UndoHistory::clear);
}

void DiffTextView::setRowGeometry(RowGeometry geometry)
{
    // Assigned into the same object the renderer refers to. Unlike `applyRowHeights`, this neither
    // holds the top row in place nor emits `rowGeometryChanged`.
    rowGeometry_ = std::move(geometry);
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setLineHeight(double height)
{
    if (!renderer_.setLineHeight(height))
        return;
    // The single step follows the line height. Row positions come from `rowGeometry_`, which this
    // leaves as it is.
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setEditorFont(const QFont& font)
{
    renderer_.setFont(font);
    // Besides the content width, the horizontal step depends on the font, through the width of a
    // digit.
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setTabWidth(int digits)
{
    renderer_.setTabWidth(digits);
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setWrapsLines(bool wraps)
{
    if (!renderer_.setWrapsLines(wraps))
        return;
    // Wrapped text is as wide as the viewport, so turning wrapping on brings the horizontal range
    // to 0.
    updateScrollBars();
    viewport()->update();
    // Heights of wrapped rows are known once they have been laid out; until then the rows stay
    // where the present geometry puts them.
    layoutAhead_->schedule();
}

void DiffTextView::setFolds(const std::vector<FoldRow>& folds)
{
    setFoldBands(FoldBands(folds));
}

void DiffTextView::setFoldBands(FoldBands folds)
{
    renderer_.setFoldBands(std::move(folds));
    // With no folds left, a remembered hover would name a bar that is gone.
    if (renderer_.folds().empty() && renderer_.hoveredFoldID())
        renderer_.setHoveredFoldID(std::nullopt);
    // The pointing hand may belong to a bar that has moved away; the next mouse move over a bar
    // sets it again.
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->update();
}

void DiffTextView::setHiddenRows(std::vector<RowRange> rows)
{
    if (renderer_.setHiddenRows(std::move(rows)))
        viewport()->update();
}

// --- decoration state ----------------------------------------------------------------------------

void DiffTextView::rendererDidChange()
{
    // Enough for colours, marks and outlines, which take no room: row heights and scroll ranges
    // stay as they are.
    viewport()->update();
}

void DiffTextView::setPane(DiffPane pane)
{
    renderer_.setPane(pane);
    rendererDidChange();
}

void DiffTextView::setDimUnchangedLines(bool dim)
{
    renderer_.setDimUnchangedLines(dim);
    rendererDidChange();
}

void DiffTextView::setInvisiblesMode(InvisiblesMode mode)
{
    renderer_.setInvisiblesMode(mode);
    rendererDidChange();
}

void DiffTextView::setHighlighter(InlineSpanSource* source)
{
    renderer_.setHighlighter(source);
    rendererDidChange();
}

void DiffTextView::setInsertionMarkers(std::vector<InsertionMarker> markers)
{
    renderer_.setInsertionMarkers(std::move(markers));
    rendererDidChange();
}

void DiffTextView::setSearchHighlights(std::span<const SearchBox> boxes, std::optional<std::int64_t> current)
{
    // The boxes are turned into character positions with the row starts of the text shown now, so
    // they have to belong to that text. Adopting another document drops the highlights.
    renderer_.setSearchHighlights(
        SearchHighlight::resolve(boxes, buffer_.charStartOffsets(), buffer_.length()), current);
    rendererDidChange();
}

void DiffTextView::setCurrentBlockRows(std::optional<RowRange> rows)
{
    renderer_.setCurrentBlockRows(rows);
    rendererDidChange();
}

void DiffTextView::setEmphasisConnectsAcross(bool connects)
{
    renderer_.setEmphasisConnectsAcross(connects);
    rendererDidChange();
}

void DiffTextView::setFlashStrength(double strength)
{
    renderer_.setFlashStrength(strength);
    rendererDidChange();
}

void DiffTextView::setDecorationsAreStale(bool stale)
{
    renderer_.setDecorationsAreStale(stale);
    rendererDidChange();
}

void DiffTextView::setBehindTextPainter(BehindTextPainter painter)
{
    renderer_.setBehindTextPainter(std::move(painter));
    rendererDidChange();
}

void DiffTextView::setFormatProvider(FormatProvider provider)
{
    renderer_.setFormatProvider(std::move(provider));
    rendererDidChange();
}

void DiffTextView::setMinimumDocumentHeight(double height)
{
    // Leaves blank room below the rows when they are shorter: rows of 300 with a minimum of 420
    // scroll as 420.
    minimumDocumentHeight_ = height;
    updateScrollBars();
}

void DiffTextView::setRowPadding(std::unordered_map<std::int64_t, double> padding)
{
    // Stores the padding for later layouts without repainting or touching the geometry.
    renderer_.setRowPadding(std::move(padding));
}

// --- rows and geometry -----------------------------------------------------------------------------

double DiffTextView::documentHeight() const
{
    return std::max(renderer_.rowsHeight(), minimumDocumentHeight_);
}

double DiffTextView::documentWidth() const
{
    return renderer_.contentWidth();
}

void DiffTextView::contentWidthDidChange(bool whileLayingOut)
{
    // Outside a paint the scroll ranges can change at once.
    if (!whileLayingOut) {
        updateScrollBars();
        return;
    }
    // Several rows may widen the text during one paint; one queued update covers them all, since
    // it reads the width when it runs.
    if (widthUpdatePending_)
        return;
    widthUpdatePending_ = true;
    // Laying out happens while painting: the scroll range changes on the next turn of the loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before the update, so a widening noticed while it runs can queue another. As
            // `this` is the call's context object, Qt drops the call if the view is destroyed
            // first.
            widthUpdatePending_ = false;
            updateScrollBars();
        },
        Qt::QueuedConnection);
}

void DiffTextView::updateScrollBars()
{
    const QSize size = viewport()->size();
    // Rounded up so that the last fraction of a pixel can be reached: a height of 1000.2 in a
    // viewport of 400 gives a range of 0 to 601. A document shorter than the viewport gives 0, not
    // a negative range.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(documentHeight())) - size.height()));
    verticalScrollBar()->setPageStep(size.height());
    // At least 1, because the conversion cuts fractions off and a step of 0 would not scroll.
    verticalScrollBar()->setSingleStep(std::max(1, int(lineHeight())));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(documentWidth())) - size.width()));
    horizontalScrollBar()->setPageStep(size.width());
    horizontalScrollBar()->setSingleStep(std::max(1, int(digitWidth(editorFont()))));
}

double DiffTextView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void DiffTextView::scrollToY(double y)
{
    // Scroll positions are whole pixels, and the bar limits the value to its range, so a `y`
    // beyond either end stops there.
    verticalScrollBar()->setValue(int(std::round(y)));
}

QPointF DiffTextView::toDocument(QPointF viewportPoint) const
{
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QRectF DiffTextView::visibleRect() const
{
    return QRectF(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()), QSizeF(viewport()->size()));
}

Appearance DiffTextView::appearance() const
{
    return appearanceFor(palette());
}

qreal DiffTextView::scale() const
{
    const QWidget* top = window();
    // Until the window has a native handle a ratio of 2 is assumed; after that the window's own
    // ratio is used, but not less than 1.
    if (!top || !top->windowHandle())
        return 2;
    return std::max<qreal>(1, top->devicePixelRatioF());
}

// --- lookups ----------------------------------------------------------------------------------------

std::int64_t DiffTextView::row(std::int64_t characterIndex) const
{
    return buffer_.rowAt(characterIndex);
}

std::optional<std::int64_t> DiffTextView::foldID(double y) const
{
    return renderer_.foldID(y);
}

std::int64_t DiffTextView::characterIndex(QPointF point) const
{
    return renderer_.characterIndex(point);
}

std::vector<QRectF> DiffTextView::characterRects(std::int64_t row, std::int64_t from, std::int64_t to) const
{
    return renderer_.characterRects(row, from, to);
}

std::vector<std::pair<double, double>> DiffTextView::inlineChangeStretches(std::int64_t row) const
{
    std::vector<std::pair<double, double>> stretches;
    const double lineHeight = renderer_.lineHeight();
    for (const DiffTextRenderer::LineRange& lines : renderer_.inlineChangeLines(row))
        stretches.emplace_back(lines.first * lineHeight, (lines.last + 1) * lineHeight);
    return stretches;
}

// --- painting ---------------------------------------------------------------------------------------

void DiffTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // From here the painter works in document coordinates, and the exposed rectangle is moved to
    // match: scrolled down by 200, a strip at y 10 of the viewport is drawn as y 210 of the
    // document.
    painter.translate(-offset);
    drawDocumentRect(painter, QRectF(event->rect()).translated(offset));
    // A long row laid out for this paint may have only its first lines wrapped: the others are
    // wrapped on later turns.
    if (!moreLinesTimer_.isActive() && renderer_.hasLinesToLayOut())
        moreLinesTimer_.start();
}

// Expects a painter already moved to document coordinates. It collects the view's state for one
// paint into a `Frame`, so the renderer need not ask the widget.
void DiffTextView::drawDocumentRect(QPainter& painter, const QRectF& rect)
{
    DiffTextRenderer::Frame frame;
    frame.visible = visibleRect();
    frame.appearance = appearance();
    frame.scale = scale();
    // The active colours are taken whether or not the view has focus, so the selection looks the
    // same in both cases.
    frame.selectionBackground = palette().color(QPalette::Active, QPalette::Highlight);
    frame.selectionText = palette().color(QPalette::Active, QPalette::HighlightedText);
    frame.selectionStart = input_.selectionStart();
    frame.selectionEnd = input_.selectionEnd();
    // While text is dragged over the view, the caret shows where it would land.
    if (input_.isCaretShown() || input_.dropIndex())
        frame.insertionPoint = input_.dropIndex().value_or(input_.position());
    frame.layoutAhead = layoutAhead_.get();
    renderer_.draw(painter, rect, frame);
}

// --- layout ahead -----------------------------------------------------------------------------------

std::int64_t DiffTextView::firstUnlaidCharacter() const
{
    return renderer_.firstUnlaidCharacter();
}

void DiffTextView::layOutCharacters(std::int64_t from, std::int64_t to)
{
    // Just the rows whose height differs from the geometry come back, so a slice that confirms the
    // known heights causes no repaint and no signal.
    const auto corrected = renderer_.layOutCharacters(from, to, visibleRect());
    if (!corrected.empty())
        applyRowHeights(corrected);
}

void DiffTextView::applyRowHeights(const std::vector<std::pair<std::int64_t, double>>& heights)
{
    const auto rowCount = buffer_.rowCount();
    const double lineHeight = renderer_.lineHeight();
    // The text inset is taken off because the geometry counts from the first row, not from the top
    // of the document.
    const std::int64_t topRow = rowGeometry_.rowAtY(verticalOffset() - textInsetHeight());
    const double topBefore = rowGeometry_.top(topRow);
    auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout);
    if (!measured || measured->rowCount() != rowCount) {
        // One line per row so far (or a geometry of other rows): measured from here on.
        std::vector<double> offsets(static_cast<std::size_t>(rowCount + 1));
        for (std::int64_t row = 0; row <= rowCount; ++row)
            offsets[static_cast<std::size_t>(row)] = rowGeometry_.top(row);
        rowGeometry_ = RowGeometry::measured(offsets, lineHeight);
        // Fetched again because the assignment replaced the object an earlier pointer would have
        // referred to.
        measured = &std::get<RowGeometry::Measured>(rowGeometry_.layout);
    }
    measured->lineHeight = lineHeight;
    // Each row's new height moves the rows below it: O(log n) a row.
    for (const auto& [row, height] : heights)
        measured->setHeight(row, height);
    // Has to come before the scroll value is changed: the bar limits a value to its range, and the
    // old range may be too short for the shifted position.
    updateScrollBars();
    // The row at the top of the view stays where it was on screen.
    const double shiftAboveTop = rowGeometry_.top(topRow) - topBefore;
    // If three rows above the top one grow from 15 to 30, its top moves by 45 and the scroll value
    // follows by 45. Changes at or below the top row leave the shift at 0.
    if (shiftAboveTop != 0) {
        // True just while the value is being set, and so during the signals and scrolling that
        // this sets off.
        isHoldingTopRow_ = true;
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::round(shiftAboveTop)));
        isHoldingTopRow_ = false;
    }
    viewport()->update();
    // Emitted last, when geometry, ranges and scroll position agree, so a receiver can read any of
    // them.
    Q_EMIT rowGeometryChanged();
}

std::optional<double> DiffTextView::laidOutBottomOfCharacter(std::int64_t index) const
{
    return renderer_.laidOutBottomOfCharacter(index);
}

bool DiffTextView::isShownForLayout() const
{
    return isVisible() && window() && window()->isVisible();
}

void DiffTextView::redraw(const QRectF& rect)
{
    // Takes document coordinates. Rounding outward to whole pixels keeps partly covered edge
    // pixels in the repaint.
    viewport()->update(rect.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).toAlignedRect());
}

// --- selection ----------------------------------------------------------------------------------------

void DiffTextView::setSelection(std::int64_t anchor, std::int64_t position)
{
    input_.setSelection(anchor, position);
}

QString DiffTextView::selectedText() const
{
    return input_.selectedText();
}

void DiffTextView::copy() const
{
    const QString copied = selectedText();
    // With nothing selected the clipboard keeps what it holds.
    if (!copied.isEmpty())
        QGuiApplication::clipboard()->setText(copied);
}

void DiffTextView::paste()
{
    // An image handler may take the clipboard first; otherwise its plain text replaces the
    // selection of an editable view, its line breaks made LF.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Asked before the editable test, so a handler can take a paste in a read-only view too;
    // answering true ends the paste.
    if (onPasteImage && onPasteImage(data))
        return;
    if (!isEditable() || !data || !data->hasText())
        return;
    const QString text = normalizedLineBreaks(data->text());
    if (text.isEmpty())
        return;
    // Without a selection both ends are the caret, and the text is inserted there.
    userEdit(input_.selectionStart(), input_.selectionEnd(), text, EditOrigin::paste, tr("Paste"));
}

// --- input ----------------------------------------------------------------------------------------------

void DiffTextView::mousePressEvent(QMouseEvent* event)
{
    input_.forgetPress();
    if (event->button() == Qt::MiddleButton && isEditable()) {
        // Focus moves to the view when the paste took place; the press is consumed either way.
        if (input_.pastePrimarySelection(toDocument(event->position())))
            setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPointF point = toDocument(event->position());
    if (onFoldClicked) {
        // A fold under the pointer is recognised by the optional holding a value, so an ID of 0
        // counts too. The press does not reach the text, and the second argument tells whether Alt
        // was held.
        if (const auto id = foldID(point.y())) {
            onFoldClicked(*id, event->modifiers() & Qt::AltModifier);
            return;
        }
    }
    // Reached over a fold when there is no `onFoldClicked`. Alt then expands everything, and is
    // consumed even without a handler, while a plain press goes on to the text.
    if ((event->modifiers() & Qt::AltModifier) && foldID(point.y())) {
        if (onExpandAllFolds)
            onExpandAllFolds();
        return;
    }
    input_.leftPress(event, point);
}

void DiffTextView::mouseMoveEvent(QMouseEvent* event)
{
    // A move the input controller uses itself, for instance for a selection in progress, leaves
    // the hover alone.
    if (!input_.mouseMove(event))
        updateHover(toDocument(event->position()));
}

void DiffTextView::mouseReleaseEvent(QMouseEvent* event)
{
    input_.mouseRelease(event);
}

void DiffTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    input_.doubleClick(event, toDocument(event->position()));
}

void DiffTextView::updateHover(QPointF documentPoint)
{
    const std::optional<std::int64_t> id = foldID(documentPoint.y());
    viewport()->setCursor(id ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // The owner is told about changes of fold, not about every move within the same bar.
    if (id == renderer_.hoveredFoldID())
        return;
    renderer_.setHoveredFoldID(id);
    viewport()->update();
    if (onFoldHover)
        onFoldHover(id);
}

// Sets the hover from outside and does not call `onFoldHover`, so an owner passing the hover from
// one view to another gets no echo back.
void DiffTextView::setHoveredFoldID(std::optional<std::int64_t> id)
{
    if (id == renderer_.hoveredFoldID())
        return;
    renderer_.setHoveredFoldID(id);
    viewport()->update();
}

void DiffTextView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    // This may run twice for one exit, from the viewport and from the view itself; the second time
    // nothing is hovered, so the owner hears of it once.
    if (!renderer_.hoveredFoldID())
        return;
    renderer_.setHoveredFoldID(std::nullopt);
    viewport()->update();
    if (onFoldHover)
        onFoldHover(std::nullopt);
}

bool DiffTextView::viewportEvent(QEvent* event)
{
    // The base class does not turn the viewport's leave event into `leaveEvent`. The pointer can
    // move onto a scroll bar, leaving the text but not the view, and the hover has to end then
    // too.
    if (event->type() == QEvent::Leave)
        leaveEvent(event);
    return QAbstractScrollArea::viewportEvent(event);
}

void DiffTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuProvider ? menuProvider(event->pos()) : nullptr;
    if (!menu) {
        // Without an owner's menu the view offers the standard text actions (the editing ones only
        // while editable).
        menu = new QMenu(this);
        const bool hasSelection = input_.hasSelection();
        if (isEditable()) {
            QAction* undoAction = menu->addAction(tr("Undo"), this, [this] { undo(); });
            undoAction->setShortcut(QKeySequence::Undo);
            undoAction->setEnabled(undoStack_->canUndo());
            QAction* redoAction = menu->addAction(tr("Redo"), this, [this] { redo(); });
            redoAction->setShortcut(QKeySequence::Redo);
            redoAction->setEnabled(undoStack_->canRedo());
            menu->addSeparator();
            QAction* cutAction = menu->addAction(tr("Cut"), this, [this] { cut(); });
            cutAction->setShortcut(QKeySequence::Cut);
            cutAction->setEnabled(hasSelection);
        }
        QAction* copyAction = menu->addAction(tr("Copy"), this, [this] { copy(); });
        copyAction->setShortcut(QKeySequence::Copy);
        copyAction->setEnabled(hasSelection);
        if (isEditable()) {
            QAction* pasteAction = menu->addAction(tr("Paste"), this, [this] { paste(); });
            pasteAction->setShortcut(QKeySequence::Paste);
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            // With an image handler Paste is offered for any clipboard data, as the handler
            // decides about it when the paste happens.
            pasteAction->setEnabled(data && (data->hasText() || onPasteImage));
            menu->addSeparator();
        }
        QAction* selectAllAction
            = menu->addAction(tr("Select All"), this, [this] { setSelection(0, buffer_.length()); });
        selectAllAction->setShortcut(QKeySequence::SelectAll);
    }
    // Blocks until the menu closes.
    menu->exec(event->globalPos());
    // Applies to the provider's menu as well, so `menuProvider` has to hand over a new menu each
    // time and not keep it. Deletion is deferred to the event loop.
    menu->deleteLater();
}

void DiffTextView::keyPressEvent(QKeyEvent* event)
{
    // Copy, Select All and Paste are taken in any view, with `paste` checking for itself whether
    // it may edit. Undo, Redo and Cut in a read-only view fall through to the input controller.
    if (DiffTextInputController::isBoundToStandardKey(event)) {
        if (event == QKeySequence::Copy) {
            copy();
            return;
        }
        if (event == QKeySequence::SelectAll) {
            input_.selectAll();
            return;
        }
        if (event == QKeySequence::Paste) {
            paste();
            return;
        }
        if (isEditable() && event == QKeySequence::Undo) {
            undo();
            return;
        }
        if (isEditable() && event == QKeySequence::Redo) {
            redo();
            return;
        }
        if (isEditable() && event == QKeySequence::Cut) {
            cut();
            return;
        }
    }
    // Keys the controller leaves go to the base class, which scrolls with the arrow and page keys.
    if (input_.keyPress(event))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

void DiffTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    input_.restartCaretBlink();
    if (onBecameFirstResponder)
        onBecameFirstResponder();
}

void DiffTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    input_.restartCaretBlink();
}

void DiffTextView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // `isShownForLayout` answers false while the view is hidden, so layout ahead is scheduled
    // again on showing.
    layoutAhead_->schedule();
}

void DiffTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Wrapped rows break at the viewport's width: only a change of width lays them out again.
    if (renderer_.viewportWidthDidChange())
        layoutAhead_->schedule();
    // Needed after a change of height alone too, since ranges and page steps depend on both sides
    // of the viewport.
    updateScrollBars();
}

void DiffTextView::scrollContentsBy(int dx, int dy)
{
    // A vertical step moves the pixels already drawn and repaints only the rows it exposes. Fold
    // bars and the block outline are placed on the visible width, so a sideways step repaints all.
    if (dx != 0)
        viewport()->update();
    else
        viewport()->scroll(0, dy);
}

} // namespace tavlon
