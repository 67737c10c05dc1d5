#pragma once

#include "LineEnding.h"
#include "Panes/DiffTextInputController.h"
#include "Panes/DiffTextRenderer.h"
#include "Panes/LayoutAhead.h"
#include "Panes/PaneTextEdit.h"
#include "Panes/SearchHighlight.h"
#include "Panes/TextBuffer.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/DiffPane.h"
#include "RowModel/DisplayRow.h"
#include "RowModel/InlineSpanSource.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowGeometry.h"
#include "Settings/SettingChoices.h"
#include "Support/Appearance.h"

#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QMenu;
class QMimeData;
class QUndoStack;

namespace tavlon {

// The text view of one comparison pane. It keeps the pane text as one string with the start of
// every row (its `TextBuffer`), places rows by their geometry, scrolls in pixels and lays out and
// paints only the rows in view (its `DiffTextRenderer`, through a bounded cache of line layouts);
// its `DiffTextInputController` keeps the caret and selection and turns keys, the mouse, drags and
// input methods into caret moves and edits. Behind the glyphs it draws row
// backgrounds by kind, the current block, insertion markers, folded runs, inline change spans and
// carets, search hits and invisible characters, and above them the current block's outline and
// jump flash. Fold bands, fillers and fold gaps are known from the row table beside the text; the
// text itself holds plain characters only. It selects and copies, and turns clicks, hovers and menus
// into callbacks for its owner.
//
// Editing (off until `setEditable(true)`): a caret and selection over UTF-16 offsets of the text
// (also as row and column), keyboard navigation by grapheme cluster, word, row, page and document,
// typing, Backspace and Delete by grapheme cluster, Return, Tab, input methods with their preedit
// text shown in place, cut, copy and paste as plain text, dragging text out and dropping text in,
// and an undo stack of its own. Every change of the text goes through one path:
//   1. `editGuard` is asked first (user edits and `replaceText`; not undo or redo) and may refuse
//      the change, which then changes nothing and leaves the undo stack as it was;
//   2. the text and its row table are changed in place (the view copies a shared document once, on
//      the first edit); row starts are moved, not recomputed, so an edit costs the length of the
//      text after it in one memory move, not a scan of all rows;
//   3. the undo stack records the change: typed characters merge into one step per word or until a
//      pause, Backspace and Delete runs likewise; `replaceText` adds a step under its own name;
//   4. `textEdited` (and `onTextEdited`) report the change: position, units removed, units added,
//      and the rows it replaced.
// A row keeps its identity (its `DisplayRow`, line ending and fold marks) with its line feed, so
// filler and fold rows stay what they are while the user types around them (see `replacePaneText`).
// Folds move with their rows; the other row decorations an owner sets (current block, insertion
// markers, search hits, inline spans) are its to refresh after edits, typically by marking the
// decorations stale until it compares again.
class DiffTextView : public QAbstractScrollArea, public LaysOutAhead, private DiffTextInputController::Host {
    Q_OBJECT
public:
    using InsertionMarker = DiffTextRenderer::InsertionMarker;

    // Colour ranges (syntax colours) of one row, offsets relative to the row's start; asked at
    // draw time for the rows in view only.
    using FormatProvider = DiffTextRenderer::FormatProvider;

    explicit DiffTextView(QWidget* parent = nullptr);
    ~DiffTextView() override;

    // --- content -------------------------------------------------------------------------------

