#include "Panes/DiffPaneView.h"

#include "Panes/DiffTextView.h"
#include "Panes/LineNumberRulerView.h"
#include "Syntax/DiffPalette.h"
#include "RowModel/RowMeasurer.h"
#include "Panes/TextBuffer.h"
#include "Panes/WrappedRowMeasure.h"

#include <QtCore/QScopedValueRollback>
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

namespace {

// Whether rows of the same characters make the same lines: the same rows, fillers where the other
// has fillers. (An empty line and an empty filler row are the same characters.)
bool sameFillerRows(const std::vector<DisplayRow>& rows, const std::vector<DisplayRow>& other)
{
    if (rows.size() != other.size())
        return false;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].isFiller() != other[row].isFiller())
            return false;
    }
    return true;
}

} // namespace

// Swaps the pane's whole text between two documents as one step of its undo history: a revert
// (edited text → loaded text), or a realignment (a document rebuilt from the pane's edits whose
// filler rows moved), so that every earlier step is undone on exactly the text it was made on.
class PaneTextSwapCommand : public QUndoCommand {
public:
    enum class Kind { revert, realignment };

    // `changesLines`: a realignment whose lines differ from the ones it replaced (a change applied
    // to the side), not only its filler rows.
    PaneTextSwapCommand(DiffPaneView& pane, Kind kind, std::shared_ptr<const PaneDocument> before,
        std::shared_ptr<const PaneDocument> after, bool changesLines = false)
        : QUndoCommand(kind == Kind::revert ? QStringLiteral("Revert") : QStringLiteral("Compare"))
        , pane_(&pane)
        , kind_(kind)
        , before_(std::move(before))
        , after_(std::move(after))
        , changesLines_(kind == Kind::realignment && changesLines)
        // A realignment is pushed after the load already showed its text.
        , skipsFirstRedo_(kind == Kind::realignment)
    {
    }

    void redo() override
    {
        if (std::exchange(skipsFirstRedo_, false) || !pane_)
            return;
        // Redoing a revert (not the revert itself) is an edit for the owner: the text may be the
        // saved one again, or no longer be. So is redoing a change applied to the side.
        pane_->showWholeText(after_, kind_ == Kind::realignment,
            (kind_ == Kind::revert && !pane_->isApplyingRevert_) || changesLines_);
    }
    void undo() override
    {
        // Undoing a revert brings the user's edits back: an edit like any other for the owner. So
        // does undoing a change applied to the side: its lines go, and the comparison shown no
        // longer holds for the text.
        if (pane_)
            pane_->showWholeText(before_, true, kind_ == Kind::revert || changesLines_);
    }

private:
    QPointer<DiffPaneView> pane_;
    Kind kind_;
    std::shared_ptr<const PaneDocument> before_;
    std::shared_ptr<const PaneDocument> after_;
    bool changesLines_;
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
    // An edit is reported while its undo step runs, before the history counts it: a step that
    // ends at the save point (an undo back to it, a redo onto it) is reported again once counted.
    connect(textView_->undoStack(), &QUndoStack::cleanChanged, this, [this](bool clean) {
        if (clean && !isChangingHistory_ && isEditable_ && onEdited && !reportedSavePoint_)
            onEdited();
    });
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

DiffPaneView::~DiffPaneView()
{
    // The text view's history, cleared as it goes, reports no edits of a pane being destroyed.
    isChangingHistory_ = true;
    onEdited = nullptr;
}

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
    relayOut();
}

