#pragma once

#include "Merge/MergeRegionLayout.h"
#include "Merge/MergeResultPrepared.h"
#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeSegmentModel.h"
#include "Merge/SegmentSpanTracker.h"
#include "Panes/DiffTextView.h"
#include "RowModel/PaneDocument.h"
#include "TextEncoding.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QUndoStack;

namespace tavlon {


// The result of one merge while the user works on it: the result text (one row per line) and the
// segment models saying which lines each segment contributes. It is the one place where a
// resolution changes, and keeps text and models consistent through resolutions, typing, undo and
// redo.
//
// The text lives in one place: the controller's own document while no view shows it, the view's
// once `attachView` handed it over (until `detachView` takes it back). Every change the controller
// makes then goes through the view's `applyEdit` and one undo command on the view's undo stack, so
// typing and resolutions share one history; the view reports typing back, which the span tracker
// follows. Without a view changes happen all the same and nothing is recorded for undo.
class MergeResultController : public QObject {
    Q_OBJECT
public:
    using DecisionLayout = MergeDecisionLayout;

    struct Inputs {
        std::vector<MergeSegmentModel> segments;
        TextFile base;
        // What the load kept of the base, in place of `base` (left empty then).
        std::optional<MergeBaseExcerpt> baseExcerpt;
        TextFile local;
        TextFile remote;
        MergeMarkerLabels labels { "LOCAL", "BASE", "REMOTE" };
        LineEnding defaultEnding = LineEnding::lf;
        TextEncoding encoding = TextEncoding::utf8;
        bool hadBOM = false;
        // The rendered result when the caller built it already (off the main thread).
        std::optional<MergeResultBuild> rendered;
        // What is made of it before it is shown (`prepareMergeResult`), when made with it; made
        // here otherwise.
        std::optional<MergeResultPrepared> prepared;
    };

    explicit MergeResultController(Inputs inputs, QObject* parent = nullptr);
    ~MergeResultController() override;

    // --- questions ---------------------------------------------------------------------------------
    const std::vector<MergeSegmentModel>& segments() const { return segments_; }
    const SegmentSpans& spans() const { return tracker_.spans; }
    const QString& text() const;
    const PaneDocument& document() const;
    // The three texts, the base read through its excerpt when the load made one.
    MergeTexts texts() const
    {
        return baseExcerpt_ ? MergeTexts { baseExcerpt_->lines(), local_, remote_, &*baseExcerpt_ }
                            : MergeTexts { base_, local_, remote_ };
    }
    const TextFile& local() const { return local_; }
    const TextFile& remote() const { return remote_; }
    const MergeMarkerLabels& labels() const { return labels_; }
    LineEnding defaultEnding() const { return defaultEnding_; }
    TextEncoding encoding() const { return encoding_; }
    bool hadBOM() const { return hadBOM_; }

    std::vector<std::int64_t> conflictIDs() const;
    std::vector<std::int64_t> decisionIDs() const;
    std::int64_t unresolvedCount() const { return unresolvedCount_; }
    bool isUnresolvedConflict(std::size_t index) const;
    // Whether the decision is a conflict still open (neither resolved nor edited).
    bool isOpenConflict(std::int64_t decisionID) const;
    std::optional<std::size_t> segmentIndex(std::int64_t decisionID) const;
    // A decision's place among the decisions (in `decisionLayouts`, in text order).
    std::optional<std::size_t> decisionIndex(std::int64_t decisionID) const;
    // An edited segment answers `custom` with an empty text.
    std::optional<Resolution> currentResolution(std::int64_t decisionID) const;
    // Whether the decision is automatically merged, and what the automatic merge chose.
    std::pair<bool, std::optional<Resolution>> autoInfo(std::int64_t decisionID) const;
    // The decision's base lines joined with line feeds (none after the last).
    std::optional<QString> baseText(std::int64_t decisionID) const;
    // Line feeds in the result text.
    std::int64_t rowCount() const;
    const std::vector<MergeRegionLayout>& regionLayouts() const;
    // The same layouts, for a view to hold until it is handed the next ones.
    std::shared_ptr<const std::vector<MergeRegionLayout>> sharedRegionLayouts() const
    {
        regionLayouts();
        return cachedLayouts_;
    }
    // The layouts made from nothing kept (every segment's first row read from the text), which
    // `regionLayouts` keeps equal to as the text changes.
    std::vector<MergeRegionLayout> regionLayoutsFromScratch() const;
    // Changes whenever the layouts do (a resolution, an edit, an undo): what was made from layouts
    // of an equal count still holds.
    std::uint64_t layoutsGeneration() const
    {
        regionLayouts();
        return layoutsMade_;
    }
    // Kept until the result's layout changes: a reference held across an edit is not to be read.
    const std::vector<DecisionLayout>& decisionLayouts() const;
    std::vector<RowRange> unresolvedConflictRows() const;
    std::optional<RowRange> rows(std::int64_t decisionID) const;
    // The bytes of the merged file; fails when the output encoding cannot hold the result.
    std::expected<std::string, TextEncodeError> outputData() const;