    // What a new document does to the undo history: a fresh load empties it; a document rebuilt
    // from the view's own edited text (same characters) may keep it.
    enum class UndoHistory { clear, keep };
    // Shows a document: its text, rows, offsets, endings and closed folds (every gap row mapped to
    // its fold). The geometry becomes one line per row unless `geometry` is given. The caret goes to
    // the start.
    void setDocument(const PaneDocument& document, std::optional<RowGeometry> geometry = std::nullopt,
        UndoHistory history = UndoHistory::clear);
    // The same without a copy: the view keeps a share of the owner's document (and copies it on the
    // first edit). `sameRows` are rows the owner compared and found to hold the text they hold now
    // (see `DiffTextRenderer::keepLongRowLines`).
    void setDocument(std::shared_ptr<const PaneDocument> document, std::optional<RowGeometry> geometry = std::nullopt,
        UndoHistory history = UndoHistory::clear, std::span<const SameTextRow> sameRows = {});
    // The same for a document handed over: the view edits it in place, copying it only while
    // someone else still holds it.
    void takeDocument(std::shared_ptr<PaneDocument> document, std::optional<RowGeometry> geometry = std::nullopt,
        UndoHistory history = UndoHistory::clear);
    // Replaces the text and its row table together (one entry per text row in each list).
    void setContent(QString text, std::vector<DisplayRow> rows, std::vector<std::int64_t> charStartOffsets,
        std::vector<LineEnding> lineEndings, std::int64_t maxLineLength = -1);
    // The whole text as one string (after edits this closes the buffer's gap once: read pieces
    // through `buffer()` on paths that run per keystroke).
    const QString& text() const { return buffer_.text(); }
    const std::vector<DisplayRow>& rows() const { return buffer_.rows(); }
    const std::vector<std::int64_t>& charStartOffsets() const { return buffer_.charStartOffsets(); }
    const std::vector<LineEnding>& lineEndings() const { return buffer_.lineEndings(); }
    // The text and row table as the view keeps them, read in place: row starts, row text, units.
    const TextBuffer& buffer() const { return buffer_; }

    void setRowGeometry(RowGeometry geometry);
    const RowGeometry& rowGeometry() const { return rowGeometry_; }
    void setLineHeight(double height);
    double lineHeight() const override { return renderer_.lineHeight(); }
    void setEditorFont(const QFont& font);
    const QFont& editorFont() const { return renderer_.font(); }
    // Tab stops, in digit widths.
    void setTabWidth(int digits);
    // Wraps rows at the viewport width (the owner supplies a measured geometry); none: no wrap.
    void setWrapsLines(bool wraps);
    bool wrapsLines() const { return renderer_.wrapsLines(); }
    // Whether a wrapped row laid out has lines still to be wrapped on later turns (after an edit,
    // or a very long row whose whole wrap was not known when it was first drawn: until then its
    // lines below the first ones break where a guess breaks them, and a place inside the row is
    // only near where it ends up).
    bool hasLinesToLayOut() const { return renderer_.hasLinesToLayOut(); }
    // Tests only: while held, the lines left to lay out wait for later turns, so that a test acts
    // while they are still guessed. Main thread.
    static void holdLayingOutMoreLines(bool held) { laidOutLinesHeld_ = held; }

    // Closed folds; every gap row of each fold points to it. An empty table clears the hover.
    // A fold's band rows draw the fold bar and none of their own text.
    void setFolds(const std::vector<FoldRow>& folds);
    // The same with bands made by the owner, which may share a document's list.
    void setFoldBands(FoldBands folds);
    const FoldBands& folds() const { return renderer_.folds(); }
    // Rows the owner folded away in place (their text stays, their height is the owner's, usually
    // 0): they draw nothing, and laying them out never changes their height. Ascending, apart.
    void setHiddenRows(std::vector<RowRange> rows);
    const std::vector<RowRange>& hiddenRows() const { return renderer_.hiddenRows(); }
    // The row itself, or the first row after the hidden range holding it.
    std::int64_t shownRow(std::int64_t row) const { return renderer_.shownRow(row); }

    // --- decoration state -------------------------------------------------------------------------

