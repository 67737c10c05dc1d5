#pragma once

#include "LineEnding.h"
#include "Panes/PaneTextEdit.h"
#include "Panes/RowLayout.h"
#include "Panes/SearchHighlight.h"
#include "Panes/TextBuffer.h"
#include "RowModel/DiffPane.h"
#include "RowModel/InlineSpanSource.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowGeometry.h"
#include "Settings/SettingChoices.h"
#include "Support/Appearance.h"

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>

#include <cstdint>
#include <functional>
#include <list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class QPainter;

namespace tavlon {

class LayoutAhead;

// Paints one folded run's bar into a row rectangle: a dashed rule across it and a pill in the
// middle with the label (and a chevron when hovered). `scale` is the device pixel ratio.
void drawFoldBar(QPainter& painter, const QString& label, bool hovered, const QRectF& rect, qreal scale);

// A row of the text shown and the row of a new document that holds the same characters: the owner
// of both compared them (a comparison made again, of the lines a pane shows).
struct SameTextRow {
    std::int64_t shown = 0;
    std::int64_t loaded = 0;
};

// Lays out and draws the rows of a row text view, apart from the widget: a bounded cache of row
// layouts (one `RowLayout` per row, least recently used dropped first, kept under their new row
// numbers across edits; a long row's layout takes an edit inside it in place), the measuring the layout-ahead slices ask for (wrapped rows' heights), the
// width of the text (rows laid out so far and a monospace estimate of every row, read a chunk at a
// time on idle turns), and the decoration pass: row backgrounds by kind, the current block,
// insertion markers, folded runs, inline change spans and carets, search hits, invisible characters,
// the text with its colour ranges (asked of the format provider at draw time for the rows in view
// only) and the selection, the block outline and jump flash, and the insertion point.
//
// It reads the text through the buffer and places rows by the geometry its owner keeps (both
// outlive it); what a paint needs of the widget (the visible part, the selection, colours, pixel
// scale) comes in a `Frame`. Main thread.
class DiffTextRenderer {
public:
    struct InsertionMarker {
        std::int64_t row = 0;
        RowKind kind = RowKind::added;
        friend bool operator==(const InsertionMarker&, const InsertionMarker&) = default;
    };
    // Colour ranges (syntax colours) of the characters of one row from `from` up to `to`, offsets
    // relative to the row's start; ranges reaching outside them are fine. Only foreground colours
    // count, and they are laid out with the text: a change of them lays the row's pieces out again.
    using FormatProvider
        = std::function<QList<QTextLayout::FormatRange>(std::int64_t row, std::int64_t from, std::int64_t to)>;
    // Paints an owner's bands behind the text of the rows in view, in document coordinates.
    using BehindTextPainter = std::function<void(QPainter& painter, const QRectF& rect, std::int64_t firstRow,
        std::int64_t lastRow)>;
    // Where a row is drawn: its top (text inset included) and height, in document coordinates.
    struct RowBand {
        double top = 0;
        double height = 0;
    };
    // The input method's uncommitted text, shown underlined at the caret of its row.
    struct Composition {
        QString text;
        // Where the composition's own caret stands inside it.
        int cursor = 0;
        std::int64_t row = -1;
        // The text caret the composition stands at.
        std::int64_t caret = 0;
        bool isActive() const { return row >= 0 && !text.isEmpty(); }
    };
    // What one paint needs of the view.
    struct Frame {
        // The part of the document in view.
        QRectF visible;
        Appearance appearance = Appearance::light;
        qreal scale = 1;
        QColor selectionBackground;
        QColor selectionText;
        std::int64_t selectionStart = 0;
        std::int64_t selectionEnd = 0;
        // Where the insertion point is drawn (the caret, or where dragged text would land).
        std::optional<std::int64_t> insertionPoint;
        // When given, asked whether to hold the text back and draw decorations only.
        LayoutAhead* layoutAhead = nullptr;
    };

    // How many row layouts are kept at most.
    static constexpr std::size_t layoutCacheLimit = 1024;

    DiffTextRenderer(const TextBuffer& buffer, const RowGeometry& geometry);
    ~DiffTextRenderer();
    DiffTextRenderer(const DiffTextRenderer&) = delete;
    DiffTextRenderer& operator=(const DiffTextRenderer&) = delete;

