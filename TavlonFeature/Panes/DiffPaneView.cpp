#include "Panes/DiffPaneView.h"

#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Syntax/DiffPalette.h"
#include "RowModel/RowMeasurer.h"
#include "Panes/TextBuffer.h"
#include "Panes/WrappedRowMeasure.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tavlon {

// Swaps the pane's whole text between two documents as one step of its undo history: a revert
// (edited text → loaded text), or a realignment (a document rebuilt from the pane's edits whose
// filler rows moved), so that every earlier step is undone on exactly the text it was made on.
class PaneTextSwapCommand : public QUndoCommand {
public:
    enum class Kind { revert, realignment };

    PaneTextSwapCommand(DiffPaneView& pane, Kind kind, std::shared_ptr<const PaneDocument> before,
        std::shared_ptr<const PaneDocument> after)
        : QUndoCommand(kind == Kind::revert ? QStringLiteral("Revert") : QStringLiteral("Compare"))
        , pane_(&pane)
        , kind_(kind)
        , before_(std::move(before))
        , after_(std::move(after))
        // A realignment is pushed after the load already showed its text.
        , skipsFirstRedo_(kind == Kind::realignment)
    {
    }

    void redo() override
    {
        if (std::exchange(skipsFirstRedo_, false) || !pane_)
            return;
        pane_->showWholeText(after_, kind_ == Kind::realignment, false);
    }
    void undo() override
    {
        // Undoing a revert brings the user's edits back: an edit like any other for the owner.
        if (pane_)
            pane_->showWholeText(before_, true, kind_ == Kind::revert);
    }

private:
    QPointer<DiffPaneView> pane_;
    Kind kind_;
    std::shared_ptr<const PaneDocument> before_;
    std::shared_ptr<const PaneDocument> after_;
    bool skipsFirstRedo_;
};

double DiffPaneView::lineHeight(double defaultLineHeight, double fontSize)
{
    return std::ceil(std::max(defaultLineHeight, fontSize * 1.3));
}

double DiffPaneView::lineHeight(const QFont& font, double fontSize)
{
    return lineHeight(QFontMetricsF(font).lineSpacing(), fontSize);
}

double DiffPaneView::gutterFontSize(double fontSize)
{
    return std::max(fontSize - 2, 9.0);
}

DiffPaneView::DiffPaneView(DiffPane pane, double fontSize, std::optional<QString> fontFamily, QWidget* parent)
    : QWidget(parent)
    , pane_(pane)
    , fontSize_(fontSize)
    , fontFamily_(std::move(fontFamily))
    , loadedDocument_()
    , wrapMeasure_(std::make_unique<WrappedRowMeasure>(this))
{
    lineHeight_ = lineHeight(editorFont(fontFamily_, fontSize_), fontSize_);

    textView_ = new DiffTextView(this);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setPane(pane_);
    textView_->setLineHeight(lineHeight_);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    ruler_ = new LineNumberRulerView(textView_, this);
    ruler_->setLineHeight(lineHeight_);
    ruler_->setPane(pane_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ruler_);
    layout->addWidget(textView_, 1);

    connect(textView_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { contentScrolled(); });
    // Laying out wrapped rows may correct their heights; the gutter and highlighter follow.
    connect(textView_, &DiffTextView::rowGeometryChanged, this, [this] { textViewGeometryChanged(); });

    // Every user edit asks the change check first (fold guard, auto-indent) and reports after.
    textView_->editGuard = [this](DiffTextView::EditRequest& request) { return changeCheck(request); };
    connect(textView_, &DiffTextView::textEdited, this, [this] { textDidChange(); });
    // A burst of edits resizes and re-colours once, shortly after the last one.
    resizeWork_ = new QTimer(this);
    resizeWork_->setSingleShot(true);
    resizeWork_->setInterval(resizeDelayMilliseconds);
    connect(resizeWork_, &QTimer::timeout, this, [this] { resizeToContent(); });
    rehighlightWork_ = new QTimer(this);
    rehighlightWork_->setSingleShot(true);
    rehighlightWork_->setInterval(rehighlightDelayMilliseconds);
    connect(rehighlightWork_, &QTimer::timeout, this, [this] {
        if (highlighter_)
            highlighter_->textDidChange();
    });

    applyFont();

    wrapMeasure_->currentSnapshot = [this](const void* document) {
        return WrappedRowMeasure::Snapshot { document, textGeneration_, textWidth(), fontSize_, fontFamily_, tabWidth_ };
    };
    wrapMeasure_->remeasure = [this](const std::shared_ptr<const void>& document) {
        measureWrappedRows(std::static_pointer_cast<const PaneDocument>(document), topRow().row);
    };
    wrapMeasure_->onArrived = [this] { wrappedRowsArrived(); };
}