    // --- changes (each one undo step) ------------------------------------------------------------
    // Gives one segment a resolution and rewrites its text.
    void replaceSegment(std::size_t index, const Resolution& resolution, const QString& actionName);
    // "Resolve Conflict" for one decision.
    void resolve(std::int64_t decisionID, const Resolution& resolution);
    // Every conflict still unresolved and not edited, in one step.
    void resolveAllUnresolved(const Resolution& resolution);
    // Every segment back to its automatic resolution (else unresolved), hand edits included, in one
    // step; nothing at all when nothing differs.
    void revertAll();
    void restoreAutoMerge(std::int64_t decisionID);
    void clearRegion(std::int64_t decisionID);
    void addLines(const std::vector<ComposedLine>& lines, std::int64_t decisionID, bool appending);

    // --- the result view ---------------------------------------------------------------------------
    // Hands the text over to the view, which from now on holds it (and edits it in place); typing
    // in the view is tracked. `show` loads the document into the view (the view's own
    // `takeDocument` when not given).
    void attachView(DiffTextView* view, std::function<void(std::shared_ptr<PaneDocument>)> show = {});
    // Takes the text back from the view (the owner calls this before the view goes away).
    void detachView();
    DiffTextView* textView() const { return view_; }
    QUndoStack* undoStack() const;

    std::function<void()> onModelChange;
    std::function<void()> onCountsChanged;
    // Told of every change of the text, before the spans follow it (a rewrite of several segments
    // is one change, with a part per segment).
    std::function<void(const TextEdit&)> onTextEdit;
    // Told of every change the view made to its text, with the rows it replaced, before anything
    // else hears of it (a rewrite of several segments is one change here).
    std::function<void(const TextEdit&)> onViewTextEdit;

    // One segment's state, as changes and their undo put it back.
    struct SegmentState {
        QString text;
        Resolution resolution;
        bool edited = false;
    };
    // Replaces segments' text and state without recording undo (what undo commands call).
    void applySegmentStates(const std::vector<std::pair<std::size_t, SegmentState>>& states);

private:
    struct Snapshot;
    struct StateChunk;
    // The segments' resolutions and edited marks as the snapshots keep them: in chunks shared by
    // the snapshots taken while they did not change, a chunk copied when a segment in it changes
    // while a snapshot holds it (a key typed takes two snapshots; copying every segment's state
    // for each costs far more than the key).
    static constexpr std::size_t stateChunkSize = 4096;
    void keepState(std::size_t index) const;