    // --- what the owner supplies ----------------------------------------------------------------

    // The width of the area the text is drawn in (wrapped rows break at it, less the insets).
    std::function<double()> viewportWidth;
    // The width of the text grew (`whileLayingOut`: during a paint, so the owner should defer what
    // it does about it to the next turn of the event loop).
    std::function<void(bool whileLayingOut)> onContentWidthChanged;

    // --- layout settings (each change drops the cached layouts; the bool ones answer whether the
    // setting changed) ---------------------------------------------------------------------------------

    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    void setTabWidth(int digits);
    int tabWidth() const { return tabWidth_; }
    bool setWrapsLines(bool wraps);
    bool wrapsLines() const { return wraps_; }
    bool setLineHeight(double height);
    double lineHeight() const { return lineHeight_; }
    QPointF textInset() const { return textInset_; }

    // --- decorations ---------------------------------------------------------------------------------

    void setFolds(const std::vector<FoldRow>& folds);
    void setFoldBands(FoldBands folds) { folds_ = std::move(folds); }
    // The buffer's own folds, after edits moved them.
    void refreshFolds() { setFolds(buffer_.folds()); }
    const FoldBands& folds() const { return folds_; }
    // Answers whether it changed.
    bool setHiddenRows(std::vector<RowRange> rows);
    const std::vector<RowRange>& hiddenRows() const { return hiddenRows_; }
    // The row itself, or the first row after the hidden range holding it.
    std::int64_t shownRow(std::int64_t row) const;
    void setHoveredFoldID(std::optional<std::int64_t> id) { hoveredFoldID_ = id; }
    std::optional<std::int64_t> hoveredFoldID() const { return hoveredFoldID_; }

    void setPane(DiffPane pane) { pane_ = pane; }
    DiffPane pane() const { return pane_; }
    void setDimUnchangedLines(bool dim) { dimUnchangedLines_ = dim; }
    bool dimUnchangedLines() const { return dimUnchangedLines_; }
    void setInvisiblesMode(InvisiblesMode mode) { invisiblesMode_ = mode; }
    void setHighlighter(InlineSpanSource* source) { highlighter_ = source; }
    void setInsertionMarkers(std::vector<InsertionMarker> markers) { insertionMarkers_ = std::move(markers); }
    void setSearchHighlights(std::vector<SearchHighlight> highlights, std::optional<std::int64_t> current);
    const std::vector<SearchHighlight>& searchHighlights() const { return searchHighlights_; }
    std::optional<std::int64_t> currentSearchHit() const { return currentSearchHit_; }
    void setCurrentBlockRows(std::optional<RowRange> rows) { currentBlockRows_ = rows; }
    void setEmphasisConnectsAcross(bool connects) { emphasisConnectsAcross_ = connects; }
    void setFlashStrength(double strength);
    double flashStrength() const { return flashStrength_; }
    void setDecorationsAreStale(bool stale) { decorationsAreStale_ = stale; }
    bool decorationsAreStale() const { return decorationsAreStale_; }
    void setFormatProvider(FormatProvider provider) { formatProvider_ = std::move(provider); }
    void setBehindTextPainter(BehindTextPainter painter) { behindTextPainter_ = std::move(painter); }
    void setRowPadding(std::unordered_map<std::int64_t, double> padding) { rowPadding_ = std::move(padding); }
    // Shows or ends (an inactive one) the input method's composition; the rows it left or entered
    // are laid out again.
    void setComposition(Composition composition);
    const Composition& composition() const { return composition_; }

    // The mark drawn over an invisible character of a row (see `DiffTextView::invisibleMark`).
    enum class InvisibleMark { none, tab, space, box };
    static InvisibleMark invisibleMark(InvisiblesMode mode, RowKind kind, QChar character, bool insideSpan);
    static QString lineEndingMark(InvisiblesMode mode, RowKind kind, LineEnding ending, bool decorationsAreStale);
    // The columns a row takes in a monospace face (see `DiffTextView::monospaceColumns`).
    static std::int64_t monospaceColumns(QStringView row, int tabWidth);

    // --- layouts ---------------------------------------------------------------------------------------

