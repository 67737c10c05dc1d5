#include "Panes/DiffTextView.h"

#include "Panes/TextUnits.h"
#include "RowModel/DiffPalette.h"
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

#include <algorithm>
#include <cmath>

namespace tavlon {

DiffTextView::DiffTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , renderer_(buffer_, rowGeometry_)
{
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    layoutAhead_ = std::make_unique<LayoutAhead>(*this, this);
    renderer_.viewportWidth = [this] { return double(viewport()->width()); };
    renderer_.onContentWidthChanged = [this](bool whileLayingOut) { contentWidthDidChange(whileLayingOut); };
    setUpEditing();
    updateScrollBars();
}

DiffTextView::~DiffTextView() = default;

// --- content ----------------------------------------------------------------------------------------

void DiffTextView::setDocument(const PaneDocument& document, std::optional<RowGeometry> geometry, UndoHistory history)
{
    auto owned = std::make_shared<PaneDocument>(document);
    adoptDocument(owned, owned, std::move(geometry), history);
}

void DiffTextView::setDocument(
    std::shared_ptr<const PaneDocument> document, std::optional<RowGeometry> geometry, UndoHistory history)
{
    adoptDocument(std::move(document), nullptr, std::move(geometry), history);
}

void DiffTextView::adoptDocument(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned,
    std::optional<RowGeometry> geometry, UndoHistory history)
{
    if (history == UndoHistory::clear)
        undoStack_->clear();
    buffer_.adopt(std::move(document), std::move(owned));
    anchor_ = position_ = 0;
    goalX_.reset();
    ++typingBreaks_;
    renderer_.documentDidChange();
    setFolds(buffer_.folds());
    rowGeometry_ = geometry ? std::move(*geometry) : RowGeometry::fixed(lineHeight(), buffer_.rowCount());
    updateScrollBars();
    viewport()->update();
    layoutAhead_->textDidChange(0, buffer_.length(), buffer_.length());
    Q_EMIT selectionChanged();
}

void DiffTextView::setContent(QString text, std::vector<DisplayRow> rows, std::vector<std::int64_t> charStartOffsets,
    std::vector<LineEnding> lineEndings, std::int64_t maxLineLength)
{
    auto document = std::make_shared<PaneDocument>();
    document->text = std::move(text);
    document->rows = std::move(rows);
    document->charStartOffsets = std::move(charStartOffsets);
    document->lineEndings = std::move(lineEndings);
    if (maxLineLength < 0) {
        maxLineLength = 0;
        for (std::int64_t row = 0; row < document->rowCount(); ++row)
            maxLineLength = std::max(maxLineLength, document->rowLength(row));
    }
    document->maxLineLength = maxLineLength;
    std::shared_ptr<const PaneDocument> shown = document;
    adoptDocument(std::move(shown), std::move(document), rowGeometry_, UndoHistory::clear);
}

void DiffTextView::setRowGeometry(RowGeometry geometry)
{
    rowGeometry_ = std::move(geometry);
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setLineHeight(double height)
{
    if (!renderer_.setLineHeight(height))
        return;
    updateScrollBars();
    viewport()->update();
}

void DiffTextView::setEditorFont(const QFont& font)
{
    renderer_.setFont(font);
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
    updateScrollBars();
    viewport()->update();
    layoutAhead_->schedule();
}

void DiffTextView::setFolds(const std::vector<FoldRow>& folds)
{
    renderer_.setFolds(folds);
    if (renderer_.folds().empty() && renderer_.hoveredFoldID())
        renderer_.setHoveredFoldID(std::nullopt);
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
    minimumDocumentHeight_ = height;
    updateScrollBars();
}

void DiffTextView::setRowPadding(std::unordered_map<std::int64_t, double> padding)
{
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
    if (!whileLayingOut) {
        updateScrollBars();
        return;
    }
    if (widthUpdatePending_)
        return;
    widthUpdatePending_ = true;
    // Laying out happens while painting: the scroll range changes on the next turn of the loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            widthUpdatePending_ = false;
            updateScrollBars();
        },
        Qt::QueuedConnection);
}

