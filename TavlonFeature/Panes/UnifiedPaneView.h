#pragma once

#include "Panes/ChangeMapView.h"
#include "Git/BlameResult.h"
#include "Panes/DiffTextView.h"
#include "Panes/WrappedRowMeasure.h"
#include "RowModel/InlineSpanSource.h"
#include "RowModel/RowGeometry.h"
#include "RowModel/RowKind.h"
#include "RowModel/UnifiedDocument.h"
#include "Panes/SearchBox.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QTimer;

namespace tavlon {

class UnifiedPaneSyntaxHighlighter;
class UnifiedRulerView;

// The overview strip at the unified pane's right edge: one mark per change block, ticks for rows
// with search hits and a box for what the text view shows; a click or drag asks the owner to
// scroll to the pointed fraction of the document.
class UnifiedChangeMap : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 10;
    struct Mark {
        RowRange rows;
        RowKind kind = RowKind::changed;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    explicit UnifiedChangeMap(QWidget* parent = nullptr);

    std::vector<Mark> marks;
    RowGeometry geometry = RowGeometry::fixed(15, 0);
    std::optional<std::int64_t> currentBlock;
    std::vector<std::int64_t> searchRows;
    std::optional<std::int64_t> currentSearchRow;
    QPointer<DiffTextView> scrollView;
    std::function<void(double)> onScrollTo;
    // The inline changes inside tall rows (see `ChangeMapView::Spot`), asked for when the map is
    // next drawn after `invalidateSpots`.
    std::function<std::vector<ChangeMapView::Spot>()> spotSource;
    void invalidateSpots();

    // The fraction a pointer y asks for: y / height limited to 0...1.
    static double fraction(double y, double viewHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::vector<ChangeMapView::Spot> spots_;
    bool spotsAreStale_ = true;
};

// The comparison as one column: every row of a unified document in one text view, removed lines
// before added lines, with a gutter carrying both sides' numbers, a change map at the right edge
// and the decorations of a side pane (tints, inline spans, folds, search hits, the current block
// and its flash). The owner wires the callbacks to the comparison's model and pushes documents,
// the current block, reveals, blame and search; the pane never changes the model itself.
class UnifiedPaneView : public QWidget {
    Q_OBJECT
public:
    struct PendingReveal {
        std::int64_t index = 0;
        bool flash = false;
        friend bool operator==(const PendingReveal&, const PendingReveal&) = default;
    };

    // The flash: strength 1 at the start, less `flashStep` every `flashIntervalMilliseconds`.
    static constexpr double flashStep = 0.06;
    static constexpr int flashIntervalMilliseconds = 33;
    static constexpr auto accessibleName = "tavlon.diff.unifiedPane";

    UnifiedPaneView(double fontSize, std::optional<QString> fontFamily, QWidget* parent = nullptr);
    ~UnifiedPaneView() override;

    DiffTextView* textView() const { return textView_; }
    UnifiedRulerView* ruler() const { return ruler_; }
    UnifiedChangeMap* changeMap() const { return changeMap_; }

    // --- callbacks ----------------------------------------------------------------------------------

    std::function<void(std::int64_t)> onSelectBlock; // block index
    std::function<void(std::int64_t)> onExpandFold; // fold id
    std::function<void(std::int64_t, bool, bool)> onToggleFold; // fold id, open now, all folds
    std::function<void()> onExpandAllFolds;
    std::function<void(const GitCommit&)> onOpenBlameCommit;
    // Route the gutter's fold toggles and open-commit requests to the callbacks above.
    void connectFoldToggles();
    void connectBlameOpen();

    // --- font -------------------------------------------------------------------------------------------

    double fontSize() const { return fontSize_; }
    const std::optional<QString>& fontFamily() const { return fontFamily_; }
    double lineHeight() const { return lineHeight_; }
    // Stores size and family and the line height that goes with them (text view and gutter too);
    // the caller applies them with `applyFont` and reloads.
    void setFont(double size, std::optional<QString> family);
    int tabWidth() const { return tabWidth_; }
    void setTabWidth(int columns) { tabWidth_ = columns; }
    // Applies font, tab stops and line height to the text view and the gutter's font.
    void applyFont();
    // The default tab interval: the editor font's digit width times the tab width (at least 1).
    double tabInterval() const;

    // --- documents ------------------------------------------------------------------------------------