    // The row's layout, from the cache or laid out now (and kept).
    RowLayout& layoutFor(std::int64_t row) const;
    std::size_t cachedLayoutCount() const { return layoutCache_.size(); }
    bool hasCachedLayout(std::int64_t row) const { return layoutCache_.contains(row); }
    void clearLayouts();
    // Before the text is replaced: the long wrapped rows laid out keep their lines by their text, so
    // that the same row in the new text (a comparison made again, most often of the same text) takes
    // them instead of being wrapped through again on this thread. The rows of `sameRows` hold the
    // same text as those rows of `loaded`, the new document: those rows' hashes and kept lines go
    // over to it, so it is not read through for them again.
    void keepLongRowLines(const std::shared_ptr<const PaneDocument>& loaded = nullptr,
        std::span<const SameTextRow> sameRows = {}) const;
    // The text changed: layouts of the edited rows go and later rows keep theirs under their new
    // numbers; padding, folds, the width estimate and the laid-out rows move with the rows. A long
    // wrapped row lays out again now only its lines down to `visibleBottom` (document y) and a few
    // past it when an edit moved every later line break; `layOutMoreLines` does the rest.
    void textDidChange(const TextEdit& edit, double visibleBottom = std::numeric_limits<double>::infinity());
    // A new text: no layouts, composition or search highlights, no laid-out rows, no measured
    // width; the estimate starts over.
    void documentDidChange();
    // The viewport was resized: when its width changed, wrapped rows are laid out again (answers
    // whether they are); a change of height alone keeps every layout.
    bool viewportWidthDidChange();

    // How tall a row is when laid out: its lines (one unless wrapped) and its padding.
    double laidOutHeight(std::int64_t row, bool keepsLayout) const;
    // The lines a row is laid out in (one unless wrapped), its padding not counted.
    int laidOutLineCount(std::int64_t row, bool keepsLayout) const;
    // After an edit inside one row (no line feed added or removed) whose layout was kept: the lines
    // of the row that look different now, first and last (lines from the row's top; the last is
    // last of its old and new lines when the row gained or lost lines). None when that is not known (the
    // row was not laid out, or its lines' look depends on the whole row): then all of it may have.
    using LineRange = RowLayout::LineRange;
    std::optional<LineRange> linesChangedByLastEdit() const;
    // Whether a row's lines that an edit left (below the view) are still to be laid out again.
    bool hasLinesToLayOut() const;
    // Lays out about `lines` more of them: the row and its lines that look different now.
    struct MoreLines {
        std::int64_t row = 0;
        LineRange lines;
    };
    std::optional<MoreLines> layOutMoreLines(int lines);
    RowBand band(std::int64_t row) const;
    // The height of the rows and the insets.
    double rowsHeight() const;
    // The scrollable width of the text (the viewport's when wrapped).
    double contentWidth() const;

    // --- layout ahead ------------------------------------------------------------------------------

    std::int64_t firstUnlaidCharacter() const;
    // Lays out the rows of the characters from `from` up to `to` (rows near `visible` into the
    // cache, rows farther away only measured) and answers the rows whose height differs from the
    // geometry, with their laid-out height, ascending.
    std::vector<std::pair<std::int64_t, double>> layOutCharacters(
        std::int64_t from, std::int64_t to, const QRectF& visible);
    std::optional<double> laidOutBottomOfCharacter(std::int64_t index) const;
    // Starts laying out wrapped rows from the first one again.
    void restartLayoutAhead() { laidOutRows_ = 0; }
    // Every row's height is known (its owner measured them all): nothing is left to lay out ahead.
    void finishLayoutAhead() { laidOutRows_ = buffer_.startedRowCount(); }

    // --- lookups -------------------------------------------------------------------------------------

    std::optional<std::int64_t> foldID(double y) const;
    std::int64_t characterIndex(QPointF documentPoint) const;
    // Only the rectangles of lines `clip` (document coordinates) touches, for a very long row, when
    // it is given.
    std::vector<QRectF> characterRects(
        std::int64_t row, std::int64_t from, std::int64_t to, const QRectF* clip = nullptr) const;
    // The lines of a changed row its inline spans and carets stand on, in runs, in order; none
    // while decorations are stale or without a span source.
    std::vector<LineRange> inlineChangeLines(std::int64_t row) const;
    // The caret's rectangle at a character (after the composition's caret when it stands there).
    QRectF caretRect(std::int64_t index) const;

    // --- drawing -------------------------------------------------------------------------------------

