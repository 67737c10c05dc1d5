#pragma once

#include "Panes/ChangeMapView.h"
#include "Panes/DiffPaneView.h"
#include "RowModel/ChangeBlock.h"
#include "RowModel/CollapsePlan.h"
#include "RowModel/DiffPane.h"
#include "ReviewComments/ReviewCommentContext.h"
#include "Panes/SearchBox.h"
#include "Settings/SettingChoices.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QMimeData;

namespace tavlon {

class ChangeMapView;
class RibbonView;
class ScrollSyncCoordinator;
struct GitCommit;

// The side-by-side editor of a two-file comparison: the left and right pane with the ribbon
// between them and the change map at the right edge, scrolled in step by a coordinator. It lays
// these out (an empty side gets at most 200 wide), keeps wrapped rows of both panes level, marks
// the current change block everywhere, reveals a block one third down the view and flashes it,
// scrolls to rows, mirrors fold hovering and turns pane events into calls of its closures. It
// decides nothing about the comparison: documents, blocks and settings come from its owner.
class DiffSplitView : public QWidget {
    Q_OBJECT
public:
    static constexpr double maximumEmptySideWidth = 200;
    static constexpr int flashIntervalMilliseconds = 1000 / 30;
    static constexpr double flashStep = -0.06;

    DiffSplitView(double fontSize, std::optional<QString> fontFamily, QWidget* parent = nullptr);
    ~DiffSplitView() override;

    DiffPaneView* leftPane() const { return leftPane_; }
    DiffPaneView* rightPane() const { return rightPane_; }
    DiffPaneView* pane(DiffPane side) const { return side == DiffPane::left ? leftPane_ : rightPane_; }
    RibbonView* ribbon() const { return ribbon_; }
    ChangeMapView* changeMap() const { return changeMap_; }
    ScrollSyncCoordinator* sync() const { return sync_; }

    // Set by the owner before loading documents.
    std::vector<ChangeBlock> blocks;
    bool isFluid = false;
    bool wrapEnabled = false;
    // The right pane's width at the last re-measure of wrapped rows; -1 re-measures at the next layout.
    double lastMeasuredWidth = -1;
    std::optional<DiffPane> emptySide;
    struct PendingReveal {
        std::int64_t index = 0;
        bool flash = false;
        friend bool operator==(const PendingReveal&, const PendingReveal&) = default;
    };
    std::optional<PendingReveal> pendingReveal;

    // --- layout -----------------------------------------------------------------------------------

    // The pane widths for a view `width` wide: 16 for the ribbon and 10 for the change map come
    // off first, the rest is halved; an empty side gets at most 200.
    struct PaneWidths {
        double left = 0;
        double right = 0;
        friend bool operator==(const PaneWidths&, const PaneWidths&) = default;
    };
    static PaneWidths paneWidths(double width, std::optional<DiffPane> emptySide);
    // Places the parts; re-measures wrapped rows when the right pane's width moved by more than
    // 0.5 since the last measure; performs a pending reveal.
    void layoutParts();
    // Re-measures wrapped rows when asked, levels the rows of both panes and hands the geometry to
    // the ribbon, the change map and the coordinator.
    void realignRows(bool remeasure);
    // Per row the larger of the two panes' fragment counts (a missing entry counts 1).
    static std::vector<std::int64_t> alignedFragmentCounts(
        std::span<const std::int64_t> left, std::span<const std::int64_t> right);
    // How many times wrapped rows were measured (for tests of the 0.5 rule).
    int remeasureCount() const { return remeasureCount_; }
    // Calls `level` once neither pane is measuring wrapped rows in the background, keeping each
    // pane's top row in place: both panes' counts arrive before their rows are levelled.
    static void levelWhenBothMeasured(DiffPaneView& one, DiffPaneView& other, const std::function<void()>& level);

    // --- current block, reveals, flash -----------------------------------------------------------

    void setCurrentBlock(std::optional<std::int64_t> index);
    // Scrolls the block's first row one third down the visible area, makes it current and
    // optionally flashes it. Indexes outside the blocks are ignored.
    void revealBlock(std::int64_t index, bool flash);
    // Performs `pendingReveal` in a later turn of the event loop, once the panes have a height.
    void schedulePendingReveal();
    bool isPendingRevealScheduled() const { return pendingRevealScheduled_; }
    void startFlash();
    // One step of the flash; stops the timer at 0.
    void tickFlash();
    double flashStrength() const { return flashStrength_; }
    bool isFlashing() const { return flashTimer_.isActive(); }
    // Scrolls a pane so the row shows one third down; no current block change.
    void scrollToRow(std::int64_t row, DiffPane pane);
    // The change map's request: the right pane centred on a fraction of its document.
    void scrollToFraction(double fraction);