    QString segmentText(std::size_t index) const;
    QString renderedText(const MergeSegmentModel& segment, std::size_t index) const;
    SegmentState stateOf(std::size_t index) const;
    // Applies changes as one undo step (when a view is attached) or directly.
    void change(std::vector<std::pair<std::size_t, SegmentState>> after, const QString& actionName);
    void replaceSegmentTexts(const std::vector<const std::pair<std::size_t, SegmentState>*>& order);
    void textEdited(const TextEdit& edit);
    void handEdited(const std::vector<std::size_t>& touched);
    bool showsPlaceholder(std::size_t index) const;
    // The row holding a character of the text, read where the text lives.
    std::int64_t rowAt(std::int64_t index) const;
    // Every segment's layout made again when next asked for.
    void invalidate();
    // Only these segments' states changed: their layouts are made again, the others' kept.
    void restyle(std::size_t index) const;
    // Counts a segment's state change in the open conflicts.
    void setSegmentState(std::size_t index, Resolution resolution, bool edited);
    // Moves the kept first rows of the segments with an edit of the text (told before the spans
    // follow it): those after it by its change of rows, those it reached are read again later.
    void followRowStarts(const TextEdit& edit);
    std::int64_t segmentRowStart(std::size_t index) const;
    void modelChanged();
    std::shared_ptr<const void> captureState() const;
    void restoreState(const std::shared_ptr<const void>& state);

    std::vector<MergeSegmentModel> segments_;
    TextFile base_;
    std::optional<MergeBaseExcerpt> baseExcerpt_;
    TextFile local_;
    TextFile remote_;
    MergeMarkerLabels labels_;
    LineEnding defaultEnding_;
    TextEncoding encoding_;
    bool hadBOM_;
    std::vector<MergeSideOffsets> offsets_;
    SegmentSpanTracker tracker_;
    PaneDocument document_;
    QPointer<DiffTextView> view_;
    bool replacingSegments_ = false;
    // Updated in place when the text or a segment's state changes (a long merge's layouts are tens
    // of megabytes: made anew after every key, they cost more than everything else the key does).
    // Views hold them (`sharedRegionLayouts`) rather than copies, and are handed them again after
    // every change, before they next draw.
    mutable std::shared_ptr<std::vector<MergeRegionLayout>> cachedLayouts_;
    // Whether `cachedLayouts_` says what the segments and the text say now.
    mutable bool layoutsCurrent_ = false;
    // Segments whose state changed since the layouts were last brought up to date.
    mutable std::vector<std::size_t> restyled_;
    // The first segment whose first row may have moved since then (past the end when none).
    mutable std::size_t rowsMovedFrom_ = 0;
    // Which segment holds each decision, and each decision's place among the decisions: the
    // segments and their decisions never change for the life of the controller.
    std::unordered_map<std::int64_t, std::size_t> segmentOfDecision_;
    std::unordered_map<std::int64_t, std::size_t> placeOfDecision_;
    std::vector<std::size_t> decisionSegments_;
    std::int64_t unresolvedCount_ = 0;
    mutable std::vector<std::shared_ptr<StateChunk>> stateChunks_;
    // Counts the changes of what a snapshot holds; the last snapshot is handed again while none came.
    std::uint64_t stateChanges_ = 0;
    mutable std::shared_ptr<const Snapshot> lastSnapshot_;
    mutable std::uint64_t lastSnapshotAt_ = 0;
    // Counts the layouts made; the decisions' layouts remember which they were made from.
    mutable std::uint64_t layoutsMade_ = 0;
    mutable std::optional<std::vector<DecisionLayout>> cachedDecisionLayouts_;
    mutable std::uint64_t decisionLayoutsFrom_ = 0;
    // Each segment's first row, kept through edits (a resolution or a key moves the rows of the
    // segments after it, and reading thousands of them from the row table again costs
    // milliseconds); the segments an edit reached are read again when next asked for.
    mutable std::vector<std::int64_t> rowStarts_;
    mutable bool rowStartsKnown_ = false;
    mutable std::vector<std::size_t> staleRowStarts_;
    mutable std::optional<std::int64_t> cachedRowCount_;
    // The length of each segment's placeholder (its text as an open conflict), once known.
    mutable std::vector<std::optional<std::int64_t>> placeholderLengths_;
};

// The result text as a pane document: one context row per line. `rowCount`, when the caller knows
// it, sizes the tables at once without counting the lines first.
PaneDocument mergeResultDocument(const QString& text, std::optional<std::int64_t> rowCount = std::nullopt);

} // namespace tavlon