void DiffPaneView::relayOut()
{
    if (!loadedDocument_)
        return;
    const std::shared_ptr<const PaneDocument> shown = textView_->document();
    if (shown == loadedDocument_) {
        // The same text laid out again keeps its history: a document built from this pane's
        // edits (compared again) still undoes them, and stays as dirty as it was.
        const bool dirty = isDirty_;
        load(loadedDocument_, wrapEnabled_, true);
        isDirty_ = dirty;
        return;
    }
    // The text holds typing: it is what is laid out again, and afterwards the pane is as it was
    // while typing (the document loaded, the save point and the dirty flag those of before).
    const std::shared_ptr<const PaneDocument> loaded = loadedDocument_;
    const bool dirty = isDirty_;
    load(shown, wrapEnabled_, true);
    loadedDocument_ = loaded;
    isDirty_ = dirty;
    setDecorationsStale(dirty);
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

DiffPaneView::ShownLinesMatch DiffPaneView::compareShownLines(const PaneDocument& document) const
{
    ShownLinesMatch match;
    match.holds = loadedDocument_ && holdsShownLines(document, &match.longRows);
    return match;
}

bool DiffPaneView::showsAsLoaded(const std::shared_ptr<const PaneDocument>& document) const
{
    return document && document == loadedDocument_ && textView_->buffer().unchanging() == document;
}

DiffPaneView::ShownLinesMatch DiffPaneView::matchLoadedLines(const PaneDocument& document) const
{
    if (!showsAsLoaded(loadedDocument_))
        return compareShownLines(document);
    return matchSameLines(*loadedDocument_, document);
}

DiffPaneView::ShownLinesMatch DiffPaneView::matchSameLines(const PaneDocument& shown, const PaneDocument& document)
{
    if (!shown.folds.empty() || !document.folds.empty() || shown.charStartOffsets.size() != shown.rows.size()
        || document.charStartOffsets.size() != document.rows.size())
        return compareLines(shown, document);
    // The n-th line of one is the n-th line of the other: the very long rows are paired as the
    // comparison of the texts pairs them. No row is that long unless the longest is.
    ShownLinesMatch match { true, {} };
    if (!RowLayout::isLongRow(shown.maxLineLength))
        return match;
    std::int64_t next = 0;
    for (std::int64_t row = 0; row < shown.rowCount(); ++row) {
        if (shown.rows[static_cast<std::size_t>(row)].isFiller())
            continue;
        while (next < document.rowCount() && document.rows[static_cast<std::size_t>(next)].isFiller())
            ++next;
        if (next == document.rowCount())
            return compareLines(shown, document); // not the same lines after all
        if (RowLayout::isLongRow(shown.rowLength(row)))
            match.longRows.push_back({ row, next });
        ++next;
    }
    return match;
}

void DiffPaneView::load(std::shared_ptr<const PaneDocument> document, bool wrap, bool preservingScroll)
{
    if (!document)
        document = std::make_shared<const PaneDocument>();
    ShownLinesMatch match;
    if (!preservingScroll)
        match = compareShownLines(*document);
    load(std::move(document), wrap, preservingScroll, std::move(match));
}

void DiffPaneView::load(
    std::shared_ptr<const PaneDocument> document, bool wrap, bool preservingScroll, ShownLinesMatch match)
{
    if (!document)
        document = std::make_shared<const PaneDocument>();
    // A history cleared or realigned here is no step of the user's.
    const QScopedValueRollback changing(isChangingHistory_, true);
    // A new document of the lines shown now (a compare after a save, or after the other file
    // changed) leaves the caret, the selection and the view where they were, as one rebuilt from
    // the edits does.
    // The very long rows found equal hand their hashes and kept lines to the new document, which
    // is then not read through for them again.
    std::vector<SameTextRow> sameLongRows = std::move(match.longRows);
    const bool keepsPlace = preservingScroll || match.holds;
    const std::optional<PaneCaret> caret = keepsPlace ? captureCaret() : std::nullopt;
    // Undo steps hold positions in the text they were made on: when the rebuilt text differs (its
    // filler rows moved, or a change was applied to it), the new text becomes a step of its own.
    // So does the same text of other lines (an empty line applied where an empty filler row was).
    const bool keptHistoryChangesText = preservingScroll
        && (textView_->text() != document->text || !sameFillerRows(textView_->buffer().rows(), document->rows));
    std::shared_ptr<const PaneDocument> realignedFrom;
    bool realignmentChangesLines = false;
    if (keptHistoryChangesText && textView_->undoStack()->count() > 0) {
        realignedFrom = textView_->document();
        realignmentChangesLines = !holdsShownLines(*document);
    }
    const int keptX = textView_->horizontalScrollBar()->value();
    const int keptY = textView_->verticalScrollBar()->value();
    const std::int64_t keptTopRow = keepsPlace ? topRow().row : 0;
    needsFirstColumnRest_ = !keepsPlace;

    loadedDocument_ = document;
    wrapEnabled_ = wrap;
    ++textGeneration_;
    paddedRows_.clear();
    textView_->setRowPadding({});

    textView_->setCurrentBlockRows(std::nullopt);
    ruler_->setCurrentBlockRows(std::nullopt);

    ruler_->setFolds(std::shared_ptr<const std::vector<FoldRow>>(document, &document->folds), document->openFolds);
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
        preservingScroll ? DiffTextView::UndoHistory::keep : DiffTextView::UndoHistory::clear, sameLongRows);
    isDirty_ = preservingScroll;
    // A document not rebuilt from edits is the side's file as read: the history starts there.
    if (!preservingScroll)
        savePoint_ = document;
    setDecorationsStale(false);

    if (wrap) {
        measureWrappedRows(document, keptTopRow);
        applyFragmentCounts(fragmentCounts());
    } else {
        wrapMeasure_->forget();
        wrapMeasure_->clearCounts();
        applyFixedGeometry(*document);
    }

    // The gutter's width was set for these rows above (a walk through all of them).
    ruler_->setLineHeight(lineHeight_);
    ruler_->update();
    textView_->viewport()->update();

    syntaxLanguage_ = document->language;
    if (highlighter_) {
        highlighter_->setLineHeight(lineHeight_);
        highlighter_->setRowGeometry(rowGeometry_);
        highlighter_->update(document->text, syntaxEnabled_ ? syntaxLanguage_ : std::nullopt);
    }

    if (keepsPlace) {
        textView_->horizontalScrollBar()->setValue(keptX);
        textView_->verticalScrollBar()->setValue(keptY);
    }
    if (realignedFrom)
        textView_->undoStack()->push(
            new PaneTextSwapCommand(*this, PaneTextSwapCommand::Kind::realignment, std::move(realignedFrom), document,
                realignmentChangesLines));
    else if (keptHistoryChangesText)
        // Without a history the new text has no step of its own: the save point the history marked
        // is not this text (the owner marks it again when it is).
        textView_->undoStack()->resetClean();
    if (caret)
        restoreCaret(*caret);
    restFirstColumnIfNeeded();
}