    void setPane(DiffPane pane);
    DiffPane pane() const { return renderer_.pane(); }
    void setDimUnchangedLines(bool dim);
    bool dimUnchangedLines() const { return renderer_.dimUnchangedLines(); }
    void setInvisiblesMode(InvisiblesMode mode);
    // The owner keeps the source alive while the view holds it; a null source draws no spans.
    void setHighlighter(InlineSpanSource* source);
    void setInsertionMarkers(std::vector<InsertionMarker> markers);
    void setSearchHighlights(std::span<const SearchBox> boxes, std::optional<std::int64_t> current);
    const std::vector<SearchHighlight>& searchHighlights() const { return renderer_.searchHighlights(); }
    std::optional<std::int64_t> currentSearchHit() const { return renderer_.currentSearchHit(); }
    void setCurrentBlockRows(std::optional<RowRange> rows);
    void setEmphasisConnectsAcross(bool connects);
    void setFlashStrength(double strength);
    double flashStrength() const { return renderer_.flashStrength(); }
    void setDecorationsAreStale(bool stale);
    bool decorationsAreStale() const { return renderer_.decorationsAreStale(); }
    void setFormatProvider(FormatProvider provider);
    // Paints an owner's bands behind the text of the rows in view (after the row backgrounds),
    // in document coordinates; `rect` is the document area being drawn.
    using BehindTextPainter = DiffTextRenderer::BehindTextPainter;
    void setBehindTextPainter(BehindTextPainter painter);
    void setMinimumDocumentHeight(double height);
    // Extra height below some rows (wrapped rows padded to align with the other side); laying a
    // row out keeps its padding in the height it gives the row.
    void setRowPadding(std::unordered_map<std::int64_t, double> padding);
    std::optional<std::int64_t> hoveredFoldID() const { return renderer_.hoveredFoldID(); }
    // Lights a fold bar as hovered (the other pane's hover mirrored); redraws when it changed and
    // does not report back through `onFoldHover`.
    void setHoveredFoldID(std::optional<std::int64_t> id);

    // --- callbacks --------------------------------------------------------------------------------

    std::function<void(std::optional<std::int64_t>)> onFoldHover;
    std::function<void()> onExpandAllFolds;
    // When set, a left press on a fold bar reports the fold (and whether Alt was held) and does
    // nothing else: no selection, no row click.
    std::function<void(std::int64_t id, bool alt)> onFoldClicked;
    std::function<void(std::int64_t)> onRowClicked;
    // Builds the context menu for a click at a point of the viewport; the view shows and deletes it.
    std::function<QMenu*(QPoint)> menuProvider;
    std::function<void()> onBecameFirstResponder;
    // Offered every paste first; answers whether it took the clipboard (an image).
    std::function<bool(const QMimeData*)> onPasteImage;

    // The mark drawn over an invisible character of a row: tabs "▸", spaces "·", and a small box
    // for no-break and zero-width spaces, joiners and byte-order marks. Automatic mode marks tabs
    // and boxes in removed and added rows, and all three in changed rows but only inside an inline
    // change (`insideSpan`); always marks every row; never marks nothing.
    using InvisibleMark = DiffTextRenderer::InvisibleMark;
    static InvisibleMark invisibleMark(InvisiblesMode mode, RowKind kind, QChar character, bool insideSpan)
    {
        return DiffTextRenderer::invisibleMark(mode, kind, character, insideSpan);
    }
    // The mark after a row's text for its line ending ("¬", "␍¬", "␍"); empty when none is drawn.
    static QString lineEndingMark(InvisiblesMode mode, RowKind kind, LineEnding ending, bool decorationsAreStale)
    {
        return DiffTextRenderer::lineEndingMark(mode, kind, ending, decorationsAreStale);
    }

    // --- lookups ---------------------------------------------------------------------------------

    // The last row starting at or before the character; 0 before the first row or without rows.
    std::int64_t row(std::int64_t characterIndex) const;
    // The fold under a y of the document, if its row lies in the row table.
    std::optional<std::int64_t> foldID(double y) const;
    // The character at a point of the document (y from the top of the text); clamped into a row.
    std::int64_t characterIndex(QPointF documentPoint) const;
    // The rectangles of the characters from `from` up to `to` inside `row`, in document coordinates.
    std::vector<QRectF> characterRects(std::int64_t row, std::int64_t from, std::int64_t to) const;
    // Where the inline changes (spans and carets) of a changed row stand inside it: for each run
    // of lines they cover, its top and bottom y from the row's top. None while the decorations are
    // stale or without a span source.
    std::vector<std::pair<double, double>> inlineChangeStretches(std::int64_t row) const;
    double textInsetHeight() const override { return renderer_.textInset().y(); }
    double textInsetWidth() const { return renderer_.textInset().x(); }
    // Document y of the top of the view.
    double verticalOffset() const;
    // True while the view scrolls only to keep its top row in place as rows above it change
    // height: what it shows does not move, so a pane scrolled in step with it stays too.
    bool isHoldingTopRow() const { return isHoldingTopRow_; }
    void scrollToY(double y);