DiffPaneView::~DiffPaneView() = default;

double DiffPaneView::insetWidth() const
{
    return textView_->textInsetWidth();
}

double DiffPaneView::insetHeight() const
{
    return textView_->textInsetHeight();
}

// --- font -------------------------------------------------------------------------------------------

void DiffPaneView::applyFont()
{
    const QFont font = editorFont(fontFamily_, fontSize_);
    textView_->setEditorFont(font);
    textView_->setLineHeight(lineHeight_);
    textView_->setTabWidth(std::max(tabWidth_, 1));
    ruler_->setNumberFont(editorFont(fontFamily_, gutterFontSize(fontSize_)));
    ruler_->update();
}

void DiffPaneView::setEditorFont(double size, std::optional<QString> family)
{
    if (size == fontSize_ && family == fontFamily_)
        return;
    fontSize_ = size;
    fontFamily_ = std::move(family);
    lineHeight_ = lineHeight(editorFont(fontFamily_, fontSize_), fontSize_);
    textView_->setLineHeight(lineHeight_);
    ruler_->setLineHeight(lineHeight_);
    applyFont();
    if (loadedDocument_)
        load(loadedDocument_, wrapEnabled_, false);
}

void DiffPaneView::setSyntaxEnabled(bool enabled)
{
    syntaxEnabled_ = enabled;
    if (highlighter_)
        highlighter_->update(textView_->text(), syntaxEnabled_ ? syntaxLanguage_ : std::nullopt);
}

void DiffPaneView::setHighlighter(std::unique_ptr<PaneHighlighting> highlighter)
{
    highlighter_ = std::move(highlighter);
    if (!highlighter_)
        return;
    highlighter_->setLineHeight(lineHeight_);
    highlighter_->setRowGeometry(rowGeometry_);
    highlighter_->update(textView_->text(), syntaxEnabled_ ? syntaxLanguage_ : std::nullopt);
}

// --- loading ----------------------------------------------------------------------------------------

void DiffPaneView::load(const PaneDocument& document, bool wrap, bool preservingScroll)
{
    load(std::make_shared<const PaneDocument>(document), wrap, preservingScroll);
}