// --- caret ------------------------------------------------------------------------------------------

std::optional<std::pair<std::int64_t, std::int64_t>> DiffPaneView::lineAndColumn(std::int64_t location) const
{
    const TextBuffer& buffer = textView_->buffer();
    const std::vector<DisplayRow>& rows = buffer.rows();
    if (rows.empty() || buffer.startedRowCount() != buffer.rowCount())
        return std::nullopt;
    const std::int64_t locationRow = buffer.rowAt(location);
    if (location < buffer.rowStart(0) || locationRow >= buffer.rowCount())
        return std::nullopt;
    // A row is a line of the text unless it is an empty filler: a row typed with Return copies the
    // row it split (line number included), and text typed into a filler is a line of its own.
    const auto isLine
        = [&](std::int64_t row) { return !rows[static_cast<std::size_t>(row)].isFiller() || buffer.rowLength(row) > 0; };
    if (!isLine(locationRow))
        return std::nullopt;
    const std::vector<FoldRow>& folds = buffer.folds();
    auto fold = folds.begin();
    std::int64_t line = 0;
    for (std::int64_t row = 0; row < locationRow; ++row) {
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
    return std::pair { line, location - buffer.rowStart(locationRow) };
}

std::optional<PaneCaret> DiffPaneView::captureCaret() const
{
    const std::int64_t anchor = textView_->selectionAnchor();
    const std::int64_t position = textView_->selectionPosition();
    const bool focused = textView_->hasFocus();
    if (anchor != position) {
        const auto caretAt = lineAndColumn(position);
        const auto anchorAt = lineAndColumn(anchor);
        if (caretAt && anchorAt)
            return PaneCaret { caretAt->first, caretAt->second, focused, anchorAt };
    }
    // Without a selection, or with one whose end lies on a filler row: the caret at its start.
    const auto at = lineAndColumn(std::min(anchor, position));
    if (!at)
        return std::nullopt;
    return PaneCaret { at->first, at->second, focused, std::nullopt };
}

std::int64_t DiffPaneView::locationOf(std::int64_t line, std::int64_t column) const
{
    const TextBuffer& buffer = textView_->buffer();
    const std::vector<DisplayRow>& rows = buffer.rows();
    // The row of the line; when a fold hides it, the first line after it.
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const DisplayRow& row) {
        const std::optional<std::int64_t> rowLine = row.line();
        return rowLine && *rowLine >= line;
    });
    if (found == rows.end())
        return buffer.caretLimit();
    const auto row = static_cast<std::int64_t>(found - rows.begin());
    const std::int64_t start = buffer.rowStart(row);
    return found->line() == line ? std::min(buffer.rowEnd(row), start + column) : start;
}