    // --- selection (the seam editing builds on) ----------------------------------------------

    void setSelection(std::int64_t anchor, std::int64_t position);
    std::int64_t selectionAnchor() const { return input_.anchor(); }
    std::int64_t selectionPosition() const { return input_.position(); }
    // The selected text as copied: rows that are fillers or fold bands are left out.
    QString selectedText() const;
    void copy() const;
    void paste();

    // --- editing ---------------------------------------------------------------------------------

    // Where a change comes from; the guard and the listeners see it.
    using EditOrigin = TextEditOrigin;
    // A change about to be made: the characters from `from` up to `to` become `text` (LF breaks).
    struct EditRequest {
        std::int64_t from = 0;
        std::int64_t to = 0;
        QString text;
        EditOrigin origin = EditOrigin::typing;
    };
    // A caret position as row and UTF-16 column inside the row.
    struct TextPosition {
        std::int64_t row = 0;
        std::int64_t column = 0;
        friend bool operator==(const TextPosition&, const TextPosition&) = default;
    };
    // Milliseconds on a monotonic clock; tests pass their own to make pauses without waiting.
    using EditClock = std::function<std::int64_t()>;
    // Typing after this long a pause starts a new undo step.
    static constexpr std::int64_t typingPauseMilliseconds = 1000;

    // Editable views take typing, deletions, pastes, drops and input methods, show a blinking caret
    // and undo with Ctrl+Z; read-only views only select and copy. Programmatic changes
    // (`replaceText`, `applyEdit`) work in both. Switching does not touch the text or the undo stack.
    void setEditable(bool editable);
    // An edit is likely at `index` next (a merge's current conflict): once the view has been left
    // alone a moment, the text's gap walks there in short steps, so that the edit does not move a
    // long text at once. Any edit, or another document, ends the walk.
    void prepareEditAt(std::int64_t index);
    // Whether a walk of the gap is under way.
    bool isPreparingEdit() const { return gapTarget_.has_value(); }
    bool isEditable() const { return input_.isEditable(); }
    // The view's own undo history. Owners may push commands of their own or open macros
    // (`beginMacro`) around several `replaceText` calls to make one step of them.
    QUndoStack* undoStack() const { return undoStack_; }

    // Asked before every user edit and every `replaceText`, never for undo and redo. Answering
    // false refuses the change. The guard may rewrite `request.text` (say, to carry a row's
    // indentation after a typed line break); `from` and `to` are not read back.
    std::function<bool(EditRequest& request)> editGuard;
    // Called after every change of the text, including programmatic ones, undo and redo.
    std::function<void(const TextEdit& edit, EditOrigin origin)> onTextEdited;
    // An owner's own state kept with each undo step of the view's edits (not of the owner's own
    // commands): `captureEditState` is asked before a step's first change (a merged typing step
    // keeps the state before its first keystroke) and after each change; after undoing a step
    // `restoreEditState` gets the state from before it, after redoing it the state after it.
    std::function<std::shared_ptr<const void>()> captureEditState;
    std::function<void(const std::shared_ptr<const void>& state)> restoreEditState;

    // Replaces the characters from `from` up to `to` with `text` as one undo step named
    // `actionName` (never merged with typing), after asking the guard. Line breaks of `text` become
    // LF. Answers whether the change was made. The selection moves with the text around it.
    bool replaceText(std::int64_t from, std::int64_t to, const QString& text, const QString& actionName);
    // The same change without the guard and without an undo step, for owners whose own undo
    // commands restore text. Answers what changed.
    TextEdit applyEdit(
        std::int64_t from, std::int64_t to, const QString& text, EditOrigin origin = EditOrigin::programmatic);
    // Several separate ranges (in text order, given in the text as it is before) replaced as one
    // change, as `applyEdit` would one after the other: the text and its rows move once, only the
    // rows of the ranges are laid out again, and listeners hear one change whose `parts` are the
    // ranges.
    TextEdit applyEdits(std::vector<TextReplacement> ranges, EditOrigin origin = EditOrigin::programmatic);
    // Types `text` over the selection as the user would (guard, merged undo step); false when the
    // view is read-only or the guard refused.
    bool insertText(const QString& text);
    void cut();
    // Deletes the selection as the Delete key does (guard, its own undo step); nothing without one
    // or while read-only.
    void deleteSelection();
    void undo();
    void redo();