    void draw(QPainter& painter, const QRectF& rect, const Frame& frame);
    // Rows laid out by the last draw.
    std::int64_t rowsLaidOutByLastDraw() const { return rowsLaidOutByLastDraw_; }

private:
    struct CachedLayout {
        std::unique_ptr<RowLayout> layout;
        std::list<std::int64_t>::iterator age;
    };

    RowLayout::Settings layoutSettings(std::int64_t row, bool keepsGlyphs) const;
    // Reads a row's characters through the buffer, a part at a time.
    LongRowWrap::Reader rowReader(std::int64_t row) const;
    std::unique_ptr<RowLayout> buildLayout(std::int64_t row, bool keepsGlyphs) const;
    void forgetLayout(std::int64_t row);
    // The last edit inside one row, and where that row's lines started before it.
    struct RowEdit {
        std::int64_t row = -1;
        std::int64_t position = 0;
        std::int64_t removed = 0;
        std::int64_t added = 0;
        std::int64_t oldLength = 0;
        std::vector<std::int64_t> oldLineStarts;
        // What a long row laid out again in place found.
        std::optional<LineRange> linesInPlace;
    };
    std::optional<RowEdit> lastRowEdit_;
    // Lays out again, in place, the long row an edit inside it changed; false when it has to be
    // laid out anew.
    bool relayOutInPlace(const TextEdit& edit, double visibleBottom);
    void noteMeasuredWidth(const RowLayout& layout) const;
    void estimateColumns(std::int64_t first, std::int64_t last);
    void restartColumnEstimate();
    void estimateNextChunk();

    void drawDecorationsBehind(
        QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow);
    void drawText(
        QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow);
    void drawInlineSpans(
        QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow);
    void drawCarets(
        QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow);
    void drawSearchHits(
        QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow);
    void drawInvisibles(
        QPainter& painter, const QRectF& rect, const Frame& frame, std::int64_t firstRow, std::int64_t lastRow);
    void drawBlockEmphasis(QPainter& painter, const QRectF& rect, const Frame& frame);
    void drawInsertionPoint(QPainter& painter, const QRectF& rect, const Frame& frame);

    const TextBuffer& buffer_;
    const RowGeometry& geometry_;

    QFont font_;
    int tabWidth_ = 4;
    bool wraps_ = false;
    double lineHeight_ = 15;
    QPointF textInset_ { 4, 0 };

    FoldBands folds_;
    std::optional<std::int64_t> hoveredFoldID_;
    std::vector<RowRange> hiddenRows_;
    DiffPane pane_ = DiffPane::left;
    bool dimUnchangedLines_ = false;
    InvisiblesMode invisiblesMode_ = InvisiblesMode::automatic;
    InlineSpanSource* highlighter_ = nullptr;
    std::vector<InsertionMarker> insertionMarkers_;
    std::vector<SearchHighlight> searchHighlights_;
    std::optional<std::int64_t> currentSearchHit_;
    std::optional<RowRange> currentBlockRows_;
    bool emphasisConnectsAcross_ = false;
    BehindTextPainter behindTextPainter_;
    double flashStrength_ = 0;
    bool decorationsAreStale_ = false;
    bool isDrawingWithoutText_ = false;
    std::unordered_map<std::int64_t, double> rowPadding_;
    FormatProvider formatProvider_;
    Composition composition_;

    // Row layouts, least recently used first in `layoutAges_`.
    mutable std::unordered_map<std::int64_t, CachedLayout> layoutCache_;
    mutable std::list<std::int64_t> layoutAges_;
    // Rows below this one have been laid out in order once (wrapped text only).
    std::int64_t laidOutRows_ = 0;
    // The widest row laid out so far (pixels) and the widest row's monospace columns.
    mutable double measuredWidth_ = 0;
    std::int64_t estimatedColumns_ = 0;
    // Rows from this one on have not been estimated yet; the rest is estimated on idle turns, this
    // many rows between looks at the clock.
    static constexpr std::int64_t columnEstimateChunk = 4096;
    std::int64_t estimateNext_ = 0;
    QTimer estimateWork_;
    std::int64_t rowsLaidOutByLastDraw_ = 0;
    // The viewport width wrapped rows were last laid out for.
    double wrapWidth_ = -1;
};

} // namespace tavlon