void DiffPaneView::restoreCaret(const PaneCaret& caret)
{
    const TextBuffer& buffer = textView_->buffer();
    if (buffer.rows().empty() || buffer.startedRowCount() != buffer.rowCount())
        return;
    const std::int64_t position = locationOf(caret.line, caret.column);
    const std::int64_t anchor = caret.anchor ? locationOf(caret.anchor->first, caret.anchor->second) : position;
    textView_->setSelection(anchor, position);
    if (caret.wasFocused)
        textView_->setFocus();
}

namespace {

// A document read as the walk below reads a pane's text (a pane showing it as loaded shows just that).
struct DocumentLines {
    const PaneDocument& document;
    const std::vector<DisplayRow>& rows() const { return document.rows; }
    const std::vector<FoldRow>& folds() const { return document.folds; }
    std::int64_t rowCount() const { return document.rowCount(); }
    std::int64_t startedRowCount() const { return std::int64_t(document.charStartOffsets.size()); }
    std::int64_t rowLength(std::int64_t row) const { return document.rowLength(row); }
    QStringView rowText(std::int64_t row) const
    {
        return QStringView(document.text).sliced(qsizetype(document.rowStart(row)), qsizetype(document.rowLength(row)));
    }
};

// Whether `document` holds the lines `buffer` shows (a pane's text, or a document as `DocumentLines`).
template <class Shown>
bool holdsLines(const Shown& buffer, const PaneDocument& document, std::vector<SameTextRow>* longRows)
{
    const std::vector<DisplayRow>& rows = buffer.rows();
    if (buffer.startedRowCount() != buffer.rowCount())
        return false;
    // Both texts as the lines they show, in order: a line's text, or a fold's count of lines;
    // filler rows are not part of either.
    struct Walk {
        std::int64_t row = 0;
        std::size_t fold = 0;
        // The row of the last text walked past.
        std::int64_t textRow = 0;
    };
    const auto nextShown = [&](Walk& walk, std::optional<QStringView>& text, std::int64_t& foldLines) {
        const std::vector<FoldRow>& folds = buffer.folds();
        for (; walk.row < buffer.rowCount(); ++walk.row) {
            while (walk.fold < folds.size() && folds[walk.fold].row < walk.row)
                ++walk.fold;
            if (walk.fold < folds.size() && folds[walk.fold].row == walk.row) {
                text.reset();
                foldLines = folds[walk.fold].lineCount;
                ++walk.row;
                return true;
            }
            if (!rows[static_cast<std::size_t>(walk.row)].isFiller() || buffer.rowLength(walk.row) > 0) {
                text = buffer.rowText(walk.row);
                walk.textRow = walk.row;
                ++walk.row;
                return true;
            }
        }
        return false;
    };
    const auto nextInDocument = [&](Walk& walk, std::optional<QStringView>& text, std::int64_t& foldLines) {
        for (; walk.row < document.rowCount(); ++walk.row) {
            while (walk.fold < document.folds.size() && document.folds[walk.fold].row < walk.row)
                ++walk.fold;
            if (walk.fold < document.folds.size() && document.folds[walk.fold].row == walk.row) {
                text.reset();
                foldLines = document.folds[walk.fold].lineCount;
                ++walk.row;
                return true;
            }
            if (!document.rows[static_cast<std::size_t>(walk.row)].isFiller()) {
                text = QStringView(document.text).sliced(
                    qsizetype(document.rowStart(walk.row)), qsizetype(document.rowLength(walk.row)));
                walk.textRow = walk.row;
                ++walk.row;
                return true;
            }
        }
        return false;
    };
    Walk shown;
    Walk loaded;
    std::vector<SameTextRow> same;
    for (;;) {
        std::optional<QStringView> shownText;
        std::optional<QStringView> loadedText;
        std::int64_t shownFold = 0;
        std::int64_t loadedFold = 0;
        const bool hasShown = nextShown(shown, shownText, shownFold);
        const bool hasLoaded = nextInDocument(loaded, loadedText, loadedFold);
        if (hasShown != hasLoaded)
            return false;
        if (!hasShown) {
            if (longRows)
                *longRows = std::move(same);
            return true;
        }
        if (shownText.has_value() != loadedText.has_value())
            return false;
        if (shownText ? *shownText != *loadedText : shownFold != loadedFold)
            return false;
        if (longRows && shownText && RowLayout::isLongRow(shownText->size()))
            same.push_back({ shown.textRow, loaded.textRow });
    }
}

} // namespace