void DiffTextView::updateScrollBars()
{
    const QSize size = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(documentHeight())) - size.height()));
    verticalScrollBar()->setPageStep(size.height());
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

// --- painting ---------------------------------------------------------------------------------------

void DiffTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    drawDocumentRect(painter, QRectF(event->rect()).translated(offset));
}

void DiffTextView::drawDocumentRect(QPainter& painter, const QRectF& rect)
{
    DiffTextRenderer::Frame frame;
    frame.visible = visibleRect();
    frame.appearance = appearance();
    frame.scale = scale();
    frame.selectionBackground = palette().color(QPalette::Active, QPalette::Highlight);
    frame.selectionText = palette().color(QPalette::Active, QPalette::HighlightedText);
    frame.selectionStart = std::min(anchor_, position_);
    frame.selectionEnd = std::max(anchor_, position_);
    // While text is dragged over the view, the caret shows where it would land.
    if (caretShown_ || dropIndex_)
        frame.insertionPoint = dropIndex_.value_or(position_);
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
    const auto corrected = renderer_.layOutCharacters(from, to, visibleRect());
    if (!corrected.empty())
        applyRowHeights(corrected);
}

void DiffTextView::applyRowHeights(const std::vector<std::pair<std::int64_t, double>>& heights)
{
    const auto rowCount = buffer_.rowCount();
    const double lineHeight = renderer_.lineHeight();
    const std::int64_t topRow = rowGeometry_.rowAtY(verticalOffset() - textInsetHeight());
    const double topBefore = rowGeometry_.top(topRow);
    auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout);
    if (!measured || measured->rowCount() != rowCount) {
        // One line per row so far (or a geometry of other rows): measured from here on.
        std::vector<double> offsets(static_cast<std::size_t>(rowCount + 1));
        for (std::int64_t row = 0; row <= rowCount; ++row)
            offsets[static_cast<std::size_t>(row)] = rowGeometry_.top(row);
        rowGeometry_ = RowGeometry::measured(offsets, lineHeight);
        measured = &std::get<RowGeometry::Measured>(rowGeometry_.layout);
    }
    measured->lineHeight = lineHeight;
    // Each row's new height moves the rows below it: O(log n) a row.
    for (const auto& [row, height] : heights)
        measured->setHeight(row, height);
    updateScrollBars();
    // The row at the top of the view stays where it was on screen.
    const double shiftAboveTop = rowGeometry_.top(topRow) - topBefore;
    if (shiftAboveTop != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::round(shiftAboveTop)));
    viewport()->update();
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
    viewport()->update(rect.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).toAlignedRect());
}

// --- selection ----------------------------------------------------------------------------------------

void DiffTextView::setSelection(std::int64_t anchor, std::int64_t position)
{
    anchor_ = buffer_.clamped(anchor);
    position_ = buffer_.clamped(position);
    goalX_.reset();
    selectionDidChange(true);
}

QString DiffTextView::selectedText() const
{
    const std::int64_t start = std::min(anchor_, position_);
    const std::int64_t end = std::max(anchor_, position_);
    if (end <= start)
        return {};
    QString copied;
    const std::int64_t lastRow = row(end - 1);
    for (std::int64_t r = row(start); r <= lastRow; ++r) {
        // Fold bands of side panes hold no text of the file; the owner's hidden rows do.
        if (buffer_.kindOf(r) == RowKind::filler || (folds().contains(r) && hiddenRows().empty()))
            continue;
        const std::int64_t rowFirst = buffer_.rowStart(r);
        const std::int64_t rowLast = r + 1 < buffer_.startedRowCount()
            ? buffer_.rowStart(r + 1)
            : buffer_.length();
        const std::int64_t a = std::max(start, rowFirst);
        const std::int64_t b = std::min(end, rowLast);
        if (b > a)
            copied += buffer_.view(a, b);
    }
    return copied;
}