    // The shown document; while the caller holds it, the next edit copies the text first.
    std::shared_ptr<const PaneDocument> document() const { return buffer_.shared(); }
    TextPosition textPosition(std::int64_t index) const;
    std::int64_t indexOf(TextPosition position) const;
    // The caret's rectangle in document coordinates (one pixel wide, one line high).
    QRectF caretRect() const;
    // The input method's uncommitted text at the caret (shown, not part of the text).
    const QString& preeditText() const { return renderer_.composition().text; }
    void setEditClock(EditClock clock);
    bool isCaretShown() const { return input_.isCaretShown(); }
    // What the input method asks of the view: its caret rectangle (in this widget's coordinates),
    // the caret's row text and column, the selection, the font.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // --- layout ahead ----------------------------------------------------------------------------

    LayoutAhead* layoutAhead() const override { return layoutAhead_.get(); }
    std::int64_t textLength() const override { return buffer_.length(); }
    std::int64_t firstUnlaidCharacter() const override;
    void layOutCharacters(std::int64_t from, std::int64_t to) override;
    std::optional<double> laidOutBottomOfCharacter(std::int64_t index) const override;
    bool isShownForLayout() const override;
    // The lines a row is laid out in at the view's width (one unless wrapped), its padding not
    // counted; a row not laid out already is laid out for it.
    std::int64_t laidOutLineCount(std::int64_t row) const { return renderer_.laidOutLineCount(row, false); }
    // The owner has set every row's measured height: no row is laid out ahead of the view any more
    // (rows are still laid out to be drawn), until the text or the width changes.
    void rowsAreMeasured() { renderer_.finishLayoutAhead(); }
    QRectF visibleRect() const override;
    void redraw(const QRectF& rect) override;

    // The columns a row takes in a monospace face: tabs run to the next multiple of `tabWidth`,
    // East Asian wide and full-width characters take two columns, other characters one.
    static std::int64_t monospaceColumns(QStringView row, int tabWidth)
    {
        return DiffTextRenderer::monospaceColumns(row, tabWidth);
    }
    // The scrollable width of the text without wrapping: the widest of the rows laid out so far
    // and of the monospace estimate of every row (read a chunk at a time on idle turns once a
    // document is shown), plus the insets and room for the caret.
    double contentWidth() const { return renderer_.contentWidth(); }

    // How many row layouts are kept at most, and how many are kept now.
    static constexpr std::size_t layoutCacheLimit = DiffTextRenderer::layoutCacheLimit;
    std::size_t cachedLayoutCount() const { return renderer_.cachedLayoutCount(); }
    // Rows laid out by the last paint (for tests and measurements).
    std::int64_t rowsLaidOutByLastPaint() const { return renderer_.rowsLaidOutByLastDraw(); }
    // What draws the rows and keeps their layouts.
    const DiffTextRenderer& renderer() const { return renderer_; }
    // What keeps the caret and selection and handles the user's input.
    const DiffTextInputController& inputController() const { return input_; }
    DiffTextInputController& inputController() { return input_; }
    // Draws a region of the document into a painter, as a paint of the viewport would.
    void drawDocumentRect(QPainter& painter, const QRectF& documentRect);

Q_SIGNALS:
    // The text changed (see `onTextEdited`).
    void textEdited(const tavlon::TextEdit& edit);
    void selectionChanged();
    // Laying wrapped rows out found rows whose height differed from the geometry; `rowGeometry()`
    // holds the corrected geometry, which the owner passes on to its gutters.
    void rowGeometryChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class TextEditCommand;
    // Gives the rows new heights (ascending rows), keeping the row at the top of the view in place.
    void applyRowHeights(const std::vector<std::pair<std::int64_t, double>>& heights);
    void updateScrollBars();
    double documentHeight() const;
    double documentWidth() const;
    QPointF toDocument(QPointF viewportPoint) const override;
    Appearance appearance() const;
    qreal scale() const;
    // Redraws after a change of what the renderer shows.
    void rendererDidChange();
    void updateHover(QPointF documentPoint);