bool DiffPaneView::holdsShownLines(const PaneDocument& document, std::vector<SameTextRow>* longRows) const
{
    return holdsLines(textView_->buffer(), document, longRows);
}

DiffPaneView::ShownLinesMatch DiffPaneView::compareLines(const PaneDocument& shown, const PaneDocument& document)
{
    ShownLinesMatch match;
    match.holds = holdsLines(DocumentLines { shown }, document, &match.longRows);
    return match;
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
    RowMeasurer::Request request
        = measureRequest(*document, snapshot.width, fontSize_, fontFamily_, lineHeight_, tabWidth_);
    // The pane's documents are shown, never edited in place: an edit copies one first.
    request.textOwner = document;
    wrapMeasure_->measure(document, std::move(request), snapshot, topRow, screenRows);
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
        // The text may hold edits that were never saved: it is no save point, until a load says
        // what the file holds.
        savePoint_.reset();
        resizeWork_->stop();
        // The colours follow the text as it stands: a re-colour still waiting for a pause in
        // typing runs now rather than never.
        if (rehighlightWork_->isActive()) {
            rehighlightWork_->stop();
            if (highlighter_)
                highlighter_->textDidChange();
        }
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
    reportEdit();
}

void DiffPaneView::reportEdit()
{
    if (!onEdited)
        return;
    const QScopedValueRollback reporting(isReportingEdit_, true);
    reportedSavePoint_ = isAtSavePoint();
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

bool DiffPaneView::revertEdits()
{
    // After a load that kept the edits, the document loaded holds them and the panes are aligned to
    // it: the saved text comes back with a compare of it, which the owner starts.
    if (!isEditable_ || !loadedDocument_ || loadedDocument_ != savePoint_)
        return false;
    auto edited = textView_->document();
    DiffTextView::EditRequest request { 0, static_cast<std::int64_t>(edited->text.size()), loadedDocument_->text,
        DiffTextView::EditOrigin::programmatic };
    if (!changeCheck(request))
        return false;
    isApplyingRevert_ = true;
    textView_->undoStack()->push(
        new PaneTextSwapCommand(*this, PaneTextSwapCommand::Kind::revert, std::move(edited), loadedDocument_));
    isApplyingRevert_ = false;
    return true;
}

void DiffPaneView::markSavePoint()
{
    const QScopedValueRollback changing(isChangingHistory_, true);
    savePoint_ = loadedDocument_;
    textView_->undoStack()->setClean();
}

void DiffPaneView::moveSavePoint(std::shared_ptr<const PaneDocument> saved)
{
    if (!saved)
        return;
    const QScopedValueRollback changing(isChangingHistory_, true);
    savePoint_ = std::move(saved);
    if (textView_->buffer().equals(savePoint_->text))
        textView_->undoStack()->setClean();
    else
        textView_->undoStack()->resetClean();
}

void DiffPaneView::startHistoryAfresh()
{
    const QScopedValueRollback changing(isChangingHistory_, true);
    textView_->undoStack()->clear();
    savePoint_.reset();
}

bool DiffPaneView::isAtSavePoint() const
{
    if (!savePoint_)
        return false;
    // While an edit is reported the history still stands where it stood before the step.
    if (!isReportingEdit_ && textView_->undoStack()->isClean())
        return true;
    // The same characters are the saved text only as the same lines: a filler row typed into and
    // left empty again stays a filler, but one that became a line of its own (a line break typed
    // before it, the one after it taken away) is a line the file does not have.
    const TextBuffer& buffer = textView_->buffer();
    return buffer.equals(savePoint_->text) && sameFillerRows(buffer.rows(), savePoint_->rows);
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
    // The decorations were made for the document loaded last: another document's text (a revert
    // redone after a compare of the edits) waits for its own compare.
    setDecorationsStale(dirty || document != loadedDocument_);
    resizeToContent();
    if (highlighter_)
        highlighter_->textDidChange();
    ruler_->update();
    textView_->viewport()->update();
    Q_EMIT wholeTextShown();
    if (reportsEdit)
        reportEdit();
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