void DiffPaneView::load(std::shared_ptr<const PaneDocument> document, bool wrap, bool preservingScroll)
{
    if (!document)
        document = std::make_shared<const PaneDocument>();
    const std::optional<PaneCaret> caret = preservingScroll ? captureCaret() : std::nullopt;
    // Undo steps hold positions in the text they were made on: when the rebuilt text differs (its
    // filler rows moved), the change of alignment becomes a step of its own.
    std::shared_ptr<const PaneDocument> realignedFrom;
    if (preservingScroll && textView_->undoStack()->count() > 0 && textView_->text() != document->text)
        realignedFrom = textView_->document();
    const int keptX = textView_->horizontalScrollBar()->value();
    const int keptY = textView_->verticalScrollBar()->value();
    const std::int64_t keptTopRow = preservingScroll ? topRow().row : 0;
    needsFirstColumnRest_ = !preservingScroll;

    loadedDocument_ = document;
    wrapEnabled_ = wrap;
    ++textGeneration_;
    paddedRows_.clear();
    textView_->setRowPadding({});

    textView_->setCurrentBlockRows(std::nullopt);
    ruler_->setCurrentBlockRows(std::nullopt);

    ruler_->setFoldRows(FoldBands(document->folds));
    ruler_->setOpenFolds(document->openFolds);
    ruler_->setClosedFolds(document->folds);
    ruler_->setRows(document);
    ruler_->rowsDidChange();
    // The gutter's width for these rows, before wrapped rows are measured at the width it leaves.
    ruler_->updateThickness();

    if (wrap) {
        textView_->setWrapsLines(true);
        textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        textView_->setWrapsLines(false);
        textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

    // Text, rows, offsets, endings and folds together; the view schedules its layout ahead.
    // A document rebuilt from this pane's edits stays dirty and keeps its undo history.
    textView_->setDocument(document, RowGeometry::fixed(lineHeight_, document->rowCount()),
        preservingScroll ? DiffTextView::UndoHistory::keep : DiffTextView::UndoHistory::clear);
    isDirty_ = preservingScroll;
    setDecorationsStale(false);

    if (wrap) {
        measureWrappedRows(document, keptTopRow);
        applyFragmentCounts(fragmentCounts());
    } else {
        wrapMeasure_->forget();
        wrapMeasure_->clearCounts();
        applyFixedGeometry(*document);
    }

    ruler_->setLineHeight(lineHeight_);
    ruler_->updateThickness();
    ruler_->update();
    textView_->viewport()->update();

    syntaxLanguage_ = document->language;
    if (highlighter_) {
        highlighter_->setLineHeight(lineHeight_);
        highlighter_->setRowGeometry(rowGeometry_);
        highlighter_->update(document->text, syntaxEnabled_ ? syntaxLanguage_ : std::nullopt);
    }

    if (preservingScroll) {
        textView_->horizontalScrollBar()->setValue(keptX);
        textView_->verticalScrollBar()->setValue(keptY);
    }
    if (realignedFrom)
        textView_->undoStack()->push(
            new PaneTextSwapCommand(*this, PaneTextSwapCommand::Kind::realignment, std::move(realignedFrom), document));
    if (caret)
        restoreCaret(*caret);
    restFirstColumnIfNeeded();
}

// --- caret ------------------------------------------------------------------------------------------

std::optional<PaneCaret> DiffPaneView::captureCaret() const
{
    const TextBuffer& buffer = textView_->buffer();
    const std::vector<DisplayRow>& rows = buffer.rows();
    if (rows.empty() || buffer.startedRowCount() != buffer.rowCount())
        return std::nullopt;
    const std::int64_t location = std::min(textView_->selectionAnchor(), textView_->selectionPosition());
    const std::int64_t caretRow = buffer.rowAt(location);
    if (location < buffer.rowStart(0) || caretRow >= buffer.rowCount())
        return std::nullopt;
    // A row is a line of the text unless it is an empty filler: a row typed with Return copies the
    // row it split (line number included), and text typed into a filler is a line of its own.
    const auto isLine
        = [&](std::int64_t row) { return !rows[static_cast<std::size_t>(row)].isFiller() || buffer.rowLength(row) > 0; };
    if (!isLine(caretRow))
        return std::nullopt;
    const std::vector<FoldRow>& folds = buffer.folds();
    auto fold = folds.begin();
    std::int64_t line = 0;
    for (std::int64_t row = 0; row < caretRow; ++row) {
        if (isLine(row)) {
            ++line;
            continue;
        }
        // A folded run's own row stands for the lines it hides.
        while (fold != folds.end() && fold->row < row)
            ++fold;
        if (fold != folds.end() && fold->row == row)
            line += fold->lineCount;
    }
    return PaneCaret { line, location - buffer.rowStart(caretRow), textView_->hasFocus() };
}

void DiffPaneView::restoreCaret(const PaneCaret& caret)
{
    const TextBuffer& buffer = textView_->buffer();
    const std::vector<DisplayRow>& rows = buffer.rows();
    if (rows.empty() || buffer.startedRowCount() != buffer.rowCount())
        return;
    // The row of the caret's line; when a fold hides it, the first line after it.
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const DisplayRow& row) {
        const std::optional<std::int64_t> line = row.line();
        return line && *line >= caret.line;
    });
    std::int64_t location = buffer.caretLimit();
    if (found != rows.end()) {
        const auto row = static_cast<std::int64_t>(found - rows.begin());
        const std::int64_t start = buffer.rowStart(row);
        location = found->line() == caret.line ? std::min(buffer.rowEnd(row), start + caret.column) : start;
    }
    textView_->setSelection(location, location);
    if (caret.wasFocused)
        textView_->setFocus();
}