void DiffTextView::copy() const
{
    const QString copied = selectedText();
    if (!copied.isEmpty())
        QGuiApplication::clipboard()->setText(copied);
}

void DiffTextView::paste()
{
    // An image handler may take the clipboard first; otherwise its plain text replaces the
    // selection of an editable view, its line breaks made LF.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (onPasteImage && onPasteImage(data))
        return;
    if (!editable_ || !data || !data->hasText())
        return;
    const QString text = normalizedLineBreaks(data->text());
    if (text.isEmpty())
        return;
    userEdit(std::min(anchor_, position_), std::max(anchor_, position_), text, EditOrigin::paste, tr("Paste"));
}

std::pair<std::int64_t, std::int64_t> DiffTextView::unitAround(std::int64_t index, SelectionUnit unit) const
{
    const std::int64_t r = row(index);
    const std::int64_t start = buffer_.rowStart(r);
    const std::int64_t end = buffer_.rowEnd(r);
    std::int64_t a = index;
    std::int64_t b = index;
    if (unit == SelectionUnit::row) {
        a = start;
        b = r + 1 < buffer_.startedRowCount()
            ? buffer_.rowStart(r + 1)
            : buffer_.length();
    } else if (unit == SelectionUnit::word) {
        std::tie(a, b) = buffer_.wordAround(index);
    }
    return { a, b };
}

void DiffTextView::selectAround(std::int64_t index, SelectionUnit unit)
{
    const auto [a, b] = unitAround(index, unit);
    selectionUnit_ = unit;
    unitAnchorStart_ = a;
    unitAnchorEnd_ = b;
    setSelection(a, b);
}

// --- input ----------------------------------------------------------------------------------------------

void DiffTextView::mousePressEvent(QMouseEvent* event)
{
    pressReportsRow_ = false;
    pressedRow_.reset();
    if (event->button() == Qt::MiddleButton && editable_) {
        // Middle-click pastes the primary selection at the click, where the system has one.
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString text
            = clipboard->supportsSelection() ? normalizedLineBreaks(clipboard->text(QClipboard::Selection)) : QString();
        if (!text.isEmpty()) {
            const std::int64_t index = std::min(characterIndex(toDocument(event->position())), buffer_.caretLimit());
            placeCaret(index, index);
            if (userEdit(index, index, text, EditOrigin::paste, tr("Paste")))
                placeCaret(index + text.size(), index + text.size());
            setFocus(Qt::MouseFocusReason);
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPointF point = toDocument(event->position());
    if (onFoldClicked) {
        if (const auto id = foldID(point.y())) {
            onFoldClicked(*id, event->modifiers() & Qt::AltModifier);
            return;
        }
    }
    if ((event->modifiers() & Qt::AltModifier) && foldID(point.y())) {
        if (onExpandAllFolds)
            onExpandAllFolds();
        return;
    }
    const bool isTripleClick = lastDoubleClick_.isValid()
        && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval()
        && (event->position() - lastDoubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
    lastDoubleClick_.invalidate();
    const std::int64_t index = characterIndex(point);
    const std::int64_t selectionStart = std::min(anchor_, position_);
    const std::int64_t selectionEnd = std::max(anchor_, position_);
    if (!isTripleClick && !(event->modifiers() & Qt::ShiftModifier) && selectionStart < selectionEnd
        && index >= selectionStart && index < selectionEnd) {
        // A press inside the selection may start dragging it; a release without a drag places the caret.
        dragCandidate_ = true;
        dragStartPoint_ = event->position();
        return;
    }
    isSelecting_ = true;
    if (isTripleClick) {
        selectAround(index, SelectionUnit::row);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(anchor_, index);
    } else {
        selectionUnit_ = SelectionUnit::character;
        setSelection(index, index);
    }
    pressReportsRow_ = true;
    if (lineHeight() > 0 && !(buffer_.rowCount() == 0))
        pressedRow_ = rowGeometry_.rowAtY(point.y() - textInsetHeight());
}

void DiffTextView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = toDocument(event->position());
    if (dragCandidate_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position() - dragStartPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            dragCandidate_ = false;
            startDrag();
        }
        return;
    }
    if (isSelecting_ && (event->buttons() & Qt::LeftButton)) {
        // Dragging past the top or bottom edge scrolls the text along.
        const double y = event->position().y();
        if (y < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - int(std::max(1.0, lineHeight())));
        else if (y > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::max(1.0, lineHeight())));
        const std::int64_t index = characterIndex(toDocument(event->position()));
        if (selectionUnit_ == SelectionUnit::character) {
            setSelection(anchor_, index);
        } else {
            // Whole words or rows: the unit under the pointer joined with the one first clicked.
            const auto [a, b] = unitAround(index, selectionUnit_);
            if (a < unitAnchorStart_)
                setSelection(unitAnchorEnd_, a);
            else
                setSelection(unitAnchorStart_, std::max(b, unitAnchorEnd_));
        }
        return;
    }
    updateHover(point);
}

void DiffTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (isSelecting_)
        offerPrimarySelection();
    isSelecting_ = false;
    if (dragCandidate_) {
        dragCandidate_ = false;
        const std::int64_t index = characterIndex(toDocument(dragStartPoint_));
        setSelection(index, index);
        return;
    }
    if (event->button() == Qt::LeftButton && pressReportsRow_ && pressedRow_) {
        const std::int64_t clicked = *pressedRow_;
        if (clicked >= 0 && clicked < buffer_.rowCount() && onRowClicked)
            onRowClicked(clicked);
    }
    pressReportsRow_ = false;
    pressedRow_.reset();
}

void DiffTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    pressReportsRow_ = false;
    pressedRow_.reset();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = toDocument(event->position());
    isSelecting_ = true;
    selectAround(characterIndex(point), SelectionUnit::word);
    offerPrimarySelection();
    lastDoubleClick_.start();
    lastDoubleClickPoint_ = event->position();
}

void DiffTextView::updateHover(QPointF documentPoint)
{
    const std::optional<std::int64_t> id = foldID(documentPoint.y());
    viewport()->setCursor(id ? Qt::PointingHandCursor : Qt::IBeamCursor);
    if (id == renderer_.hoveredFoldID())
        return;
    renderer_.setHoveredFoldID(id);
    viewport()->update();
    if (onFoldHover)
        onFoldHover(id);
}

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
    if (!renderer_.hoveredFoldID())
        return;
    renderer_.setHoveredFoldID(std::nullopt);
    viewport()->update();
    if (onFoldHover)
        onFoldHover(std::nullopt);
}

bool DiffTextView::viewportEvent(QEvent* event)
{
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
        const bool hasSelection = anchor_ != position_;
        if (editable_) {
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
        if (editable_) {
            QAction* pasteAction = menu->addAction(tr("Paste"), this, [this] { paste(); });
            pasteAction->setShortcut(QKeySequence::Paste);
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            pasteAction->setEnabled(data && (data->hasText() || onPasteImage));
            menu->addSeparator();
        }
        QAction* selectAllAction
            = menu->addAction(tr("Select All"), this, [this] { setSelection(0, buffer_.length()); });
        selectAllAction->setShortcut(QKeySequence::SelectAll);
    }
    menu->exec(event->globalPos());
    menu->deleteLater();
}

void DiffTextView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        setSelection(0, buffer_.length());
        offerPrimarySelection();
        return;
    }
    if (event == QKeySequence::Paste) {
        paste();
        return;
    }
    // Read-only views move the caret and extend the selection too; only editing needs editable_.
    if (handleNavigationKey(event) || (editable_ && handleEditingKey(event)))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

void DiffTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
    if (onBecameFirstResponder)
        onBecameFirstResponder();
}

void DiffTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    restartCaretBlink();
}

void DiffTextView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    layoutAhead_->schedule();
}

void DiffTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (wrapsLines()) {
        renderer_.viewportWidthDidChange();
        layoutAhead_->schedule();
    }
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