    // --- decorations --------------------------------------------------------------------------------

    struct SearchHitLocation {
        std::int64_t row = 0;
        DiffPane pane = DiffPane::left;
    };
    void setSearchHighlights(std::span<const SearchBox> left, std::span<const SearchBox> right,
        std::optional<std::int64_t> currentHit, std::optional<SearchHitLocation> current);
    void setSyntaxEnabled(bool enabled);
    void setInvisiblesMode(InvisiblesMode mode);
    InvisiblesMode invisiblesMode() const { return invisiblesMode_; }
    void setTabWidth(int width);
    // Runs `change`, which gives the panes' rows other heights (a new width, font, tab width or
    // wrapping), keeping the row at the top of each pane there: the scroll offsets would show
    // other rows. The left pane is placed last, its top line being the one the model reads.
    void keepingTopRows(const std::function<void()>& change);
    // The scroll sync's fluid map from the panes' rows as they are now (none outside the fluid layout).
    void rebuildFluidMap();
    // Markers where the other side has lines this side lacks.
    // The markers of changes shown on one side only, and the rows before which a change has no
    // row in a pane, which the review gutter reads.
    void updateInsertionMarkers();

    // --- closures -----------------------------------------------------------------------------------

    // Each assignment installs forwarding closures on the panes' parts.
    void setOnExpandFold(std::function<void(std::int64_t)> handler);
    void setOnToggleFold(std::function<void(std::int64_t, bool, bool)> handler);
    void setOnExpandAllFolds(std::function<void()> handler);
    void setFoldTextProvider(std::function<QStringList(DiffPane, const FoldRow&)> provider);
    void setOnOpenBlameCommit(std::function<void(const GitCommit&)> handler);
    void setPasteImageHandler(std::function<bool(DiffPane, const QMimeData*)> handler);
    // The ribbon's block selection, also used for row clicks.
    void setOnSelectBlock(std::function<void(std::int64_t)> handler);

    // A text view reported a click on a row of a pane.
    void rowClicked(DiffPane pane, std::int64_t row);

    // --- review comments ------------------------------------------------------------------------------
    // Offers inline comments on the file in both gutters (the left pane on the old side, the right
    // on the new), redrawn whenever the review's comments change; none takes them away.
    void setReviewContext(std::optional<ReviewCommentContext> context);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Where the inline changes of the right pane's tall changed rows stand, for the change map.
    std::vector<ChangeMapView::Spot> inlineSpots() const;
    void foldHovered(DiffPane from, std::optional<std::int64_t> id);
    void performPendingReveal();
    void setFlashOnTextViews(double strength);
    void redrawRibbonAndMap();
    // Moves the ribbon's rows of one side as an edit of that pane's text moved them.
    void moveRibbonRows(DiffPane side, const TextEdit& edit);
    // Gives the ribbon the compared rows of one side again.
    void restoreRibbonRows(DiffPane side);

    DiffPaneView* leftPane_ = nullptr;
    DiffPaneView* rightPane_ = nullptr;
    RibbonView* ribbon_ = nullptr;
    ChangeMapView* changeMap_ = nullptr;
    ScrollSyncCoordinator* sync_ = nullptr;
    QTimer flashTimer_;
    double flashStrength_ = 0;
    InvisiblesMode invisiblesMode_ = InvisiblesMode::automatic;
    bool pendingRevealScheduled_ = false;
    int remeasureCount_ = 0;
    QSize lastLaidOutSize_;

    std::function<void(std::int64_t)> onExpandFold_;
    std::function<void(std::int64_t, bool, bool)> onToggleFold_;
    std::function<void()> onExpandAllFolds_;
    std::function<QStringList(DiffPane, const FoldRow&)> foldTextProvider_;
    std::function<void(const GitCommit&)> onOpenBlameCommit_;
    std::function<void(std::int64_t)> onSelectBlock_;
    QMetaObject::Connection reviewConnection_;
};

} // namespace tavlon