// --- geometry ---------------------------------------------------------------------------------------

double DiffPaneView::textWidth() const
{
    if (width() <= 1)
        return 600;
    double available = width();
    if (!ruler_->isHidden())
        available -= ruler_->ruleThickness();
    return std::max(1.0, available - 2 * insetWidth());
}

void DiffPaneView::setRowGeometry(RowGeometry geometry)
{
    rowGeometry_ = std::move(geometry);
    textView_->setRowGeometry(rowGeometry_);
    ruler_->setRowGeometry(rowGeometry_);
    if (highlighter_)
        highlighter_->setRowGeometry(rowGeometry_);
}

void DiffPaneView::textViewGeometryChanged()
{
    rowGeometry_ = textView_->rowGeometry();
    ruler_->setRowGeometry(rowGeometry_);
    if (highlighter_)
        highlighter_->setRowGeometry(rowGeometry_);
}

void DiffPaneView::applyFixedGeometry(const PaneDocument& document)
{
    setRowGeometry(RowGeometry::fixed(lineHeight_, document.rowCount()));
    textView_->setMinimumDocumentHeight(
        document.rowCount() == 0 ? 0 : double(document.rowCount()) * lineHeight_ + 2 * insetHeight());
}

namespace {

RowMeasurer::Request measureRequest(const PaneDocument& document, double width, double fontSize,
    const std::optional<QString>& fontFamily, double lineHeight, int tabWidth)
{
    RowMeasurer::Request request;
    request.text = document.text;
    request.rowStarts = document.charStartOffsets;
    request.rowCount = document.rowCount();
    request.fontFamily = fontFamily;
    request.containerWidth = width;
    request.fontSize = fontSize;
    request.lineHeight = lineHeight;
    request.tabWidth = tabWidth;
    return request;
}

} // namespace

std::vector<std::int64_t> DiffPaneView::measureFragmentCounts(const PaneDocument& document) const
{
    // A pane never shown nor given a size has Qt's default one, which no one sees: laying out
    // every row of a long document at that width is wasted. Its owner measures once it is laid out.
    if (width() <= 1 || !hasLaidOutSize())
        return std::vector<std::int64_t>(static_cast<std::size_t>(document.rowCount()), 1);
    return RowMeasurer::measure(
        measureRequest(document, textWidth(), fontSize_, fontFamily_, lineHeight_, tabWidth_));
}

const std::vector<std::int64_t>& DiffPaneView::fragmentCounts() const
{
    return wrapMeasure_->counts();
}

bool DiffPaneView::isMeasuringInBackground() const
{
    return wrapMeasure_->isMeasuringInBackground();
}

