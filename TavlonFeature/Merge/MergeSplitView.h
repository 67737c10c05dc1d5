#pragma once

#include "Settings/DiffViewMode.h"
#include "Merge/MergeFolds.h"
#include "Merge/MergeRibbonView.h"
#include "Merge/MergeSideDocuments.h"
#include "Merge/MergeSplitFrames.h"
#include "Merge/MergeSideModel.h"
#include "MergeDocument.h"
#include "Panes/DiffPaneView.h"
#include "RowModel/PaneDocument.h"
#include "Panes/SearchBox.h"
#include "Settings/SettingChoices.h"
#include "Syntax/SyntaxLanguage.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

class QMenu;

namespace tavlon {

class ChangeMapView;
class DiffPaneView;
class InlineSpanSource;
class MergeResultController;
class MergeConnections;
class MergeResultPaneView;
class MergeRevealer;
class MergeRowLeveller;
class MergeScrollSync;
class MergeSideActionBar;
class MergeSideSelection;
class MergeSideInlineHighlighter;

// The three-pane merge editor: from left to right the local pane, a ribbon, the editable result
// pane, a ribbon, the remote pane and the change map. The sides show the block arrangement (one
// shared row grid) or the fluid one (each side its own rows); the unified arrangement shows the
// result alone. Unchanged stretches fold in all three panes; in blocks wrapped rows stay level
// across all three panes. The ribbons join each decision's side rows to its result rows, the
// change map marks every decision, the panes scroll together through anchors, and the current
// decision is marked everywhere. Gestures leave through four callbacks: open folds, toggle a fold and select a
// decision (to the merge model), compose side lines (to the result controller).
//
// The view owns the panes and wires them; each role is its own part: the side documents as folded
// (`MergeSideDocuments`), where the parts stand (`MergeSplitFrames`), levelling wrapped rows
// (`MergeRowLeveller`), the ribbons' connections, scroll anchors and change map marks
// (`MergeConnections`), reveals (`MergeRevealer`) and what the user does in the side panes
// (`MergeSideSelection`).
class MergeSplitView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        MergeResultController* controller = nullptr;
        std::shared_ptr<MergeSideInlineHighlighter> sideHighlighter;
        const MergeSideModel* sideModel = nullptr;
        const MergeSideModel* fluidSideModel = nullptr;
        // A side's unfolded document in one arrangement, asked for only when a pane shows it
        // without folds; folded panes are decoded from `sideText`.
        std::function<std::shared_ptr<const PaneDocument>(bool fluid, bool remote)> document;
        std::function<const TextFile*(bool remote)> sideText;
        // Keeps what the pointers above point into alive (the loaded merge).
        std::shared_ptr<const void> keepAlive;
        MergeFolds folds;
        std::unordered_set<std::int64_t> openFoldIDs;
        bool wrap = false;
        DiffViewMode displayMode = DiffViewMode::blocks;
        double fontSize = 12;
        std::optional<QString> fontFamily;
        std::optional<SyntaxLanguage> language;
        bool syntaxEnabled = true;
        int tabWidth = 4;
    };

    // Where the parts stand in a view W × H.
    using Frames = MergeSplitFrames;
    static Frames frames(double width, double height, bool unified)
    {
        return MergeSplitFrames::of(width, height, unified);
    }

    explicit MergeSplitView(Inputs inputs, QWidget* parent = nullptr);
    ~MergeSplitView() override;

    DiffPaneView* localPane() const { return localPane_; }
    DiffPaneView* remotePane() const { return remotePane_; }
    MergeResultPaneView* resultPane() const { return resultPane_; }
    MergeRibbonView* leftRibbon() const { return leftRibbon_; }
    MergeRibbonView* rightRibbon() const { return rightRibbon_; }
    ChangeMapView* changeMap() const { return changeMap_; }
    MergeScrollSync* scrollSync() const { return sync_; }
    MergeSideActionBar* leftActionBar() const;
    MergeSideActionBar* rightActionBar() const;
    MergeResultController* controller() const;

    DiffViewMode displayMode() const { return displayMode_; }
    bool wrapEnabled() const { return wrapEnabled_; }
    bool loadedSidesFluid() const { return loadedSidesFluid_; }
    const MergeFolds& folds() const { return folds_; }
    const std::unordered_set<std::int64_t>& openFoldIDs() const { return openFoldIDs_; }
    std::optional<std::int64_t> currentDecisionID() const { return currentDecisionID_; }
    double lastMeasuredWidth() const { return lastMeasuredWidth_; }
    // How many times the side documents were loaded into the panes (for tests and measurements).
    int sideLoadCount() const { return sideLoadCount_; }
    int remeasureCount() const;

    // --- settings and model changes (the bridge calls these) --------------------------------------
    void setDisplayMode(DiffViewMode mode);
    void setWrapEnabled(bool wrap);
    void setFont(double size, std::optional<QString> family);
    void setSyntaxEnabled(bool enabled);
    void setInvisiblesMode(InvisiblesMode mode);
    void setTabWidth(int width);
    // Line numbers in all three panes, the side panes' text staying where it is.
    void setShowLineNumbers(bool shows);
    void applyTheme();
    void setFolds(const MergeFolds& folds, const std::unordered_set<std::int64_t>& openFoldIDs);

    // --- connections, navigation and search -------------------------------------------------------
    void refreshConnectors();
    // The connections, anchors and change map marks made again from nothing kept (what every
    // refresh is to equal).
    void refreshConnectorsAnew();
    // Runs `change`, which gives the panes' rows other heights (a new width, wrapping, measured
    // rows), keeping the row at the top of each pane there; the result is placed last, as the
    // sides follow its scroll.
    void keepingTopRows(const std::function<void()>& change);
    void setCurrentDecision(std::optional<std::int64_t> id);
    // Scrolls a decision a third of the way down the result pane and makes it current.
    void reveal(std::int64_t decisionID);
    // Puts a side whose rows of the decision are out of view level with the result's rows (a third
    // down the pane at most); with `besideResult`, only while the result shows its own rows.
    void revealSides(std::int64_t decisionID, bool besideResult = false);
    // The same once the result pane has a usable height (at once after the first time).
    void requestReveal(std::int64_t decisionID);
    bool hasCompletedInitialReveal() const;
    // A row of the unfolded document of one pane (0 local, 1 result, 2 remote) scrolled a third down.
    void revealRow(std::int64_t row, int pane);
    void scrollResult(double fraction);
    void sideRowClicked(std::int64_t row, bool remote);
    // Boxes of the unfolded documents: result boxes in closed folds are dropped, side boxes move to
    // their folded rows.
    void setSearchBoxes(std::vector<SearchBox> local, std::vector<SearchBox> result, std::vector<SearchBox> remote,
        std::optional<std::int64_t> hit);
    std::optional<std::int64_t> changeMapIndex(std::int64_t decisionID) const;
    // The side rows of a range of local (or remote) lines in the shown documents.
    RowRange sideRows(LineRange lines, bool local) const;
    const CollapsePlan& activePlan(bool remote) const;
    // For each result row, the shown row of the block arrangement's side grid beside it (-1 for
    // none): unchanged lines beside their own lines, a decision's rows beside its block's rows from
    // the top; rows in closed folds stand beside nothing.
    std::vector<std::int64_t> blockRowsBesideResult() const;

    // --- side selection ---------------------------------------------------------------------------
    // The lines selected in one side pane inside the current decision, fillers left out.
    std::vector<ComposedLine> selectedSideLines(bool remote) const;
    // The context menu of a side pane: none without a current decision (the text menu shows).
    QMenu* sideMenu(bool remote);
    void updateActionBars();

    // Empties all three panes (the merge is closing).
    void releaseDocuments();

    // --- side documents made ahead -----------------------------------------------------------------
    // What a side pane shows as loaded (none once typed into), and whether it is the side's
    // unfolded document.
    struct ShownSide {
        std::shared_ptr<const PaneDocument> document;
        bool whole = false;
    };
    std::array<ShownSide, 2> shownSides() const;
    // The side panes' documents for one arrangement and the folds open, made ahead, each compared
    // with the document its pane showed then.
    struct PreparedSides {
        bool fluid = false;
        MergeFolds folds;
        std::unordered_set<std::int64_t> open;
        std::shared_ptr<const PaneDocument> documents[2];
        bool whole[2] = { false, false };
        std::shared_ptr<const PaneDocument> comparedWith[2];
        DiffPaneView::ShownLinesMatch matches[2];
        bool isFor(bool fluid, const MergeFolds& folds, const std::unordered_set<std::int64_t>& open) const
        {
            return this->fluid == fluid && this->open == open && this->folds == folds;
        }
    };
    // Makes them on any thread, from sources that stay valid meanwhile, against `shown` as taken by
    // `shownSides` (reads nothing of a view). `abandoned` turning true stops it early (null).
    static std::shared_ptr<const PreparedSides> prepareSides(MergeSideDocuments::Sources sources, const MergeFolds& folds,
        const std::unordered_set<std::int64_t>& open, bool fluid, const std::array<ShownSide, 2>& shown,
        const std::atomic<bool>& abandoned);
    // Hands over the documents made ahead for an arrangement and folds, once (none: made here).
    std::function<std::shared_ptr<const PreparedSides>(bool fluid, const MergeFolds& folds,
        const std::unordered_set<std::int64_t>& open)>
        takePreparedSides;

    std::function<void(const std::set<std::int64_t>& ids, bool all)> onOpenFolds;
    std::function<void(std::int64_t id, bool isOpen, bool all)> onToggleFold;
    std::function<void(std::int64_t decisionID)> onSelectDecision;
    std::function<void(std::int64_t decisionID, const std::vector<ComposedLine>& lines, bool append)> onComposeLines;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOutParts();
    void loadSideDocuments();
    // Loads both side panes, their comparisons with what they show now side by side, or as made
    // ahead in `prepared` where they were made against what the panes show.
    void loadSides(std::shared_ptr<const PaneDocument> local, std::shared_ptr<const PaneDocument> remote, bool wrap,
        std::shared_ptr<const PreparedSides> prepared = nullptr);
    // Takes the documents made ahead for the arrangement shown and the folds, if any.
    std::shared_ptr<const PreparedSides> adoptPreparedSides();
    void installSpanSource();
    void wireFoldCallbacks();
    std::shared_ptr<const PaneDocument> shownDocument(bool remote) const;

    QPointer<MergeResultController> controller_;
    std::shared_ptr<MergeSideInlineHighlighter> sideHighlighter_;
    std::shared_ptr<InlineSpanSource> spanSource_;
    MergeSideDocuments documents_;
    std::unique_ptr<MergeRowLeveller> leveller_;
    std::unique_ptr<MergeConnections> connections_;
    std::unique_ptr<MergeRevealer> revealer_;
    std::unique_ptr<MergeSideSelection> sideSelection_;
    std::shared_ptr<const void> keepAlive_;
    MergeFolds folds_;
    std::unordered_set<std::int64_t> openFoldIDs_;
    std::optional<SyntaxLanguage> language_;

    DiffPaneView* localPane_ = nullptr;
    DiffPaneView* remotePane_ = nullptr;
    MergeResultPaneView* resultPane_ = nullptr;
    MergeRibbonView* leftRibbon_ = nullptr;
    MergeRibbonView* rightRibbon_ = nullptr;
    ChangeMapView* changeMap_ = nullptr;
    MergeScrollSync* sync_ = nullptr;

    struct SearchBoxes {
        std::vector<SearchBox> local;
        std::vector<SearchBox> result;
        std::vector<SearchBox> remote;
        std::optional<std::int64_t> hit;
    };
    SearchBoxes searchBoxes_;
    bool wrapEnabled_ = false;
    double lastMeasuredWidth_ = -1;
    std::optional<std::int64_t> currentDecisionID_;
    DiffViewMode displayMode_ = DiffViewMode::blocks;
    bool loadedSidesFluid_ = false;
    int sideLoadCount_ = 0;
};

} // namespace tavlon
