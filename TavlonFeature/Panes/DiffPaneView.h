#pragma once

#include "Git/BlameResult.h"
#include "Panes/DiffTextView.h"
#include "Panes/PaneEditing.h"
#include "Panes/WrappedRowMeasure.h"
#include "RowModel/DiffPane.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowGeometry.h"
#include "Syntax/SyntaxLanguage.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QTimer;
class QUndoStack;

namespace tavlon {


class LineNumberRulerView;

// What a pane asks of the syntax highlighter that colours its visible rows.
class PaneHighlighting {
public:
    virtual ~PaneHighlighting() = default;
    virtual void setLineHeight(double lineHeight) = 0;
    virtual void setRowGeometry(const RowGeometry& geometry) = 0;
    // New text; no language colours nothing.
    virtual void update(const QString& text, const std::optional<SyntaxLanguage>& language) = 0;
    // Colours the rows in view.
    virtual void applyVisibleRows() = 0;
    // The text was edited: read it again and colour the rows in view.
    virtual void textDidChange() = 0;
};

// Where the insertion point was, so it can be put back after a reload of edited text: its line
// counted in the pane's text as edited (the lines a save writes: filler rows left out, a folded
// run counted with the lines it hides, a typed line counted as the line it is), the offset from
// the row's start, and whether the text view had the focus. A document rebuilt from that text
// numbers its rows' lines the same way. A selection keeps its other end, counted alike.
struct PaneCaret {
    std::int64_t line = 0;
    std::int64_t column = 0;
    bool wasFocused = false;
    // The selection's anchor as line and column; none without a selection.
    std::optional<std::pair<std::int64_t, std::int64_t>> anchor;

    friend bool operator==(const PaneCaret&, const PaneCaret&) = default;
};

// One side of the side-by-side text editor: a text view with its gutter beside it, showing one
// pane document at a time. It sets the font and line height, loads documents (text, rows, folds,
// geometry, gutter state, language), keeps every row a whole number of lines (padding wrapped
// rows so two sides align), refreshes the visible text and shows blame in the gutter.
class DiffPaneView : public QWidget {
    Q_OBJECT
public:
    DiffPaneView(DiffPane pane, double fontSize, std::optional<QString> fontFamily, QWidget* parent = nullptr);
    ~DiffPaneView() override;

    // The line height of a font size: the larger of the font's own line height and 1.3 × the
    // size, rounded up to a whole point.
    static double lineHeight(double defaultLineHeight, double fontSize);
    static double lineHeight(const QFont& font, double fontSize);
    // The gutter's font size for an editor font size: 2 smaller, at least 9.
    static double gutterFontSize(double fontSize);

    DiffTextView* textView() const { return textView_; }
    LineNumberRulerView* ruler() const { return ruler_; }
    DiffPane pane() const { return pane_; }

    // --- font ---------------------------------------------------------------------------------------

    double fontSize() const { return fontSize_; }
    const std::optional<QString>& fontFamily() const { return fontFamily_; }
    double lineHeight() const { return lineHeight_; }
    // Applies the font, tab stops and line height to the text view and the gutter's font.
    void applyFont();
    // Changes the font when size or family differ and lays the text out again (relayOut).
    void setEditorFont(double size, std::optional<QString> family);
    // Lays the text shown out again in the current font and tab width: the typing in it stays, with
    // its caret, undo history and scroll position.
    void relayOut();
    // Columns per tab stop; the caller applies it with `applyFont` and a reload.
    void setTabWidth(int columns) { tabWidth_ = columns; }
    int tabWidth() const { return tabWidth_; }

    // --- documents --------------------------------------------------------------------------------