void DiffPaneView::measureWrappedRows(const std::shared_ptr<const PaneDocument>& document, std::int64_t topRow)
{
    if (!document)
        return;
    if (width() <= 1 || !hasLaidOutSize()) {
        wrapMeasure_->setOneLineEach(document->rowCount());
        return;
    }
    const WrappedRowMeasure::Snapshot snapshot = wrapMeasure_->currentSnapshot(document.get());
    const auto screenRows = std::int64_t(std::ceil(textView_->viewport()->height() / lineHeight_));
    wrapMeasure_->measure(document,
        measureRequest(*document, snapshot.width, fontSize_, fontFamily_, lineHeight_, tabWidth_), snapshot, topRow,
        screenRows);
}

void DiffPaneView::wrappedRowsArrived()
{
    // The pool measured every row, and the heights below are set from its counts: laying the
    // same rows out again on the main thread (tens of thousands on a long pair) is work done twice.
    if (wrapMeasure_->isComplete())
        textView_->rowsAreMeasured();
    if (onWrappedRowsMeasured) {
        onWrappedRowsMeasured();
        return;
    }
    const TopRow top = topRow();
    applyFragmentCounts(fragmentCounts());
    keepTopRow(top);
    refreshVisibleText();
}

DiffPaneView::TopRow DiffPaneView::topRow() const
{
    return WrappedRowMeasure::topRowOf(*textView_);
}

void DiffPaneView::keepTopRow(const TopRow& top)
{
    WrappedRowMeasure::keepTopRow(*textView_, top);
}

void DiffPaneView::applyFragmentCounts(const std::vector<std::int64_t>& counts)
{
    // Loading a pane and then levelling it with the other side often gives it the same counts
    // twice (unwrapped rows, or rows that wrap alike on both sides): the rows it holds stay.
    if (!rowGeometry_.holdsCounts(counts, lineHeight_) || textView_->rowGeometry() != rowGeometry_) {
        double total = 0;
        setRowGeometry(RowGeometry::ofCounts(counts, lineHeight_, total));
    }
    textView_->setMinimumDocumentHeight(rowGeometry_.top(rowGeometry_.rowCount()) + 2 * insetHeight());
}

void DiffPaneView::padRows(const std::vector<std::int64_t>& own, const std::vector<std::int64_t>& target)
{
    if (!loadedDocument_)
        return;
    const std::size_t common = std::min(own.size(), target.size());
    std::set<std::int64_t> padded;
    std::unordered_map<std::int64_t, double> padding;
    for (std::size_t row = 0; row < common; ++row) {
        if (own[row] >= target[row])
            continue;
        const auto r = static_cast<std::int64_t>(row);
        // A row's range must exist and end within the text for it to carry spacing.
        if (r >= static_cast<std::int64_t>(loadedDocument_->charStartOffsets.size()))
            continue;
        const std::int64_t start = loadedDocument_->rowStart(r);
        const std::int64_t end = loadedDocument_->rowStart(r + 1);
        if (end <= start || end > loadedDocument_->text.size())
            continue;
        padded.insert(r);
        padding.emplace(r, double(target[row] - own[row]) * lineHeight_);
    }
    paddedRows_ = std::move(padded);
    textView_->setRowPadding(std::move(padding));
}

void DiffPaneView::clearRowPadding()
{
    if (paddedRows_.empty() || !loadedDocument_)
        return;
    paddedRows_.clear();
    textView_->setRowPadding({});
}

void DiffPaneView::refreshVisibleText()
{
    const QRectF visible = textView_->visibleRect();
    if (!textView_->layoutAhead()->ensureLayout(visible) && !textView_->charStartOffsets().empty()) {
        const double inset = insetHeight();
        const std::int64_t first = rowGeometry_.rowAtY(visible.top() - inset);
        const std::int64_t last = rowGeometry_.rowAtY(visible.bottom() - inset);
        const auto& starts = textView_->charStartOffsets();
        const std::int64_t from = starts[static_cast<std::size_t>(std::max<std::int64_t>(first, 0))];
        const std::int64_t to = last + 1 < static_cast<std::int64_t>(starts.size())
            ? starts[static_cast<std::size_t>(last + 1)]
            : textView_->textLength();
        textView_->layOutCharacters(from, std::max(to, from + 1));
    }
    if (highlighter_)
        highlighter_->applyVisibleRows();
    textView_->viewport()->update();
    ruler_->update();
}