    // Editing helpers (DiffTextViewEditing.cpp).
    void setUpEditing();
    void adoptDocument(std::shared_ptr<const PaneDocument> document, std::shared_ptr<PaneDocument> owned,
        std::optional<RowGeometry> geometry, UndoHistory history, std::span<const SameTextRow> sameRows = {});
    // `applyEdit` that also gives back the filler rows ended by line feeds of `text`.
    TextEdit applyEdit(std::int64_t from, std::int64_t to, const QString& text, EditOrigin origin,
        std::span<const TextBuffer::FillerBreak> fillers);
    void afterEdit(const TextEdit& edit, std::int64_t oldRowCount);
    // What follows every change of the text: caret, listeners.
    void reportEdit(const TextEdit& edit, EditOrigin origin);
    // Answers whether rows below the edited ones moved.
    bool updateGeometryAfterEdit(const TextEdit& edit, std::int64_t oldRowCount);
    // Lays out a slice of the lines an edit left below the view, and moves the rows below when the
    // row's height changed.
    void layOutMoreLines();
    // Where `lines` of `row` are drawn, across the visible width (document coordinates), half a
    // line more above and below: glyphs may reach a little into the lines next to them.
    QRectF rowLinesRect(std::int64_t row, const DiffTextRenderer::LineRange& lines) const;
    void placeCaret(std::int64_t anchor, std::int64_t position) { input_.placeCaret(anchor, position); }
    std::int64_t now() const;
    // The text grew wider (see `DiffTextRenderer::onContentWidthChanged`).
    void contentWidthDidChange(bool whileLayingOut);

    // What the input controller asks of the view.
    void selectionDidChange(bool breaksTyping) override;
    bool userEdit(
        std::int64_t from, std::int64_t to, const QString& text, EditOrigin origin, const QString& name) override;
    void beginEditGroup(const QString& name) override;
    void endEditGroup(bool keep) override;
    void scrollVertically(double dy) override;
    void ensureVisible(const QRectF& documentRect) override;
    void redrawAll() override;
    bool isFocused() const override;
    void takeFocus() override;
    void rowClicked(std::int64_t row) override;
    QObject* dragSource() override;

    // The shown text and its row table; shared with the owner when it hands over a shared document.
    TextBuffer buffer_;
    // Owned here, read by the renderer and the input controller (declared before them).
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    // Lays out and draws the rows.
    DiffTextRenderer renderer_;
    double minimumDocumentHeight_ = 0;
    bool widthUpdatePending_ = false;
    bool isHoldingTopRow_ = false;
    std::unique_ptr<LayoutAhead> layoutAhead_;
    // Lines an edit left to lay out again are laid out in slices, after the key's repaint.
    QTimer moreLinesTimer_;
    // Where the text's gap walks to (see `prepareEditAt`), a step a turn.
    std::optional<std::int64_t> gapTarget_;
    QTimer gapTimer_;
    void walkGap();
    void stopGapWalk();
    // A megabyte of text moved a step (a fraction of a millisecond: the window answers between
    // steps); the walk starts once the view was left alone this long.
    static constexpr std::int64_t gapStepUnits = 1 << 19;
    static constexpr int gapWalkDelay = 100;
    static constexpr int linesPerSlice = 40;
    static inline bool laidOutLinesHeld_ = false;

    // The caret and selection, and what keys, the mouse, drags and input methods do to them.
    DiffTextInputController input_;

    QUndoStack* undoStack_ = nullptr;
    EditClock clock_;
    // Bumped by every caret move that is not the result of typing: typing after it starts a new step.
    std::uint64_t typingBreaks_ = 0;

    // Where the caret and the selection were drawn when the selection last changed (document
    // coordinates): a change of the selection redraws only what it was and what it is now.
    struct SelectionFootprint {
        std::int64_t position = 0;
        QRectF caret;
        std::int64_t selectionStart = 0;
        std::int64_t selectionEnd = 0;
        QRectF selectionBand;
    };
    std::optional<SelectionFootprint> shownSelection_;
    SelectionFootprint selectionFootprint(std::int64_t position, std::int64_t start, std::int64_t end) const;
    void redrawSelectionChange();
};

} // namespace tavlon