    // Shows a document with its span source, which the pane holds until the next load (the model
    // replaces its own when it rebuilds, and the pane may paint before it is loaded again). Loading
    // keeps the vertical scroll position and returns to the first column.
    void load(
        std::shared_ptr<const UnifiedDocument> document, std::shared_ptr<InlineSpanSource> highlighter, bool wrap);
    const std::shared_ptr<const UnifiedDocument>& loadedDocument() const { return loadedDocument_; }
    // A new value at every load (the text view shares the document, so its pointer may stay).
    std::uint64_t textGeneration() const { return textGeneration_; }
    const std::shared_ptr<InlineSpanSource>& spanSource() const { return spanSource_; }
    const std::vector<UnifiedBlock>& blocks() const { return blocks_; }
    bool wrapEnabled() const { return wrapEnabled_; }
    bool syntaxEnabled() const { return syntaxEnabled_; }
    void setSyntaxEnabled(bool enabled) { syntaxEnabled_ = enabled; }
    // The language the text is coloured in: the document's while syntax is on.
    const std::optional<SyntaxLanguage>& syntaxLanguage() const { return syntaxLanguage_; }
    // Refills the syntax highlighter from the document (empties it while syntax is off).
    void applySyntax(const std::shared_ptr<const UnifiedDocument>& document);
    UnifiedPaneSyntaxHighlighter* syntaxHighlighter() const { return syntaxHighlighter_.get(); }

    // --- geometry ---------------------------------------------------------------------------------

    const RowGeometry& rowGeometry() const { return rowGeometry_; }
    // The text width when wrapping: 600 before the pane has a width.
    double wrapWidth() const;
    // A long wrapped document's rows are being measured in the background.
    bool isMeasuringInBackground() const { return wrapMeasure_->isMeasuringInBackground(); }
    // The document height the text view was given last.
    double documentHeight() const { return documentHeight_; }

    // --- current block, reveals, flash ----------------------------------------------------------

    void setCurrentBlock(std::optional<std::int64_t> index);
    // Scrolls the block's first row one third of the viewport below the top, makes it current and
    // optionally flashes it; an index outside the blocks only drops the pending reveal.
    void reveal(std::int64_t block, bool flash);
    const std::optional<PendingReveal>& pendingReveal() const { return pendingReveal_; }
    void setPendingReveal(std::optional<PendingReveal> reveal) { pendingReveal_ = reveal; }
    // Performs the pending reveal on the next turn of the event loop once the pane has a size.
    void schedulePendingReveal();
    bool isPendingRevealScheduled() const { return pendingRevealScheduled_; }
    // The scroll position a reveal of a row's top asks for.
    static double revealY(double rowTop, double clipHeight);
    void startFlash();
    // One step of the flash (the timer calls it).
    void tickFlash();
    double flashStrength() const { return flashStrength_; }
    bool isFlashing() const;

    // --- change map and clicks -------------------------------------------------------------------------

    // The scroll position for a fraction of a document `documentHeight` high in a viewport
    // `clipHeight` high: the fraction's point in the middle, kept inside the document.
    static double fractionScrollY(double fraction, double documentHeight, double clipHeight);
    void scrollToFraction(double fraction);
    // Scrolls the text so that y is at the top (within the document).
    void scrollToY(double y);

    // --- blame and search ---------------------------------------------------------------------------

    // Shows the column while enabled and either loading or with a blame of at least one line.
    void setBlame(bool enabled, std::optional<BlameResult> before, std::optional<BlameResult> after, bool loading);
    void setSearch(std::span<const SearchBox> boxes, std::optional<std::int64_t> currentHit,
        std::optional<std::int64_t> currentRow);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layOutPane();
    void performPendingReveal();
    void rowClicked(std::int64_t row);
    void contentScrolled();
    void applyRowGeometry(RowGeometry geometry);
    // Wrapped rows: the rows in view at once, a long document's others in the background. False
    // when the counts are already those of this document at this width (nothing to apply again).
    bool measureWrapped(const std::shared_ptr<const UnifiedDocument>& document, std::int64_t topRow);
    void applyWrappedCounts();
    void wrappedRowsArrived();
    void measureUnwrapped(const UnifiedDocument& document);
    void setDocumentSize(double height);
    void textViewGeometryChanged();

    DiffTextView* textView_ = nullptr;
    UnifiedRulerView* ruler_ = nullptr;
    UnifiedChangeMap* changeMap_ = nullptr;
    double fontSize_;
    std::optional<QString> fontFamily_;
    double lineHeight_ = 15;
    std::vector<UnifiedBlock> blocks_;
    // Where the inline changes of tall changed rows stand, for the change map.
    std::vector<ChangeMapView::Spot> inlineSpots() const;
    bool wrapEnabled_ = false;
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    double lastMeasuredWidth_ = -1;
    std::shared_ptr<const UnifiedDocument> loadedDocument_;
    std::unique_ptr<WrappedRowMeasure> wrapMeasure_;
    // Moves on with every document shown, so a measure never matches a later one.
    std::uint64_t textGeneration_ = 0;
    std::shared_ptr<InlineSpanSource> spanSource_;
    bool syntaxEnabled_ = true;
    std::optional<SyntaxLanguage> syntaxLanguage_;
    std::unique_ptr<UnifiedPaneSyntaxHighlighter> syntaxHighlighter_;
    double lastFoldDrawX_ = 0;
    int tabWidth_ = 4;
    bool needsFirstColumnRest_ = false;
    std::optional<PendingReveal> pendingReveal_;
    bool pendingRevealScheduled_ = false;
    QTimer* flashTimer_ = nullptr;
    double flashStrength_ = 0;
    double documentHeight_ = 0;
};

} // namespace tavlon