// --- scrolling and layout ---------------------------------------------------------------------------

void DiffPaneView::contentScrolled()
{
    if (!loadedDocument_ || loadedDocument_->folds.empty())
        return;
    // Fold bars are drawn across the visible width: a sideways move redraws them.
    const double x = textView_->horizontalScrollBar()->value();
    if (std::abs(x - lastFoldDrawX_) > 0.5) {
        lastFoldDrawX_ = x;
        textView_->viewport()->update();
    }
}

void DiffPaneView::restFirstColumnIfNeeded()
{
    if (!needsFirstColumnRest_ || width() <= 1)
        return;
    if (layout())
        layout()->activate();
    needsFirstColumnRest_ = false;
    textView_->horizontalScrollBar()->setValue(0);
}

void DiffPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitBlameColumn();
    restFirstColumnIfNeeded();
}

void DiffPaneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restFirstColumnIfNeeded();
}

// --- editing --------------------------------------------------------------------------------------

QUndoStack* DiffPaneView::undoStack() const
{
    return textView_->undoStack();
}

void DiffPaneView::setDecorationsStale(bool stale)
{
    if (textView_->decorationsAreStale() != stale)
        textView_->setDecorationsAreStale(stale);
    ruler_->setDecorationsAreStale(stale);
}

void DiffPaneView::setEditable(bool editable)
{
    if (editable == isEditable_)
        return;
    isEditable_ = editable;
    textView_->setEditable(editable);
    if (!editable) {
        isDirty_ = false;
        setDecorationsStale(false);
        textView_->undoStack()->clear();
        resizeWork_->stop();
        rehighlightWork_->stop();
    }
}

bool DiffPaneView::changeCheck(DiffTextView::EditRequest& request)
{
    if (isEditable_) {
        const PaneEditing::FoldGuardAnswer answer
            = PaneEditing::guardFoldEdit(textView_->buffer(), request.from, request.to);
        if (answer.refused) {
            // The owner opens the fold so that its lines can be edited.
            if (answer.foldID && onFoldEdited)
                onFoldEdited(*answer.foldID);
            return false;
        }
    }
    // A typed line break carries the indentation of the line it breaks.
    if (isEditable_ && request.text == QStringLiteral("\n") && request.from == request.to) {
        const TextBuffer& buffer = textView_->buffer();
        const std::int64_t start = buffer.rowStart(buffer.rowAt(request.from));
        request.text += PaneEditing::leadingIndentation(buffer.mid(start, request.from - start), request.from - start);
    }
    return true;
}

void DiffPaneView::textDidChange()
{
    // Rows measured before the edit may have moved: a measure under way or done no longer holds.
    ++textGeneration_;
    wrapMeasure_->forget();
    if (!isEditable_ || isApplyingRevert_)
        return;
    isDirty_ = true;
    setDecorationsStale(true);
    // The gutter shows what the rows and their geometry say: typing inside a row that keeps its
    // height changes nothing there (a measured geometry that changed reports it itself).
    const auto* fixed = std::get_if<RowGeometry::Fixed>(&textView_->rowGeometry().layout);
    const auto* shown = std::get_if<RowGeometry::Fixed>(&rowGeometry_.layout);
    if (fixed && (!shown || *fixed != *shown))
        textViewGeometryChanged();
    resizeWork_->start();
    rehighlightWork_->start();
    if (onEdited)
        onEdited();
}

bool DiffPaneView::isResizePending() const
{
    return resizeWork_->isActive();
}

bool DiffPaneView::isRehighlightPending() const
{
    return rehighlightWork_->isActive();
}