    // Shows a document. `preservingScroll`: the document was rebuilt from this pane's own edited
    // text, so caret, focus, dirty flag, undo history and scroll position stay. Otherwise the
    // history starts anew and the document is the pane's save point; when it holds the lines the
    // pane shows now (a compare after a save, or after the other file changed), caret, selection,
    // focus and scroll position stay too.
    void load(std::shared_ptr<const PaneDocument> document, bool wrap, bool preservingScroll);
    void load(const PaneDocument& document, bool wrap, bool preservingScroll);
    // Whether a document holds the lines the pane shows now, told ahead of `load`: reads only this
    // pane's text and the document, so that panes loaded together compare on threads side by side
    // (a whole side's text is millions of rows).
    struct ShownLinesMatch {
        bool holds = false;
        std::vector<SameTextRow> longRows;
    };
    ShownLinesMatch compareShownLines(const PaneDocument& document) const;
    // The same for a document its caller knows holds the lines of the one the pane loaded (two
    // documents of a whole file, each row a line of it in order or a filler): while the pane shows
    // that document as loaded, the texts are not compared (`matchSameLines`); otherwise (typed into)
    // as `compareShownLines`.
    ShownLinesMatch matchLoadedLines(const PaneDocument& document) const;
    // Whether the pane shows `document` as it loaded it (loaded, and not typed into since).
    bool showsAsLoaded(const std::shared_ptr<const PaneDocument>& document) const;
    // `compareShownLines` of a pane showing `shown` as loaded, on any thread: the two documents only
    // are read.
    static ShownLinesMatch compareLines(const PaneDocument& shown, const PaneDocument& document);
    // The same for two documents of a whole file as above: only the very long rows are paired
    // (either folded: `compareLines`).
    static ShownLinesMatch matchSameLines(const PaneDocument& shown, const PaneDocument& document);
    void load(std::shared_ptr<const PaneDocument> document, bool wrap, bool preservingScroll, ShownLinesMatch match);
    const std::shared_ptr<const PaneDocument>& loadedDocument() const { return loadedDocument_; }
    bool wrapEnabled() const { return wrapEnabled_; }
    const std::optional<SyntaxLanguage>& syntaxLanguage() const { return syntaxLanguage_; }
    void setSyntaxEnabled(bool enabled);
    bool syntaxEnabled() const { return syntaxEnabled_; }
    // The pane owns its highlighter; none colours nothing.
    void setHighlighter(std::unique_ptr<PaneHighlighting> highlighter);
    PaneHighlighting* highlighter() const { return highlighter_.get(); }

    // --- geometry ---------------------------------------------------------------------------------

    // The width the text gets when wrapping; 600 before the pane is laid out.
    double textWidth() const;
    const RowGeometry& rowGeometry() const { return rowGeometry_; }
    // Gives the geometry to the text view, the gutter and the highlighter together.
    void setRowGeometry(RowGeometry geometry);
    const std::vector<std::int64_t>& fragmentCounts() const;
    // Shown, or given a size by its owner (not Qt's default size of a new widget).
    bool hasLaidOutSize() const { return isVisible() || testAttribute(Qt::WA_Resized); }
    // The number of wrapped lines of each row at the current text width; one each while the
    // pane has no laid-out size. Measured while the caller waits.
    std::vector<std::int64_t> measureFragmentCounts(const PaneDocument& document) const;
    // Measures the wrapped rows of the document shown at the current text width into
    // `fragmentCounts()`: a document of a few screens at once; a longer one has the rows from
    // `topRow` to a screen past the view measured at once and the rest guessed from their length
    // while the pool measures them. When that measure is in and still current (same document,
    // unedited, same width, font and tab width), `onWrappedRowsMeasured` is called, or without it
    // the pane applies the counts keeping its top row in place. Nothing is measured again while
    // counts for the same document and width are complete or on their way.
    void measureWrappedRows(const std::shared_ptr<const PaneDocument>& document, std::int64_t topRow);
    bool isMeasuringInBackground() const;
    std::function<void()> onWrappedRowsMeasured;
    // The row at the top of the view and how far the view's top is into it; scrolling back to it.
    using TopRow = WrappedRowMeasure::TopRow;
    TopRow topRow() const;
    void keepTopRow(const TopRow& top);
    void applyFragmentCounts(const std::vector<std::int64_t>& counts);
    // Pads every row whose own count is below its target by the missing lines; forgets padding
    // no longer needed. The caller applies the target counts as geometry.
    void padRows(const std::vector<std::int64_t>& own, const std::vector<std::int64_t>& target);
    void clearRowPadding();
    const std::set<std::int64_t>& paddedRows() const { return paddedRows_; }
    // Lays out the visible text, colours it and redraws text and gutter.
    void refreshVisibleText();
    bool needsFirstColumnRest() const { return needsFirstColumnRest_; }

    // --- caret --------------------------------------------------------------------------------------

    std::optional<PaneCaret> captureCaret() const;
    void restoreCaret(const PaneCaret& caret);

    // --- editing ------------------------------------------------------------------------------------

    // Editable panes take typing around their filler rows; edits that would touch a folded run are
    // refused and reported through `onFoldEdited`. Switching off keeps the text as edited but
    // forgets the dirty flag and the undo history.
    void setEditable(bool editable);
    bool isEditable() const { return isEditable_; }
    // The text holds user edits that were neither saved nor reverted.
    bool isDirty() const { return isDirty_; }
    // The pane's own undo history.
    QUndoStack* undoStack() const;
    // The current text as the file's lines: filler rows left out, folded runs' lines put back.
    QStringList editedLines() const;
    // Puts the saved text back as one undoable change, answering whether it did: a text that still
    // shows a folded run is not reverted (the fold is reported instead), nor one whose last
    // document was rebuilt from its edits (the saved text is not what the panes are aligned to).
    bool revertEdits();

