// The editing half of the row text view: the one path every change of the text takes, the undo
// commands, the clipboard, accessibility, and what the input controller asks of the view (its
// events are handed to the controller).

#include "Panes/DiffTextView.h"

#include "Panes/TextUnits.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QMimeData>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QKeyEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavlon {

namespace {

// The accessible face of the text view: an editable text, read-only while editing is off. Screen
// readers read the text, the caret and the selection through the text interface (offsets are the
// view's UTF-16 offsets); an editable view also takes their edits, through the guard and the undo
// stack like typing.
class DiffTextViewAccessible : public QAccessibleWidget,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface {
public:
    explicit DiffTextViewAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::EditableText)
    {
    }

    DiffTextView* view() const { return static_cast<DiffTextView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface && view()->isEditable())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // --- text ---
    int characterCount() const override { return int(view()->text().size()); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString& all = view()->text();
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, all.size());
        const qsizetype end = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, start, all.size());
        return all.mid(start, end - start);
    }
    int cursorPosition() const override { return int(view()->selectionPosition()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    int selectionCount() const override { return view()->selectionAnchor() == view()->selectionPosition() ? 0 : 1; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        *startOffset = int(std::min(view()->selectionAnchor(), view()->selectionPosition()));
        *endOffset = int(std::max(view()->selectionAnchor(), view()->selectionPosition()));
    }
    void addSelection(int startOffset, int endOffset) override { view()->setSelection(startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            view()->setSelection(view()->selectionPosition(), view()->selectionPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            view()->setSelection(startOffset, endOffset);
    }
    QRect characterRect(int offset) const override
    {
        DiffTextView* v = view();
        const std::int64_t index = std::clamp<std::int64_t>(offset, 0, v->text().size());
        const DiffTextView::TextPosition position = v->textPosition(index);
        const std::int64_t row = position.row;
        const auto rects = v->characterRects(row, position.column, position.column + 1);
        QRectF rect = rects.empty() ? QRectF() : rects.front();
        if (rect.isEmpty()) {
            // At a row's end (the line feed) the caret's place stands for the character.
            const auto before = v->characterRects(row, 0, position.column);
            const double x = before.empty() ? v->textInsetWidth() : before.back().right();
            const double top = before.empty() ? v->rowGeometry().top(row) + v->textInsetHeight() : before.back().top();
            rect = QRectF(x, top, 1, v->lineHeight());
        }
        const QPointF scroll(v->horizontalScrollBar()->value(), v->verticalOffset());
        const QRect inViewport = rect.translated(-scroll).toAlignedRect();
        return QRect(v->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        DiffTextView* v = view();
        const QPointF local = v->viewport()->mapFromGlobal(point);
        const QPointF document = local + QPointF(v->horizontalScrollBar()->value(), v->verticalOffset());
        return int(v->characterIndex(document));
    }
    void scrollToSubstring(int startIndex, int) override
    {
        DiffTextView* v = view();
        const std::int64_t row = v->row(startIndex);
        v->scrollToY(v->rowGeometry().top(row));
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    // --- editable text (through the guard and the undo stack) ---
    void deleteText(int startOffset, int endOffset) override
    {
        view()->replaceText(startOffset, endOffset, QString(), DiffTextView::tr("Delete"));
    }
    void insertText(int offset, const QString& text) override
    {
        view()->replaceText(offset, offset, text, DiffTextView::tr("Typing"));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        view()->replaceText(startOffset, endOffset, text, DiffTextView::tr("Typing"));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* view = qobject_cast<const DiffTextView*>(widget());
        state.readOnly = !view || !view->isEditable();
        state.editable = view && view->isEditable();
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return DiffTextView::tr("Text");
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("tavlon::DiffTextView") && object && object->isWidgetType())
        return new DiffTextViewAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

// One undoable change: the text `removed` at `from` became `inserted`. Typing and runs of Backspace
// or Delete merge into one command until a pause, a caret move or (for typing) the start of a new word.
class TextEditCommand : public QUndoCommand {
public:
    enum Kind { other = -1, typing = 0x7A11, backward = 0x7A12, forward = 0x7A13 };

    TextEditCommand(DiffTextView& view, std::int64_t from, QString removed, QString inserted, Kind kind,
        DiffTextView::EditOrigin origin, const QString& name)
        : QUndoCommand(name)
        , view_(view)
        , from_(from)
        , removed_(std::move(removed))
        , inserted_(std::move(inserted))
        , kind_(kind)
        , origin_(origin)
        , time_(view.now())
        , breaks_(view.typingBreaks_)
        , stateBefore_(view.captureEditState ? view.captureEditState() : nullptr)
        // Only text with a line break can end a row (typing and most deletions look no further).
        , fillerBreaks_(removed_.contains(u'\n') ? view.buffer_.fillerBreaks(from, from + removed_.size())
                                                 : std::vector<TextBuffer::FillerBreak> {})
    {
    }

    int id() const override { return kind_; }

    void redo() override
    {
        const DiffTextView::EditOrigin origin = applied_ ? DiffTextView::EditOrigin::undoRedo : origin_;
        const bool again = applied_;
        applied_ = true;
        view_.applyEdit(from_, from_ + removed_.size(), inserted_, origin);
        if (again && stateAfter_ && view_.restoreEditState)
            view_.restoreEditState(stateAfter_);
        else if (!again && view_.captureEditState)
            stateAfter_ = view_.captureEditState();
        const std::int64_t caret = from_ + inserted_.size();
        view_.placeCaret(caret, caret);
    }

    void undo() override
    {
        view_.applyEdit(from_, from_ + inserted_.size(), removed_, DiffTextView::EditOrigin::undoRedo, fillerBreaks_);
        if (stateBefore_ && view_.restoreEditState)
            view_.restoreEditState(stateBefore_);
        view_.placeCaret(from_, from_ + removed_.size());
        ++view_.typingBreaks_;
    }

    bool mergeWith(const QUndoCommand* command) override
    {
        const auto* next = static_cast<const TextEditCommand*>(command);
        if (next->breaks_ != breaks_ || next->time_ - time_ > DiffTextView::typingPauseMilliseconds)
            return false;
        switch (kind_) {
        case typing:
            if (!next->removed_.isEmpty() || next->from_ != from_ + inserted_.size() || inserted_.isEmpty()
                || next->inserted_.isEmpty())
                return false;
            // A word character after a non-word one starts a new word, and a new step.
            if (!isWordCharacter(inserted_.back()) && isWordCharacter(next->inserted_.front()))
                return false;
            inserted_ += next->inserted_;
            break;
        case backward:
            if (!inserted_.isEmpty() || !next->inserted_.isEmpty() || next->from_ + next->removed_.size() != from_)
                return false;
            from_ = next->from_;
            for (TextBuffer::FillerBreak& filler : fillerBreaks_)
                filler.offset += next->removed_.size();
            fillerBreaks_.insert(fillerBreaks_.begin(), next->fillerBreaks_.begin(), next->fillerBreaks_.end());
            removed_.prepend(next->removed_);
            break;
        case forward:
            if (!inserted_.isEmpty() || !next->inserted_.isEmpty() || next->from_ != from_)
                return false;
            for (TextBuffer::FillerBreak filler : next->fillerBreaks_) {
                filler.offset += removed_.size();
                fillerBreaks_.push_back(filler);
            }
            removed_ += next->removed_;
            break;
        default:
            return false;
        }
        time_ = next->time_;
        stateAfter_ = next->stateAfter_;
        return true;
    }

private:
    DiffTextView& view_;
    std::int64_t from_;
    QString removed_;
    QString inserted_;
    Kind kind_;
    DiffTextView::EditOrigin origin_;
    std::int64_t time_;
    std::uint64_t breaks_;
    bool applied_ = false;
    // The owner's state around this step (see DiffTextView::captureEditState).
    std::shared_ptr<const void> stateBefore_;
    std::shared_ptr<const void> stateAfter_;
    // The filler rows the removed text ended, which undo gives back as they were.
    std::vector<TextBuffer::FillerBreak> fillerBreaks_;
};

void DiffTextView::setUpEditing()
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    undoStack_ = new QUndoStack(this);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

std::int64_t DiffTextView::now() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DiffTextView::setEditClock(EditClock clock)
{
    clock_ = std::move(clock);
}

void DiffTextView::setEditable(bool editable)
{
    if (editable == isEditable())
        return;
    input_.setEditable(editable);
    setAttribute(Qt::WA_InputMethodEnabled, editable);
    setAcceptDrops(editable);
    viewport()->setAcceptDrops(editable);
    if (!editable)
        renderer_.clearLayouts();
    input_.restartCaretBlink();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.readOnly = true;
        changed.editable = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// --- the one path of every change ------------------------------------------------------------------

TextEdit DiffTextView::applyEdit(std::int64_t from, std::int64_t to, const QString& text, EditOrigin origin)
{
    return applyEdit(from, to, text, origin, {});
}

TextEdit DiffTextView::applyEdit(std::int64_t from, std::int64_t to, const QString& text, EditOrigin origin,
    std::span<const TextBuffer::FillerBreak> fillers)
{
    const std::int64_t oldRowCount = buffer_.rowCount();
    const QString normalized = normalizedLineBreaks(text);
    const TextEdit edit = buffer_.replace(from, to, normalized);
    // Text put back by undo ends the filler rows it ended before, not new lines of the file.
    buffer_.restoreFillerBreaks(edit.position, fillers);
    afterEdit(edit, oldRowCount);
    reportEdit(edit, origin);
    return edit;
}

TextEdit DiffTextView::applyEdits(std::vector<TextReplacement> ranges, EditOrigin origin)
{
    if (ranges.empty())
        return {};
    if (ranges.size() == 1)
        return applyEdit(ranges.front().from, ranges.front().to, ranges.front().text, origin);
    for (TextReplacement& range : ranges)
        range.text = normalizedLineBreaks(std::move(range.text));
    const std::int64_t oldRowCount = buffer_.rowCount();
    const TextEdit edit = buffer_.replace(ranges);
    afterEdit(edit, oldRowCount);
    reportEdit(edit, origin);
    return edit;
}

void DiffTextView::reportEdit(const TextEdit& edit, EditOrigin origin)
{
    if (edit.parts) {
        // The caret and selection move with each range, as they would one range after the other.
        for (const TextEdit& part : *edit.parts)
            input_.textDidChange(part.position, part.removed, part.added);
    } else {
        input_.textDidChange(edit.position, edit.removed, edit.added);
    }
    if (shownSelection_) {
        // The caret and selection moved with the text around the change: where they were drawn
        // still holds the same characters.
        shownSelection_->position = input_.position();
        shownSelection_->selectionStart = input_.selectionStart();
        shownSelection_->selectionEnd = input_.selectionEnd();
    }

    if (onTextEdited)
        onTextEdited(edit, origin);
    Q_EMIT textEdited(edit);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, int(edit.position), QString(), QString());
        QAccessible::updateAccessibility(&event);
    }
}

void DiffTextView::prepareEditAt(std::int64_t index)
{
    gapTarget_ = index;
    gapTimer_.start(gapWalkDelay);
}

void DiffTextView::walkGap()
{
    if (!gapTarget_)
        return;
    if (buffer_.prepareGap(*gapTarget_, gapStepUnits))
        gapTarget_.reset();
    else
        gapTimer_.start(0);
}

void DiffTextView::stopGapWalk()
{
    gapTarget_.reset();
    gapTimer_.stop();
}

void DiffTextView::afterEdit(const TextEdit& edit, std::int64_t oldRowCount)
{
    // The gap is where the edit was: where the next edits are likely.
    stopGapWalk();
    const int scrolledTo = verticalScrollBar()->value();
    if (edit.parts) {
        // Layouts, the width estimate and padding follow each range: the rows between keep theirs.
        const double bottom = visibleRect().bottom();
        for (const TextEdit& part : *edit.parts)
            renderer_.textDidChange(part, bottom);
    } else {
        renderer_.textDidChange(edit, visibleRect().bottom());
    }
    if (renderer_.hasLinesToLayOut())
        moreLinesTimer_.start();
    const bool rowsMoved = updateGeometryAfterEdit(edit, oldRowCount);
    updateScrollBars();
    layoutAhead_->textDidChange(edit.position, edit.position + edit.added, buffer_.length());
    if (buffer_.startedRowCount() == 0) {
        viewport()->update();
        return;
    }
    const QRectF visible = visibleRect();
    // An edit inside one row looks different only on the lines it changed (a long wrapped row fills
    // the view); when the row gained or lost lines, from there down, as the rows below moved.
    // Glyphs may reach a little into the lines next to them.
    const bool inOneRow = !edit.parts && edit.removedRows == 0 && edit.addedRows == 0 && edit.rowDelta() == 0;
    const auto lines = inOneRow ? renderer_.linesChangedByLastEdit() : std::nullopt;
    if (lines && verticalScrollBar()->value() == scrolledTo) {
        QRectF changed = rowLinesRect(edit.firstRow, *lines);
        if (rowsMoved)
            changed.setBottom(visible.bottom());
        redraw(changed);
        return;
    }
    if (rowsMoved) {
        viewport()->update();
        return;
    }
    // Only the edited rows look different.
    const std::int64_t last = std::min(edit.firstRow + edit.addedRows, buffer_.rowCount() - 1);
    const DiffTextRenderer::RowBand top = renderer_.band(edit.firstRow);
    const DiffTextRenderer::RowBand bottom = renderer_.band(last);
    redraw(QRectF(visible.left(), top.top, visible.width(), bottom.top + bottom.height - top.top));
}

void DiffTextView::layOutMoreLines()
{
    if (laidOutLinesHeld_) {
        moreLinesTimer_.start();
        return;
    }
    const auto more = renderer_.layOutMoreLines(linesPerSlice);
    if (!more)
        return;
    if (renderer_.hasLinesToLayOut())
        moreLinesTimer_.start();
    const QRectF visible = visibleRect();
    const QRectF changed = rowLinesRect(more->row, more->lines);
    const double height = renderer_.laidOutHeight(more->row, true);
    if (std::abs(height - renderer_.band(more->row).height) > 0.5) {
        auto* measured = std::get_if<RowGeometry::Measured>(&rowGeometry_.layout);
        if (!measured || measured->rowCount() != buffer_.rowCount() || changed.top() < visible.bottom()) {
            applyRowHeights({ { more->row, height } });
            return;
        }
        // Only rows below the view move: the scroll range changes, nothing on screen does.
        measured->setHeight(more->row, height);
        updateScrollBars();
        Q_EMIT rowGeometryChanged();
        return;
    }
    if (changed.intersects(visible))
        redraw(changed);
    // The row's height stayed (its measure knew it already) but its lines moved inside it: what
    // owners place by the lines (a change map's spots in a long row) is placed again once they
    // are all wrapped.
    if (!renderer_.hasLinesToLayOut())
        Q_EMIT rowGeometryChanged();
}

QRectF DiffTextView::rowLinesRect(std::int64_t row, const DiffTextRenderer::LineRange& lines) const
{
    const QRectF visible = visibleRect();
    const double lineHeight = renderer_.lineHeight();
    const double rowTop = renderer_.band(row).top;
    const double top = rowTop + lines.first * lineHeight - lineHeight / 2;
    const double bottom = rowTop + (double(lines.last) + 1.5) * lineHeight;
    return QRectF(visible.left(), top, visible.width(), bottom - top);
}

bool DiffTextView::updateGeometryAfterEdit(const TextEdit& edit, std::int64_t oldRowCount)
{
    const std::int64_t newRowCount = buffer_.rowCount();
    const double lineHeight = renderer_.lineHeight();
    // The ranges of the change, each in the rows the ones before it left.
    const std::span<const TextEdit> parts = edit.parts ? std::span<const TextEdit>(*edit.parts) : std::span(&edit, 1);
    if (auto* fixed = std::get_if<RowGeometry::Fixed>(&rowGeometry_.layout)) {
        fixed->rowCount = newRowCount;
        if (!wrapsLines() || lineHeight <= 0)
            return newRowCount != oldRowCount;
        // A wrapped row that now takes more than one line (or has padding) turns the geometry into a
        // measured one.
        std::vector<std::pair<std::int64_t, double>> taller;
        for (const TextEdit& part : parts)
            for (std::int64_t row = part.firstRow; row <= part.firstRow + part.addedRows && row < newRowCount; ++row)
                if (const double height = renderer_.laidOutHeight(row, true); height > lineHeight)
                    taller.emplace_back(row, height);
        if (!taller.empty())
            applyRowHeights(taller);
        return newRowCount != oldRowCount || !taller.empty();
    }
    auto& measured = std::get<RowGeometry::Measured>(rowGeometry_.layout);
    if (measured.rowCount() != oldRowCount) {
        rowGeometry_ = RowGeometry::fixed(lineHeight, newRowCount);
        return true;
    }
    // The edited rows are measured again; the rows between and after them keep their heights and
    // move.
    std::vector<RowGeometry::RowRun> runs;
    runs.reserve(parts.size());
    bool moved = false;
    std::int64_t rowsBefore = oldRowCount;
    for (const TextEdit& part : parts) {
        const std::int64_t rowsAfter = rowsBefore + part.rowDelta();
        const std::int64_t first = std::min(part.firstRow, rowsBefore);
        const std::int64_t oldEnd = std::min(rowsBefore, part.firstRow + part.removedRows + 1);
        const std::int64_t newEnd = std::min(rowsAfter, part.firstRow + part.addedRows + 1);
        RowGeometry::RowRun run { first, std::max<std::int64_t>(0, oldEnd - part.firstRow), {} };
        double newHeight = 0;
        for (std::int64_t row = part.firstRow; row < newEnd; ++row) {
            run.heights.push_back(renderer_.laidOutHeight(row, true));
            newHeight += run.heights.back();
        }
        // The old rows' heights, read where the runs before left them (they only moved).
        const std::int64_t shift = rowsAfter - oldRowCount - part.rowDelta();
        const double oldHeight = measured.top(first - shift + run.removed) - measured.top(first - shift);
        moved = moved || newHeight != oldHeight || std::int64_t(run.heights.size()) != run.removed;
        runs.push_back(std::move(run));
        rowsBefore = rowsAfter;
    }
    measured.replaceRowRuns(runs);
    if (moved)
        Q_EMIT rowGeometryChanged();
    return moved;
}

bool DiffTextView::userEdit(
    std::int64_t from, std::int64_t to, const QString& text, EditOrigin origin, const QString& name)
{
    if (!isEditable())
        return false;
    EditRequest request { from, to, normalizedLineBreaks(text), origin };
    if (editGuard && !editGuard(request))
        return false;
    if (request.from == request.to && request.text.isEmpty())
        return false;
    TextEditCommand::Kind kind = TextEditCommand::other;
    if (origin == EditOrigin::typing || origin == EditOrigin::inputMethod)
        kind
            = request.from == request.to || request.text.size() == 1 ? TextEditCommand::typing : TextEditCommand::other;
    else if (origin == EditOrigin::deletion && request.text.isEmpty())
        kind = request.to <= input_.position() ? TextEditCommand::backward : TextEditCommand::forward;
    const QString removed = buffer_.mid(request.from, request.to - request.from);
    undoStack_->push(new TextEditCommand(*this, request.from, removed, request.text, kind, origin, name));
    ensureVisible(caretRect());
    return true;
}

bool DiffTextView::replaceText(std::int64_t from, std::int64_t to, const QString& text, const QString& actionName)
{
    const std::int64_t length = buffer_.length();
    from = std::clamp<std::int64_t>(from, 0, length);
    to = std::clamp<std::int64_t>(to, from, length);
    EditRequest request { from, to, normalizedLineBreaks(text), EditOrigin::programmatic };
    if (editGuard && !editGuard(request))
        return false;
    const std::int64_t anchor = input_.anchor();
    const std::int64_t position = input_.position();
    auto* command = new TextEditCommand(*this, from, buffer_.mid(from, to - from), request.text,
        TextEditCommand::other, EditOrigin::programmatic, actionName);
    undoStack_->push(command);
    // A programmatic change keeps the selection where the text around it puts it.
    const TextEdit mapped { from, to - from, request.text.size() };
    auto map = [&](std::int64_t index) {
        if (index <= from)
            return index;
        if (index >= to)
            return index + mapped.changeInLength();
        return from + mapped.added;
    };
    placeCaret(map(anchor), map(position));
    ++typingBreaks_;
    return true;
}

bool DiffTextView::insertText(const QString& text)
{
    return userEdit(input_.selectionStart(), input_.selectionEnd(), text, EditOrigin::typing, tr("Typing"));
}

void DiffTextView::cut()
{
    if (!isEditable() || !input_.hasSelection())
        return;
    copy();
    userEdit(input_.selectionStart(), input_.selectionEnd(), QString(), EditOrigin::cut, tr("Cut"));
}

void DiffTextView::deleteSelection()
{
    if (!isEditable() || !input_.hasSelection())
        return;
    userEdit(input_.selectionStart(), input_.selectionEnd(), QString(), EditOrigin::deletion, tr("Delete"));
}

void DiffTextView::undo()
{
    if (isEditable())
        undoStack_->undo();
}

void DiffTextView::redo()
{
    if (isEditable())
        undoStack_->redo();
}

void DiffTextView::beginEditGroup(const QString& name)
{
    undoStack_->beginMacro(name);
}

void DiffTextView::endEditGroup(bool keep)
{
    undoStack_->endMacro();
    if (!keep)
        undoStack_->undo();
}

// --- caret and selection ---------------------------------------------------------------------------

void DiffTextView::selectionDidChange(bool breaksTyping)
{
    if (breaksTyping)
        ++typingBreaks_;
    input_.restartCaretBlink();
    redrawSelectionChange();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent cursor(this, int(input_.position()));
        QAccessible::updateAccessibility(&cursor);
        QAccessibleTextSelectionEvent selection(this, int(input_.selectionStart()), int(input_.selectionEnd()));
        QAccessible::updateAccessibility(&selection);
    }
    if (hasFocus() && isEditable())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition
            | Qt::ImSurroundingText | Qt::ImCurrentSelection);
    Q_EMIT selectionChanged();
}

DiffTextView::SelectionFootprint DiffTextView::selectionFootprint(
    std::int64_t position, std::int64_t start, std::int64_t end) const
{
    SelectionFootprint footprint;
    footprint.position = buffer_.clamped(position);
    footprint.caret = renderer_.caretRect(footprint.position).adjusted(-2, 0, 2, 0);
    footprint.selectionStart = buffer_.clamped(start);
    footprint.selectionEnd = buffer_.clamped(end);
    if (footprint.selectionEnd > footprint.selectionStart && buffer_.startedRowCount() > 0) {
        // The rows the selection covers, across the whole width (a selection runs to a line's end).
        const DiffTextRenderer::RowBand first = renderer_.band(row(footprint.selectionStart));
        const DiffTextRenderer::RowBand last = renderer_.band(row(footprint.selectionEnd));
        footprint.selectionBand = QRectF(0, first.top, 1, last.top + last.height - first.top);
    }
    return footprint;
}

void DiffTextView::redrawSelectionChange()
{
    // A caret that only moved (typing, the arrow keys) redraws its old and new places; a selection
    // redraws the rows it covered and covers. The old ones are redrawn where they were drawn and
    // where the layout puts them now (a change of the layout in between redrew the whole view, the
    // caret and selection where they then stood).
    const SelectionFootprint now = selectionFootprint(input_.position(), input_.selectionStart(), input_.selectionEnd());
    if (!shownSelection_) {
        viewport()->update();
    } else {
        const SelectionFootprint& was = *shownSelection_;
        const SelectionFootprint wasNow = selectionFootprint(was.position, was.selectionStart, was.selectionEnd);
        for (const QRectF& caret : { was.caret, wasNow.caret, now.caret })
            redraw(caret);
        if (was.selectionStart != now.selectionStart || was.selectionEnd != now.selectionEnd) {
            const QRectF visible = visibleRect();
            for (const QRectF& band : { was.selectionBand, wasNow.selectionBand, now.selectionBand })
                if (!band.isEmpty())
                    redraw(QRectF(visible.left(), band.top(), visible.width(), band.height()));
        }
    }
    shownSelection_ = now;
}

DiffTextView::TextPosition DiffTextView::textPosition(std::int64_t index) const
{
    index = buffer_.clamped(index);
    const std::int64_t r = row(index);
    return { r, index - buffer_.rowStart(r) };
}

std::int64_t DiffTextView::indexOf(TextPosition position) const
{
    if ((buffer_.startedRowCount() == 0))
        return 0;
    const std::int64_t r
        = std::clamp<std::int64_t>(position.row, 0, std::int64_t(buffer_.startedRowCount()) - 1);
    return buffer_.rowStart(r) + std::clamp<std::int64_t>(position.column, 0, buffer_.rowEnd(r) - buffer_.rowStart(r));
}

QRectF DiffTextView::caretRect() const
{
    return input_.caretRect();
}

void DiffTextView::ensureVisible(const QRectF& rect)
{
    const QRectF visible = visibleRect();
    if (rect.top() < visible.top())
        verticalScrollBar()->setValue(int(std::floor(rect.top())));
    else if (rect.bottom() > visible.bottom())
        verticalScrollBar()->setValue(int(std::ceil(rect.bottom() - visible.height())));
    const double margin = 2 * digitWidth(editorFont());
    if (rect.left() - margin < visible.left())
        horizontalScrollBar()->setValue(int(std::floor(rect.left() - margin)));
    else if (rect.right() + margin > visible.right())
        horizontalScrollBar()->setValue(int(std::ceil(rect.right() + margin - visible.width())));
}

void DiffTextView::scrollVertically(double dy)
{
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(dy));
}

void DiffTextView::redrawAll()
{
    viewport()->update();
}

bool DiffTextView::isFocused() const
{
    return hasFocus();
}

void DiffTextView::takeFocus()
{
    setFocus();
}

void DiffTextView::rowClicked(std::int64_t row)
{
    if (onRowClicked)
        onRowClicked(row);
}

QObject* DiffTextView::dragSource()
{
    return this;
}

// --- keys ----------------------------------------------------------------------------------------------

bool DiffTextView::event(QEvent* event)
{
    // Tab types a tab into an editable view instead of moving the focus on, and the view's own
    // keys win over window shortcuts while it has the focus.
    if (isEditable() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride && input_.claimsShortcut(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// --- input methods ----------------------------------------------------------------------------------

void DiffTextView::inputMethodEvent(QInputMethodEvent* event)
{
    input_.inputMethod(event);
}

QVariant DiffTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const std::int64_t position = input_.position();
    const std::int64_t anchor = input_.anchor();
    const std::int64_t r = row(position);
    const std::int64_t start = buffer_.rowStart(r);
    const std::int64_t end = buffer_.rowEnd(r);
    switch (query) {
    case Qt::ImEnabled:
        return isEditable();
    case Qt::ImCursorRectangle: {
        // In this widget's coordinates: from the document to the viewport, then to the view.
        const QRectF caret = caretRect().translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        return QRectF(caret.translated(viewport()->pos()));
    }
    case Qt::ImFont:
        return editorFont();
    case Qt::ImCursorPosition:
        return int(std::clamp<std::int64_t>(position - start, 0, end - start));
    case Qt::ImAnchorPosition:
        return int(std::clamp<std::int64_t>(anchor - start, 0, end - start));
    case Qt::ImSurroundingText:
        return buffer_.mid(start, end - start);
    case Qt::ImCurrentSelection: {
        const std::int64_t a = std::clamp<std::int64_t>(input_.selectionStart(), start, end);
        const std::int64_t b = std::clamp<std::int64_t>(input_.selectionEnd(), start, end);
        return buffer_.mid(a, b - a);
    }
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImReadOnly:
        return !isEditable();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- drag and drop --------------------------------------------------------------------------------

void DiffTextView::dragEnterEvent(QDragEnterEvent* event)
{
    input_.dragEnter(event);
}

void DiffTextView::dragMoveEvent(QDragMoveEvent* event)
{
    input_.dragMove(event);
}

void DiffTextView::dragLeaveEvent(QDragLeaveEvent* event)
{
    input_.dragLeave();
    event->accept();
}

void DiffTextView::dropEvent(QDropEvent* event)
{
    input_.drop(event);
}

} // namespace tavlon