void DiffPaneView::resizeToContent()
{
    // The text view sizes its width from its longest row; the height covers every line of the
    // text even where the row geometry has not caught up with the edits.
    const TextBuffer& buffer = textView_->buffer();
    const bool endsWithLineFeed = buffer.length() == 0 || buffer.at(buffer.length() - 1) == u'\n';
    const std::int64_t lines = buffer.startedRowCount() + (endsWithLineFeed ? 1 : 0);
    const double rowsHeight = textView_->rowGeometry().top(std::numeric_limits<std::int64_t>::max());
    textView_->setMinimumDocumentHeight(std::max(rowsHeight, double(lines) * lineHeight_) + 2 * insetHeight());
}

QStringList DiffPaneView::editedLines() const
{
    const auto document = textView_->document();
    if (!document)
        return {};
    return PaneEditing::editedLines(*document, foldTextProvider);
}

void DiffPaneView::revertEdits()
{
    if (!isEditable_ || !loadedDocument_)
        return;
    auto edited = textView_->document();
    DiffTextView::EditRequest request { 0, static_cast<std::int64_t>(edited->text.size()), loadedDocument_->text,
        DiffTextView::EditOrigin::programmatic };
    if (!changeCheck(request))
        return;
    isApplyingRevert_ = true;
    textView_->undoStack()->push(
        new PaneTextSwapCommand(*this, PaneTextSwapCommand::Kind::revert, std::move(edited), loadedDocument_));
    isApplyingRevert_ = false;
}

void DiffPaneView::showWholeText(std::shared_ptr<const PaneDocument> document, bool dirty, bool reportsEdit)
{
    const int keptX = textView_->horizontalScrollBar()->value();
    const int keptY = textView_->verticalScrollBar()->value();
    const std::int64_t keptTopRow = topRow().row;
    ++textGeneration_;
    textView_->setDocument(
        document, RowGeometry::fixed(lineHeight_, document->rowCount()), DiffTextView::UndoHistory::keep);
    if (wrapEnabled_) {
        measureWrappedRows(document, keptTopRow);
        applyFragmentCounts(fragmentCounts());
    } else {
        applyFixedGeometry(*document);
    }
    textView_->horizontalScrollBar()->setValue(keptX);
    textView_->verticalScrollBar()->setValue(keptY);
    isDirty_ = dirty;
    setDecorationsStale(dirty);
    resizeToContent();
    if (highlighter_)
        highlighter_->textDidChange();
    ruler_->update();
    textView_->viewport()->update();
    if (reportsEdit && onEdited)
        onEdited();
}

// --- blame ------------------------------------------------------------------------------------------

void DiffPaneView::fitBlameColumn()
{
    // The blame column gives way before the text does: in a narrow pane (two panes beside the
    // file history on a small screen) it drops the author, then the hash, down to the date.
    BlameColumn& column = ruler_->blameColumn();
    if (!column.isShowing)
        return;
    const double next = BlameColumn::widthBeside(width(), ruler_->ruleThickness() - column.width);
    if (next == column.width)
        return;
    column.width = next;
    ruler_->updateThickness();
    ruler_->update();
}

void DiffPaneView::setBlame(bool showing, std::optional<BlameResult> blame, bool loading)
{
    const bool shows = showing && (loading || (blame && !blame->lines.isEmpty()));
    BlameColumn& column = ruler_->blameColumn();
    if (shows != column.isShowing) {
        column.isShowing = shows;
        ruler_->updateThickness();
        fitBlameColumn();
        updateGeometry();
    }
    if (loading != column.isLoading) {
        column.isLoading = loading;
        ruler_->update();
    }
    ruler_->setBlame(shows ? std::move(blame) : std::nullopt);
    if (column.rebuildRuns(ruler_->blame(), ruler_->rows()))
        ruler_->update();
}

} // namespace tavlon