    // The save point: the text of the side's file as last read or saved. A load that does not keep
    // the edits marks it itself; after a load that keeps them, the owner marks it for a pane whose
    // side holds no edits (the document loaded is that side's file then).
    void markSavePoint();
    // A save wrote `saved` (a document this pane showed when the save started): its text is the save
    // point from now on, also when the pane was edited meanwhile; the history marks it where the
    // pane shows that text now, and otherwise the text alone says when an undo or redo comes back.
    void moveSavePoint(std::shared_ptr<const PaneDocument> saved);
    // The pane shows the save point's text: its edits were undone back to it, or typed away.
    bool isAtSavePoint() const;
    // The pane shows the other side's text now (the sides were swapped): the undo steps were made on
    // the text it showed before, and its save point was the other side's file. Both go; a pane
    // whose side holds edits has no save point until a save (or a load of its file) marks one.
    void startHistoryAfresh();

    // Called after every user edit (undo and redo included).
    std::function<void()> onEdited;
    // Called with a fold's id when an edit was refused because it touched that folded run.
    std::function<void(std::int64_t)> onFoldEdited;
    // The lines a folded run hides, for reading the text back.
    PaneEditing::FoldTextProvider foldTextProvider;

    // How long after the last edit the pane resizes and re-colours its text.
    static constexpr int resizeDelayMilliseconds = 200;
    static constexpr int rehighlightDelayMilliseconds = 120;
    bool isResizePending() const;
    bool isRehighlightPending() const;
    // Sizes the text view for the edited text: its lines and its longest line.
    void resizeToContent();

    // --- blame --------------------------------------------------------------------------------------

    // Shows the column while `showing` and either loading or with a blame of at least one line.
    void setBlame(bool showing, std::optional<BlameResult> blame, bool loading);
    // Narrows or widens the blame column to the pane's width.
    void fitBlameColumn();

Q_SIGNALS:
    // A whole text was shown again in place of the edited one (a revert, a realignment or their
    // undo), without a load: rows placed by the edits no longer hold.
    void wholeTextShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class PaneTextSwapCommand;
    bool changeCheck(DiffTextView::EditRequest& request);
    void textDidChange();
    // Shows a whole text again (a revert, a realignment or their undo), keeping the undo history.
    void showWholeText(std::shared_ptr<const PaneDocument> document, bool dirty, bool reportsEdit);
    void setDecorationsStale(bool stale);
    void applyFixedGeometry(const PaneDocument& document);
    void restFirstColumnIfNeeded();
    // Calls `onEdited` for an edit made just now.
    void reportEdit();
    // A location's line and column in the text as edited; none on a filler row.
    std::optional<std::pair<std::int64_t, std::int64_t>> lineAndColumn(std::int64_t location) const;
    // The location of a line and column (clamped to the line, or the next line shown).
    std::int64_t locationOf(std::int64_t line, std::int64_t column) const;
    // Whether a document holds the lines the pane shows now, folds included. When it does, `longRows`
    // (when given) holds the very long rows compared: each row shown beside the document's row.
    bool holdsShownLines(const PaneDocument& document, std::vector<SameTextRow>* longRows = nullptr) const;
    void contentScrolled();
    void textViewGeometryChanged();
    double insetWidth() const;
    double insetHeight() const;
    void wrappedRowsArrived();

    DiffPane pane_;
    DiffTextView* textView_ = nullptr;
    LineNumberRulerView* ruler_ = nullptr;
    double fontSize_;
    std::optional<QString> fontFamily_;
    double lineHeight_ = 15;
    bool wrapEnabled_ = false;
    std::shared_ptr<const PaneDocument> loadedDocument_;
    std::shared_ptr<const PaneDocument> savePoint_;
    std::unique_ptr<WrappedRowMeasure> wrapMeasure_;
    // Moves on with every text shown or edited, so a measure never matches a later text.
    std::uint64_t textGeneration_ = 0;
    std::set<std::int64_t> paddedRows_;
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    std::unique_ptr<PaneHighlighting> highlighter_;
    std::optional<SyntaxLanguage> syntaxLanguage_;
    bool syntaxEnabled_ = true;
    bool needsFirstColumnRest_ = false;
    int tabWidth_ = 4;
    double lastFoldDrawX_ = 0;
    bool isEditable_ = false;
    bool isDirty_ = false;
    bool isApplyingRevert_ = false;
    // `onEdited` runs for an edit whose undo step is not counted yet.
    bool isReportingEdit_ = false;
    // The last edit reported left the text at the save point (by its text alone).
    bool reportedSavePoint_ = false;
    // The history changes by a load or a new save point, not by a step of the user's.
    bool isChangingHistory_ = false;
    QTimer* resizeWork_ = nullptr;
    QTimer* rehighlightWork_ = nullptr;
};

} // namespace tavlon
