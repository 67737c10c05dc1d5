#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "Comparison/ComparisonLoad.h"
#include "Settings/DiffViewMode.h"
#include "Comparison/LanguageDetection.h"
#include "Comparison/VisibleLines.h"
#include "DiffOptions.h"
#include "DiffTypes.h"
#include "Git/BlameResult.h"
#include "Git/GitCommit.h"
#include "Git/GitFileLocation.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/ChangeBlock.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/DiffPane.h"
#include "RowModel/FluidMap.h"
#include "RowModel/InlineHighlighter.h"
#include "RowModel/InlineSpanSource.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/RowKind.h"
#include "RowModel/UnifiedDocument.h"
#include "RowModel/UnifiedInlineHighlighter.h"
#include "RowModel/UnifiedMap.h"
#include "Support/InterruptedSaveNotices.h"
#include "Search/SearchController.h"
#include "Search/SearchHost.h"
#include "Sessions/ComparisonSession.h"
#include "Sessions/EditableFile.h"
#include "Sessions/SideOrigin.h"
#include "Sessions/BackgroundSave.h"
#include "Support/BackgroundTask.h"
#include "Panes/PaneEditing.h"
#include "Support/ProcessRunner.h"
#include "Syntax/SyntaxLanguage.h"
#include "TextFile.h"

// Watching, editing and the window's model cache.
#include "Windows/CachedFileModel.h"
#include "Sessions/FileChangeMonitor.h"
#include "Support/ChangedField.h"

class QMimeData;

namespace tavlon {

class DiffSettings;
class SessionStore;

// The model of one two-file text comparison tab: loads and diffs the two files off the main
// thread and publishes what the panes draw (texts, diff, row maps, documents, span sources), with
// the state of the comparison around it (current change, requests to scroll and reveal, folds,
// blame, edits). Main thread only.
//
// Observation: every published field announces a write through `changed(field)`. A field whose
// type has equality announces only a write that changes its value; documents, maps, texts,
// highlighters and blame results announce every write.
//
// A side is the original left or right file of the request; a pane is the column on screen.
// While `isSwapped`, the left pane shows the original right side. A swap takes effect in the
// panes when its comparison is applied: until then the panes show, edit and save the sides they
// showed before (`arePanesSwapped`), while titles and the next load follow `isSwapped` at once.
class FileDiffViewModel : public QObject, public CachedFileModel, public SearchHost {
    Q_OBJECT

public:
    using State = ComparisonState;

    // A request to bring a change block into view; the nonce makes each request distinct.
    struct ScrollRequest {
        std::int64_t blockIndex = 0;
        std::int64_t nonce = 0;
        bool flash = false;
        bool operator==(const ScrollRequest&) const = default;
    };

    // After a switch of layout, the line of the left pane's file that was at the top and that the
    // new layout's editor puts at the top again; the nonce makes each switch distinct.
    struct KeptTopLine {
        std::int64_t line = 0;
        std::int64_t nonce = 0;
        bool operator==(const KeptTopLine&) const = default;
    };

    // A request to reveal a display row of a pane's shown document.
    struct LineReveal {
        std::int64_t row = 0;
        DiffPane pane = DiffPane::left;
        std::int64_t nonce = 0;
        bool operator==(const LineReveal&) const = default;
    };

    // Whether a pane may be edited, why not, and whether it holds unsaved or outside changes.
    struct PaneEditState {
        bool isEditable = false;
        std::optional<EditableFile::Refusal> refusal;
        bool isDirty = false;
        bool changedOnDisk = false;
        bool operator==(const PaneEditState&) const = default;
    };

    enum class ChangeEdge { first, last };

    // Where a side's blame comes from.
    struct BlameSource {
        enum class Kind { revision, automatic, workingTree, unavailable };
        Kind kind = Kind::automatic;
        QString revision; // for `revision` only

        static BlameSource ofRevision(const QString& name) { return { Kind::revision, name }; }
        static BlameSource automatic() { return { Kind::automatic, {} }; }
        static BlameSource workingTree() { return { Kind::workingTree, {} }; }
        static BlameSource unavailable() { return { Kind::unavailable, {} }; }

        bool operator==(const BlameSource& other) const
        {
            return kind == other.kind && (kind != Kind::revision || revision == other.revision);
        }
    };

    struct SideBlameSources {
        BlameSource left;
        BlameSource right;
        bool operator==(const SideBlameSources&) const = default;
    };

    // What to blame: a known repository location, or a file whose repository is still to be
    // found; either at an optional revision.
    struct BlameTarget {
        struct Known {
            GitFileLocation location;
            std::optional<QString> rev;
            bool operator==(const Known&) const = default;
        };
        struct Discover {
            QString url;
            std::optional<QString> rev;
            bool operator==(const Discover&) const = default;
        };
        std::variant<Known, Discover> value;
        // The text the pane shows when it is not the file's (edits not saved yet): blamed in
        // place of the working-tree file, so that each line shows its own commit. It is encoded
        // where the blame runs, off the main thread; `shownTextNumber` tells the model's texts
        // apart in the request's key.
        std::shared_ptr<const TextFile> shownText;
        std::uint64_t shownTextNumber = 0;
        bool operator==(const BlameTarget&) const = default;
    };

    // A line to reveal once the comparison is ready.
    struct PendingReveal {
        std::int64_t line = 0;
        DiffPane pane = DiffPane::left;
        bool operator==(const PendingReveal&) const = default;
    };

    // The published fields, as named in `changed`.
    enum class Field {
        state,
        showsProgress,
        whitespace,
        algorithm,
        loadTask,
        fileDiff,
        alignment,
        fluidMap,
        unifiedMap,
        rawLeftDocument,
        rawRightDocument,
        rawFluidLeftDocument,
        rawFluidRightDocument,
        rawUnifiedDocument,
        leftFile,
        rightFile,
        rawHighlighter,
        rawUnifiedHighlighter,
        isSyntaxSuppressedForSize,
        builtFromEditedText,
        modelGeneration,
        blockToRestoreAfterLoad,
        blameSources,
        leftBlame,
        rightBlame,
        isLoadingBlame,
        blameGeneration,
        historyLocation,
        didResolveHistoryLocation,
        isSwapped,
        viewMode,
        softWrap,
        didResolveWrap,
        scrollRequest,
        scrollNonce,
        lineReveal,
        lineRevealNonce,
        pendingCommentReveal,
        currentBlockIndex,
        pendingChangeReveal,
        navigationWrapNotice,
        leftDocument,
        rightDocument,
        fluidLeftDocument,
        fluidRightDocument,
        unifiedDocument,
        highlighter,
        unifiedHighlighter,
        collapseUnchanged,
        didResolveCollapse,
        isResolvingCollapse,
        overriddenFolds,
        plans,
        activePlans,
        showsReloadNotice,
        didStartLoading,
        languageOverride,
        leftChangedOnDisk,
        rightChangedOnDisk,
        isOriginalLeftDirty,
        isOriginalRightDirty,
        editedSinceLastCompare,
        keptTopLine,
        // The active search's hits or current hit, or the external link, changed.
        search,
        // A save of a side started or ended (`isSaving`).
        isSaving,
    };
    Q_ENUM(Field)

    // Reads a pane's current lines (UTF-8 is not assumed: Qt strings, no line breaks).
    using PaneContentProvider = std::function<QStringList(DiffPane)>;
    // A pane's text as its editor holds it, shared (the editor copies it only at its next edit),
    // and whether its rows are the fluid layout's (whose folds a save reads from that layout).
    struct PaneSnapshot {
        std::shared_ptr<const PaneDocument> document;
        bool fluid = false;
    };
    using PaneSnapshotProvider = std::function<std::optional<PaneSnapshot>(DiffPane)>;

    // Reads no file and starts nothing; `languages` finds syntax languages for the loads.
    FileDiffViewModel(const ComparisonSession& session, DiffSettings& settings,
        std::optional<QUuid> owningSessionID = std::nullopt, LanguageDetection languages = {},
        QObject* parent = nullptr);
    ~FileDiffViewModel() override;

    // --- Constants ---
    const ComparisonSession& session() const { return session_; }
    const QUuid& owningSessionID() const { return owningSessionID_; }
    const QString& originalLeftURL() const { return originalLeftURL_; }
    const QString& originalRightURL() const { return originalRightURL_; }
    DiffSettings& settings() const { return settings_; }
    const LanguageDetection& languages() const { return languages_; }

    // The files the left and right pane show.
    const QString& leftURL() const { return isSwapped_ ? originalRightURL_ : originalLeftURL_; }
    const QString& rightURL() const { return isSwapped_ ? originalLeftURL_ : originalRightURL_; }

    // --- Loading ---
    const State& state() const { return state_; }
    bool showsProgress() const { return showsProgress_; }
    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    // Stores the rule; a different rule loads again.
    void setWhitespace(DiffOptions::Whitespace whitespace);
    DiffEngine::Algorithm algorithm() const { return algorithm_; }
    // Stores the algorithm; a different algorithm loads again.
    void setAlgorithm(DiffEngine::Algorithm algorithm);
    // A load is running (its result not applied yet).
    bool isLoading() const { return isLoading_; }

    const std::shared_ptr<const FileDiff>& fileDiff() const { return fileDiff_; }
    const std::shared_ptr<const AlignmentMap>& alignment() const { return alignment_; }
    // The maps of the fluid and unified layouts, built when their layout is first shown; their
    // outlines (folds, row counts) are there from the load on. The fluid map is kept only while
    // the fluid layout is shown without its unfolded documents (they hold its rows otherwise).
    const std::shared_ptr<const FluidMap>& fluidMap() const { return fluidMap_; }
    const std::shared_ptr<const UnifiedMap>& unifiedMap() const { return unifiedMap_; }
    const FluidMap::Outline& fluidOutline() const { return fluidOutline_; }
    const UnifiedMap::Outline& unifiedOutline() const { return unifiedOutline_; }
    // The language the last load found for the comparison's documents (none when unknown or
    // suppressed for size), whichever layout's documents are built.
    const std::optional<SyntaxLanguage>& documentLanguage() const { return documentLanguage_; }
    // The unfolded documents of the shown layout; a layout not shown has none (they are let go at
    // a switch). A switch to a layout whose documents all fold builds only the folded ones; its
    // unfolded ones are built when something reads them (a search, every fold of a pane opened).
    const std::shared_ptr<const PaneDocument>& rawLeftDocument() const { return rawLeftDocument_; }
    const std::shared_ptr<const PaneDocument>& rawRightDocument() const { return rawRightDocument_; }
    const std::shared_ptr<const PaneDocument>& rawFluidLeftDocument() const { return rawFluidLeftDocument_; }
    const std::shared_ptr<const PaneDocument>& rawFluidRightDocument() const { return rawFluidRightDocument_; }
    const std::shared_ptr<const UnifiedDocument>& rawUnifiedDocument() const { return rawUnifiedDocument_; }
    const std::shared_ptr<const TextFile>& leftFile() const { return leftFile_; }
    const std::shared_ptr<const TextFile>& rightFile() const { return rightFile_; }
    const std::shared_ptr<InlineHighlighter>& rawHighlighter() const { return rawHighlighter_; }
    const std::shared_ptr<UnifiedInlineHighlighter>& rawUnifiedHighlighter() const { return rawUnifiedHighlighter_; }
    bool isSyntaxSuppressedForSize() const { return isSyntaxSuppressedForSize_; }
    bool builtFromEditedText() const { return builtFromEditedText_; }
    std::int64_t modelGeneration() const { return modelGeneration_; }
    const std::optional<std::int64_t>& blockToRestoreAfterLoad() const { return blockToRestoreAfterLoad_; }
    void setBlockToRestoreAfterLoad(std::optional<std::int64_t> block);

    // Edited text of a side (encoded as that side's file), read by the next load in place of
    // the file.
    const std::optional<QByteArray>& pendingLeftData() const { return leftEdits_.pendingData; }
    const std::optional<QByteArray>& pendingRightData() const { return rightEdits_.pendingData; }
    // Whether the text of a dirty pane can be written in its file's encoding; captures first. A
    // text that cannot is kept as text for the loads, and only a copy in UTF-8 can hold it.
    bool fitsFileEncoding(DiffPane pane);
    bool didCaptureSinceLoad() const { return didCaptureSinceLoad_; }

    // The editor's reader of pane text, and the object that installed it.
    void setPaneContentProvider(PaneContentProvider provider, QObject* owner);
    // What a save reads the pane's text from, off the main thread; installed with the content
    // provider's owner and cleared with it. Without one a save writes the captured text.
    void setPaneSnapshotProvider(PaneSnapshotProvider provider) { paneSnapshotProvider_ = std::move(provider); }
    // Removes the provider, but only when `owner` installed it.
    void clearPaneContentProvider(QObject* owner);
    bool hasPaneContentProvider() const { return static_cast<bool>(paneContentProvider_); }

    // Number of change blocks of the alignment; 0 without one.
    std::int64_t changeBlockCount() const;

    // Stores the edited text of the dirty panes as pending data for the next load.
    void captureEditedText();
    // Reads, decodes and diffs both sides again in the background; the result is applied on the
    // main thread. A new load replaces a running one, whose result is then dropped.
    void load() override;

    // --- Blame and history ---
    const SideBlameSources& blameSources() const { return blameSources_; }
    const std::shared_ptr<const BlameResult>& leftBlame() const { return leftBlame_; }
    const std::shared_ptr<const BlameResult>& rightBlame() const { return rightBlame_; }
    bool isLoadingBlame() const { return isLoadingBlame_; }
    std::int64_t blameGeneration() const { return blameGeneration_; }
    const std::optional<GitFileLocation>& historyLocation() const { return historyLocation_; }
    bool didResolveHistoryLocation() const { return didResolveHistoryLocation_; }
    std::function<void(const GitCommit&)> onOpenCommit;

    // ---- Blame and history location (FileDiffViewModelBlame.cpp) ----
    // The shared setting. Writing a new value stores it, then loads blame when on and clears it
    // when off; writing the value it has does nothing.
    bool showsBlame() const;
    void setShowsBlame(bool shows);
    // Where each original side's blame comes from; set by a git review before the comparison
    // starts.
    void setBlameSources(SideBlameSources sources);
    // Set by a git review before the start, or found by `resolveHistoryLocation`.
    void setHistoryLocation(std::optional<GitFileLocation> location);
    // Blames both panes in the background when blame is on, the history location is known, a
    // pane has a target and the request differs from the published one. The published blame
    // stays visible until the new one arrives.
    void loadBlame();
    // Cancels a running blame and removes the published one; the next `loadBlame` always runs.
    void clearBlame();
    // The files were read again from disk: a blame read before, or still being read, describes
    // their text as it was, so it is read again (the published one stays until then).
    void reloadBlame();
    // The history location is known and a pane has something to blame.
    bool isBlameAvailable() const;
    // What the pane would blame now; nothing when it has no blame.
    std::optional<BlameTarget> blameTarget(DiffPane pane) const;
    // Names a target exactly: its parts joined by U+001F, a missing revision as "-".
    static QString blameTargetKey(const BlameTarget& target);
    // The left and right target keys joined by U+001E; a pane without a target gives "-".
    static QString blameRequestKey(const std::optional<BlameTarget>& left, const std::optional<BlameTarget>& right);
    // The key of the published blame, if any.
    const std::optional<QString>& loadedBlameKey() const { return loadedBlameKey_; }
    // Finds the compared file's repository location once per model: a location set by the
    // creator, else the record beside a written-out revision of the file history, else git for
    // the user-named files (right pane first); then loads blame. `finished` is called on the main
    // thread when the lookup is over (at once when there is nothing to look up).
    void resolveHistoryLocation(std::function<void()> finished = {});
    // The runner of the git processes of blame and the location lookup (the system runner by
    // default); it must outlive the model's background work.
    void setGitRunner(ProcessRunner& runner) { gitRunner_ = &runner; }
    // ---- end of blame and history location ----

    // --- View mode, scrolling, reveal ---
    bool isSwapped() const { return isSwapped_; }
    // Whether the documents in the panes now show the sides exchanged: `isSwapped` as of the
    // last applied comparison. Edits, saves and reverts of a pane go to the side it shows.
    bool arePanesSwapped() const override { return panesSwapped_; }
    DiffViewMode viewMode() const { return viewMode_; }
    bool softWrap() const { return softWrap_; }
    // Stores the value; a change while a side has unsaved edits reloads, keeping the block.
    void setSoftWrap(bool wrap);
    bool didResolveWrap() const { return didResolveWrap_; }
    const std::optional<ScrollRequest>& scrollRequest() const { return scrollRequest_; }
    std::int64_t scrollNonce() const { return scrollNonce_; }
    const std::optional<LineReveal>& lineReveal() const { return lineReveal_; }
    std::int64_t lineRevealNonce() const { return lineRevealNonce_; }
    const std::optional<PendingReveal>& pendingCommentReveal() const { return pendingCommentReveal_; }
    // Makes a change block of the alignment current and asks the editors to scroll to it;
    // nothing for an index outside the blocks.
    void selectBlock(std::int64_t index, bool flash);
    // Reveals a line of a pane's file in the current presentation; nothing when it has no row.
    void revealLine(std::int64_t line, DiffPane pane);
    // revealLine at once when the comparison has an alignment, else after the next load.
    void revealLineWhenLoaded(std::int64_t line, DiffPane pane);
    // Reveals a row of a pane's shown document as it is.
    void revealRow(std::int64_t row, DiffPane pane);
    // The row of the uncollapsed unified document that first shows a line of a side's file.
    std::optional<std::int64_t> unifiedRow(std::int64_t line, DiffPane side);

    // --- View mode, titles and sides as shown ---
    // Stores the presentation; a change is written to the settings and either keeps the left
    // file's line at the top of the editor (`keptTopLine`, while the editor on screen reports its
    // lines), or asks the editors to scroll to the current block, or, with unsaved edits, loads
    // again keeping the block.
    void setViewMode(DiffViewMode mode);
    const std::optional<KeptTopLine>& keptTopLine() const { return keptTopLine_; }

    // What the editor on screen shows: installed by the view that shows the model, asked by the
    // change steps and the layout switch. Clearing counts only from the owner that installed it.
    using VisibleLinesSource = std::function<std::optional<VisibleLines>()>;
    void setVisibleLinesSource(VisibleLinesSource source, QObject* owner);
    void clearVisibleLinesSource(QObject* owner);
    // None while nothing shows the comparison.
    std::optional<VisibleLines> visibleLines() const;
    // The row of the current presentation's unfolded document that shows a line of a pane's
    // file, or none.
    std::optional<std::int64_t> displayRow(std::int64_t line, DiffPane pane);
    // Captions of the two panes: the session's labels (exchanged while swapped) where given,
    // else captions made from the two paths.
    std::pair<QString, QString> paneTitles() const;
    QString leftTitle() const { return paneTitles().first; }
    QString rightTitle() const { return paneTitles().second; }
    // Caption of the whole comparison from the session's labels, or none.
    std::optional<QString> comparisonTitle() const;
    // The pane whose file is empty when exactly one is; never for a scratch comparison.
    std::optional<DiffPane> emptySide() const;
    // The request is a two-file comparison.
    bool canSwapSides() const;
    // Exchanges the panes and loads again, keeping the edits with their sides and the block.
    void swapSides();
    // The origin of the side a pane shows, and both, as shown.
    SideOrigin origin(DiffPane pane) const;
    SideOrigins shownOrigins() const;
    // The store whose tab holds the owning session, else the application's store.
    SessionStore& sessionStore() const;
    bool hasUnsavedEdits() const { return isOriginalLeftDirty_ || isOriginalRightDirty_; }

    // --- Navigation ---
    const std::optional<std::int64_t>& currentBlockIndex() const { return currentBlockIndex_; }
    const std::optional<ChangeEdge>& pendingChangeReveal() const { return pendingChangeReveal_; }
    // Selects the first or last change with flash, now when ready, else after the next load.
    void revealChange(ChangeEdge edge);
    const std::optional<QString>& navigationWrapNotice() const { return navigationWrapNotice_; }

    // --- Change navigation and summaries ---
    // How long a wrap notice stays.
    static constexpr std::chrono::milliseconds defaultWrapNoticeDuration { 2000 };
    std::chrono::milliseconds wrapNoticeDuration() const { return wrapNoticeDuration_; }
    void setWrapNoticeDuration(std::chrono::milliseconds duration) { wrapNoticeDuration_ = duration; }
    // Makes the next (previous) change block current with flash; at the last (first) block it
    // wraps around with a notice when `wrap` is set, else answers false and changes nothing. The
    // steps follow the eye: while the current block is out of sight (the user scrolled or
    // clicked the change map) they start from what is on screen, so "next" is the first change
    // at or below the top of the view and "previous" the last one above it.
    bool selectNextChange(bool wrap);
    bool selectPreviousChange(bool wrap);
    // Whether a block's left lines meet the lines on screen (an insertion between them counts).
    bool isBlockVisible(std::int64_t index, const VisibleLines& visible) const;
    // Shows a notice and hides it after wrapNoticeDuration; a newer notice restarts the time.
    void showWrapNotice(const QString& notice);
    // Stops the pending hiding of the notice (the notice stays as it is).
    void cancelWrapNoticeTask();
    // The current block counted from 1, or none.
    std::optional<std::int64_t> currentChangeNumber() const;
    bool hasChanges() const { return changeBlockCount() > 0; }
    std::int64_t blockCount(RowKind kind) const;
    std::int64_t addedBlockCount() const { return blockCount(RowKind::added); }
    std::int64_t removedBlockCount() const { return blockCount(RowKind::removed); }
    std::int64_t changedBlockCount() const { return blockCount(RowKind::changed); }
    // Lines on the right (left) side of the diff's hunks.
    std::int64_t addedLineCount() const;
    std::int64_t removedLineCount() const;
    // "2 Additions, 1 Change", "1 Deletion", or "No differences".
    QString changeSummary() const;
    // Loaded and without differences; two empty scratch sides do not count.
    bool isIdentical() const;
    // "Files are identical", or the whitespace variant when a whitespace rule is in force.
    QString identicalText() const;

    // --- Shown documents and folds ---
    const std::shared_ptr<const PaneDocument>& leftDocument() const { return leftDocument_; }
    const std::shared_ptr<const PaneDocument>& rightDocument() const { return rightDocument_; }
    const std::shared_ptr<const PaneDocument>& fluidLeftDocument() const { return fluidLeftDocument_; }
    const std::shared_ptr<const PaneDocument>& fluidRightDocument() const { return fluidRightDocument_; }
    const std::shared_ptr<const UnifiedDocument>& unifiedDocument() const { return unifiedDocument_; }
    const std::shared_ptr<InlineSpanSource>& highlighter() const { return highlighter_; }
    const std::shared_ptr<InlineSpanSource>& unifiedHighlighter() const { return unifiedHighlighter_; }
    bool collapseUnchanged() const { return collapseUnchanged_; }
    bool didResolveCollapse() const { return didResolveCollapse_; }
    bool isResolvingCollapse() const { return isResolvingCollapse_; }
    const std::set<std::int64_t>& overriddenFolds() const { return overriddenFolds_; }
    const CollapsePlans& plans() const { return plans_; }
    const CollapsePlans& activePlans() const { return activePlans_; }
    // Builds the collapse plans of the current maps, or takes `made`, plans a load made of them.
    void updateCollapsePlans(CollapsePlans* made = nullptr);
    // Builds the shown documents and span sources from the raw ones and the active plans. The
    // shown documents of a load's `folded` layout are taken from it where they still fit.
    void rebuildDocuments(FoldedLayout* folded = nullptr);

    // --- Folds ---
    // Changes the default state of every fold; a change drops every override and rebuilds.
    void setCollapseUnchanged(bool collapse);
    // Whether a fold (a run id, the same in all five plans) is shown open.
    bool isFoldOpen(std::int64_t id) const;
    // Records a fold's state; the caller rebuilds.
    void setFoldOpen(std::int64_t id, bool open);
    // Opens or closes every fold, rebuilding only when that changes anything.
    void setAllFoldsOpen(bool open);
    // The span sources of the shown documents, from the raw ones and the active plans.
    void rebuildHighlighters();
    // The active plan of a pane in the current presentation (the unified plan for both panes).
    const CollapsePlan& activePlan(DiffPane pane) const;
    // The change blocks of the side-by-side (or fluid) layout on the rows of the shown documents.
    std::vector<ChangeBlock> displayedBlocks(bool fluid) const;
    // The real lines a closed fold of a side pane hides, without line ends. `fluid` names the
    // layout whose rows the fold counts: the pane's own, which while a switch of layout captures
    // the edited text is still the layout being left, not the model's.
    QStringList foldLines(DiffPane pane, const FoldRow& fold, bool fluid);
    // The lines of `file` that the fold's rows of `rows` show (an empty line for a row past its end).
    static QStringList foldedLines(const std::vector<DisplayRow>& rows, const TextFile& file, const FoldRow& fold);
    // Lines hidden by closed folds in the current presentation.
    std::int64_t hiddenLineCount() const;
    // The most rows of the shown (raw) documents.
    std::int64_t maxRowCount() const;
    std::int64_t rawMaxRowCount() const;

    // --- External changes and language ---
    bool showsReloadNotice() const { return showsReloadNotice_; }
    bool didStartLoading() const { return didStartLoading_; }
    void setDidStartLoading(bool started) override;
    const std::optional<SyntaxLanguage>& languageOverride() const { return languageOverride_; }
    bool leftChangedOnDisk() const { return leftChangedOnDisk_; }
    bool rightChangedOnDisk() const { return rightChangedOnDisk_; }

    // --- Editing ---
    bool isOriginalLeftDirty() const override { return isOriginalLeftDirty_; }
    bool isOriginalRightDirty() const override { return isOriginalRightDirty_; }
    bool editedSinceLastCompare() const { return editedSinceLastCompare_; }
    std::optional<DiffPane> focusedPane;
    // Asks the editor to put a pane back to the document it last loaded; answers false when
    // the pane declined (the model then reads the side from disk again).
    std::function<bool(DiffPane)> revertPane;
    // Tells the editor that a save of the pane's side ended. `written`, when the save wrote it: the
    // document whose text the file now holds, the pane's save point from then on (typing during the
    // save left the pane elsewhere). Answers whether the pane shows its save point's text.
    std::function<bool(DiffPane, const std::shared_ptr<const PaneDocument>& written)> paneSaved;
    // Sets the dirty flag of the side the pane shows.
    void setDirty(bool dirty, DiffPane pane);
    // Replaces the pending bytes of the side the pane shows; `form` is the form they are written
    // in (none: their bytes tell it).
    void setPendingData(
        std::optional<QByteArray> data, DiffPane pane, std::optional<TextFile::Form> form = std::nullopt);

    // ==== External changes, reload, language, teardown (FileDiffViewModelExternal.cpp) ====
    // Starts watching and loading the first time; never again.
    void startIfNeeded();
    // Watches both original files (whichever pane shows them) for changes made by others.
    void startMonitoring() override;
    // The watcher's report: a clean comparison reloads and shows the notice. While a side holds
    // unsaved edits nothing is read: the changed sides are flagged, and a clean one keeps the text
    // its pane shows until the edits are saved or discarded, and after that too while its file is
    // gone, until the user reloads (or the file comes back).
    void handleExternalChange(const QList<QUrl>& urls);
    // Raises the reload notice for `reloadNoticeDuration`, restarting the time when raised.
    void showReloadNotice();
    // Discards every unsaved edit and compares both files as they are on disk (the user's reload:
    // a side whose file is gone is read too, and the comparison says it cannot be opened).
    void reloadFromDisk();
    // The user's language; a different language (by identifier) loads again.
    void setLanguageOverride(std::optional<SyntaxLanguage> language);
    // Detects the language again from the file names and reloads a loaded, clean comparison
    // when it changed.
    void refreshLanguage() override;
    // Cancels every task, stops watching and drops all documents; the model is done.
    void tearDown() override;
    bool isTornDown() const { return isTornDown_; }
    const FileChangeMonitor* monitor() const { return monitor_.get(); }
    std::chrono::milliseconds reloadNoticeDuration() const { return reloadNoticeDuration_; }
    void setReloadNoticeDuration(std::chrono::milliseconds duration) { reloadNoticeDuration_ = duration; }

    // ==== Editing, saving, reverting (FileDiffViewModelEditing.cpp) ====
    PaneEditState editState(DiffPane pane) const;
    PaneEditState leftEditState() const { return editState(DiffPane::left); }
    PaneEditState rightEditState() const { return editState(DiffPane::right); }
    bool isDirty(DiffPane pane) const;
    bool changedOnDisk(DiffPane pane) const;
    // Whether the file the pane shows changed on disk since the comparison read it (or last wrote
    // it), reported by the watcher or not yet: a save would replace what another program wrote.
    // A save through the other pane of the same file (a hard link, the same path on both sides)
    // counts for a pane with edits.
    bool changedOnDiskSinceRead(DiffPane pane) const override;
    // The panes the Save command writes: the only dirty one, else the focused dirty one, else
    // every dirty one.
    std::vector<DiffPane> panesSavedByCommand() const;
    void clearChangedOnDisk(DiffPane pane);
    // The original file of the side the pane shows.
    const QString& fileURL(DiffPane pane) const
    {
        return sideOf(pane) == Side::left ? originalLeftURL_ : originalRightURL_;
    }
    // File names of the dirty sides, original left first.
    QStringList dirtyFileNames() const;
    // A pane's text changed: the side becomes dirty (editable panes only). `atSavePoint`: the
    // pane's text is again what was last read or saved (the edits were undone): the side is clean,
    // and follows its file when that changed on disk meanwhile.
    void paneTextDidChange(DiffPane pane, bool atSavePoint = false);
    // Writes the pane's edited text to its own file; false (edits kept) when it cannot, and when
    // the file changed on disk since the comparison read it unless `changed` says to replace it.
    // Every way of saving a side comes here, so none writes over another program's change
    // without the user's choice.
    // The text is encoded and written off the main thread (BackgroundSave), checked against the
    // file on disk again right before the write; a further save waits for it. Typing goes on
    // meanwhile (`isSaving`): what is typed then stays unsaved. A save waiting for another one writes
    // the file the pane showed when it was asked for, wherever a swap applied meanwhile shows it.
    // `finished` gets whether the file now holds the text, on the main thread; `save` waits for
    // that (close, quit, a paste replacing the comparison).
    void startSave(DiffPane pane, ChangedFileSave changed, std::function<void(bool saved)> finished = {});
    bool save(DiffPane pane, ChangedFileSave changed = ChangedFileSave::refuse) override;
    void finishSaving() override;
    bool isSaving(DiffPane pane) const;
    // Writes the pane's text (edited or as on disk) to another file; changes nothing else. A text
    // that the file's encoding cannot hold is written as UTF-8.
    bool saveCopy(DiffPane pane, const QString& destination);
    // The pane Save Side As means: the focused pane when it is editable or holds edits, else the
    // only pane that holds edits, else the only editable one. A pane whose file went away (or
    // became read-only) keeps it while it holds edits, so that they can still be kept elsewhere.
    std::optional<DiffPane> paneToSave() const;
    QString suggestedCopyName(DiffPane pane) const;
    // The Save command: the only dirty pane, else the focused dirty pane, else both.
    bool saveDirtyPanes();
    bool saveAllDirtyPanes();
    // Discards the pane's edits.
    void revert(DiffPane pane);
    // Replaces a scratch pane by an image pasted into it, as a new comparison in this tab.
    bool pasteImage(const QMimeData* pasted, DiffPane pane);
    // Why the last save, copy or applied change of the side a pane shows was refused, for the
    // view to show; cleared by the next successful save, revert or reload.
    const std::optional<QString>& editError(DiffPane pane) const;

    // ==== Backups left by interrupted saves (FileDiffViewModelBackups.cpp) ====
    // A save that writes a file in place keeps a backup of its old text until the new text is on
    // the disk; a save killed half-way leaves that backup, which may be the only whole copy of the
    // old text. The first load and every save or copy look for such backups of the file they touch
    // and tell the user where each one is (once per comparison); nothing removes them.
    struct InterruptedSaveNotice {
        DiffPane pane = DiffPane::left;
        QString message;
    };
    // The notices found and not yet taken, oldest first.
    std::vector<InterruptedSaveNotice> takeInterruptedSaveNotices();

    // ==== Applying a change to the other side (FileDiffViewModelEditing.cpp) ====
    bool canApplyChange(DiffPane toward) const;
    // Copies the current change into the pane's text as pending edits and compares again.
    bool applyChange(DiffPane toward);
    // The current change's lines in the right pane's file.
    std::optional<DiffHunk::Range> currentChangeAfterLines() const;

    // ==== Live compare of scratch comparisons (FileDiffViewModelExternal.cpp) ====
    bool isScratchComparison() const;
    // Restarts the delay after an edit; a scratch comparison compares again when it runs out.
    void scheduleLiveCompare();
    void runLiveCompare();
    bool isLiveComparePending() const { return liveCompareTimer_.isActive(); }
    static constexpr std::chrono::milliseconds liveCompareDelay { 350 };
    // ==== end ====

    // ==== In-comparison search (FileDiffViewModelSearch.cpp) ====
    // A review's search shown in this comparison: its controller and this file's index among the
    // review's searched files (-1 matches nothing). While set, the panes draw that controller's
    // hits of the file instead of the comparison's own.
    struct ExternalSearch {
        QPointer<SearchController> controller;
        std::int64_t file = -1;
    };
    // The current hit as a pane draws it: a row of the shown (folded) document, and the pane.
    struct SearchHighlightRow {
        std::int64_t row = 0;
        DiffPane pane = DiffPane::left;
        bool operator==(const SearchHighlightRow&) const = default;
    };
    // The comparison's own search, whose host is the model.
    SearchController& search() { return search_; }
    const SearchController& search() const { return search_; }
    const std::optional<ExternalSearch>& externalSearch() const { return externalSearch_; }
    void setExternalSearch(std::optional<ExternalSearch> link);
    // The controller whose hits the panes draw: the linked one while the link is set, else the own.
    const SearchController* activeSearch() const;
    // Goes up whenever what the panes draw of the search may have changed.
    std::int64_t searchGeneration() const { return searchGeneration_; }
    // The raw documents of the current layout, without a pane that has unsaved edits; none unless
    // ready, none in the unified layout while either side has unsaved edits.
    std::vector<SearchSource> searchSources() override;
    // Opens the shut fold that hides the hit's row, then reveals the row in the hit's pane.
    void revealSearchHit(const SearchHit& hit) override;
    // The boxes a pane draws (leading, trailing, or center for the unified pane), on the rows of
    // the shown document; boxes inside shut folds are left out.
    std::vector<SearchBox> searchHighlights(SearchPanel panel);
    // The current hit's shown row and pane, or none (no current hit, or folded away).
    std::optional<SearchHighlightRow> currentSearchHighlight();
    // The pane of a panel in the current layout: center is the unified pane (left).
    std::optional<DiffPane> pane(SearchPanel panel) const;
    // A linked controller's boxes of one file for a panel, their rows being lines of the file.
    std::vector<SearchBox> externalHighlights(const SearchController& controller, std::int64_t file, SearchPanel panel);
    // ==== end of search ====

signals:
    void changed(tavlon::FileDiffViewModel::Field field);
    // A load's comparison was applied (after every field it changed was announced). Editors that
    // show the documents take them now, before any further input reaches the panes.
    void loadApplied();
    // A save, a copy or an applied change was refused or failed; `message` says why, for the user.
    void editFailed(tavlon::DiffPane pane, const QString& message);
    // Notices about backups left by interrupted saves are waiting (takeInterruptedSaveNotices).
    void interruptedSavesFound();

private:
    // --- Documents of the layouts ---
    // Builds the unfolded documents of a layout that are not built (the last load built the blocks
    // layout's and the shown one's; a switch lets go of the others), from that load's maps and
    // files; true when it built any. The fields are set without announcing them: the change of
    // layout that asks for them follows.
    // `recycled`: texts of documents let go, whose room the new texts may take.
    bool buildLayoutDocuments(DiffViewMode mode, RecycledTexts* recycled = nullptr);
    // Puts a layout's documents in that layout's fields, its unfolded ones or the shown ones,
    // without announcing them.
    void setLayoutDocuments(DiffViewMode mode, LayoutDocuments documents, bool unfolded);
    // Builds the map of the fluid or unified layout that the last load left out, from its diff and
    // the alignment's hunks (and, for the unified one, its span source). Set without announcing,
    // as the documents are.
    void buildLayoutMap(DiffViewMode mode);
    // The unified span source, from the raw one and the active unified plan.
    void rebuildUnifiedHighlighter();
    // Lets go of the unfolded and shown documents of every layout but `kept`, without announcing
    // it; returns the fields that changed, for the caller to announce once the model is consistent.
    // With `recycled`, the texts let go are kept there for new documents to reuse.
    std::vector<Field> releaseLayoutDocumentsExcept(DiffViewMode kept, RecycledTexts* recycled = nullptr);
    // The folded documents of a layout from its unfolded ones: null where those are not built,
    // unless `fromFiles`: then a document that folds is decoded folded from the files.
    LayoutDocuments shownLayoutDocuments(DiffViewMode mode, const CollapsePlans& active,
        const std::unordered_set<std::int64_t>& openIDs, bool fromFiles = false) const;
    // Whether every document of a layout folds under `active` (both panes side by side): then
    // its shown documents are decoded folded from the files, and its unfolded ones are built only
    // when something reads them (a search, every fold of a pane opened).
    bool foldsBothPanes(DiffViewMode mode, const CollapsePlans& active) const;
    // The ids of the folds shown open.
    std::unordered_set<std::int64_t> openFoldIDs() const;

    // An original side of the request.
    enum class Side { left, right };
    // What a side holds that is not on disk.
    struct SideEdits {
        // The pane's text in its file's encoding, byte-order mark and line endings: what a save
        // writes and what the next load compares.
        std::optional<QByteArray> pendingData;
        // The pane's text when its file's encoding cannot hold it (with the file it was meant
        // for): compared as it is, never written to the side's file.
        std::optional<QStringList> pendingText;
        std::shared_ptr<const TextFile> pendingTextFile;
        std::optional<TextEncodeError> captureError;
        // Why the last save, copy or applied change was refused, for the view.
        std::optional<QString> editError;
        // A side without edits whose file changed on disk while the other side held edits: its
        // text as the comparison read it, compared in place of the file until the edits are saved
        // or discarded, so that no re-compare reads the new file (or fails on a deleted one)
        // behind the user's back.
        std::optional<QByteArray> heldBytes;
        // The pending bytes hold a change applied to the side that its pane does not show yet (the
        // comparison of them has not landed): the pane's text is the side's text before it, and is
        // not read back for the side until then, or until the user types into that pane.
        bool appliedNotShown = false;
        // The form `pendingData` and `heldBytes` are written in: that of the file they were encoded
        // for, which their bytes alone may no longer show. A load reads them in it.
        std::optional<TextFile::Form> form;
        bool holdsEdits() const { return pendingData || pendingText; }
        // What a load compares in place of the side's file, if anything.
        const std::optional<QByteArray>& comparedBytes() const { return pendingData ? pendingData : heldBytes; }
    };

    // The side a pane shows now, and the pane that shows a side now.
    Side sideOf(DiffPane pane) const { return (pane == DiffPane::left) != panesSwapped_ ? Side::left : Side::right; }
    DiffPane paneOf(Side side) const
    {
        return (side == Side::left) != panesSwapped_ ? DiffPane::left : DiffPane::right;
    }
    SideOrigin sideOrigin(Side side) const
    {
        return side == Side::left ? session_.origins.left : session_.origins.right;
    }
    SideEdits& edits(Side side) { return side == Side::left ? leftEdits_ : rightEdits_; }
    const SideEdits& edits(Side side) const { return side == Side::left ? leftEdits_ : rightEdits_; }
    bool isSideDirty(Side side) const { return side == Side::left ? isOriginalLeftDirty_ : isOriginalRightDirty_; }
    // Looks for backups of `path` that interrupted saves left and queues a notice for those not
    // reported yet; the notice names `pane`.
    void lookForInterruptedSaves(const QString& path, DiffPane pane);
    void setSideDirty(Side side, bool dirty);
    void setSideChangedOnDisk(Side side, bool changed);
    const QString& sideURL(Side side) const { return side == Side::left ? originalLeftURL_ : originalRightURL_; }
    // The side's file changed on disk since the comparison read it: reported by the watcher, or
    // seen now and not reported yet (the watcher waits a moment to coalesce events).
    bool sideChangedOnDisk(Side side) const;
    // While a side holds edits: takes the changes the watcher has not reported yet as
    // changed-on-disk flags, so that a rebaseline cannot swallow them, and keeps the text of every
    // clean side whose file changed (its `heldBytes`).
    void holdChangedSides();
    // Once no side holds edits: a clean side kept in place of its changed file is read from disk
    // again by the next load, and its flag goes; one whose file is gone keeps its text and flag.
    void releaseHeldSides();
    // A kept side that the next load would read again.
    bool hasReleasableHeldSide() const;
    // Compares both files as they are on disk now (no side holds edits when this is called); a
    // side kept in place of its file that is gone since keeps showing what it showed, marked.
    void followFilesOnDisk();
    // The text a pane shows, encoded as its side's file was (the pane's lines when the editor is
    // there, else the decoded file of the last load); none without a loaded file. `form` gets the
    // form the bytes are written in.
    std::optional<QByteArray> encodedPaneText(DiffPane pane, std::optional<TextFile::Form>& form) const;
    // The pane's text is what was last read or saved again: the side is clean.
    void settleAtSavePoint(DiffPane pane);
    // Forgets the unsaved text of a side (not its dirty flag).
    void dropEdits(Side side);

    template <class T> void assign(T& field, T value, Field name);
    template <class T> void replace(T& field, T value, Field name);

    void applyLoadOutcome(ComparisonLoadOutcome outcome);
    void clearComparison();
    void finishLoad(ComparisonLoadOutcome outcome, bool swapped, qint64 startedNanoseconds, const QString& leftName,
        const QString& rightName);
    // Search: follows the model's fields and the active controller (FileDiffViewModelSearch.cpp).
    void installSearch();
    void searchInputsChanged(Field field);
    void bumpSearchGeneration();

    ComparisonSession session_;
    QUuid owningSessionID_;
    QString originalLeftURL_;
    QString originalRightURL_;
    DiffSettings& settings_;
    LanguageDetection languages_;

    State state_ = State::loading();
    bool showsProgress_ = false;
    DiffOptions::Whitespace whitespace_ = DiffOptions::Whitespace::exact;
    DiffEngine::Algorithm algorithm_ = DiffEngine::Algorithm::histogram;
    BackgroundTaskSlot loadSlot_;
    bool isLoading_ = false;
    std::shared_ptr<const FileDiff> fileDiff_;
    std::shared_ptr<const AlignmentMap> alignment_;
    std::shared_ptr<const FluidMap> fluidMap_;
    std::shared_ptr<const UnifiedMap> unifiedMap_;
    FluidMap::Outline fluidOutline_;
    UnifiedMap::Outline unifiedOutline_;
    std::optional<SyntaxLanguage> documentLanguage_;
    std::shared_ptr<const PaneDocument> rawLeftDocument_;
    std::shared_ptr<const PaneDocument> rawRightDocument_;
    std::shared_ptr<const PaneDocument> rawFluidLeftDocument_;
    std::shared_ptr<const PaneDocument> rawFluidRightDocument_;
    std::shared_ptr<const UnifiedDocument> rawUnifiedDocument_;
    std::shared_ptr<const TextFile> leftFile_;
    std::shared_ptr<const TextFile> rightFile_;
    // A number for each text a load brings (another text, another number): the blame of a side
    // with edits names the text it describes by it.
    std::uint64_t textNumbers_ = 0;
    std::uint64_t leftFileNumber_ = 0;
    std::uint64_t rightFileNumber_ = 0;
    std::shared_ptr<InlineHighlighter> rawHighlighter_;
    std::shared_ptr<UnifiedInlineHighlighter> rawUnifiedHighlighter_;
    // The long pairs' inline diffs, made with the load, for both span sources.
    std::shared_ptr<const LongPairDiffs> longPairs_;
    bool isSyntaxSuppressedForSize_ = false;
    bool builtFromEditedText_ = false;
    SideEdits leftEdits_;
    SideEdits rightEdits_;
    bool didCaptureSinceLoad_ = false;
    PaneContentProvider paneContentProvider_;
    PaneSnapshotProvider paneSnapshotProvider_;
    QPointer<QObject> paneContentOwner_;
    std::int64_t modelGeneration_ = 0;
    std::optional<std::int64_t> blockToRestoreAfterLoad_;

    SideBlameSources blameSources_;
    std::shared_ptr<const BlameResult> leftBlame_;
    std::shared_ptr<const BlameResult> rightBlame_;
    bool isLoadingBlame_ = false;
    std::int64_t blameGeneration_ = 0;
    std::optional<QString> loadedBlameKey_;
    QString loadingBlameKey_; // the request of the run under way while `isLoadingBlame_`
    QString loadedBlameExchangedKey_; // `loadedBlameKey_` with the panes' targets exchanged
    std::optional<GitFileLocation> historyLocation_;
    bool didResolveHistoryLocation_ = false;
    // Blame follows its file: published blame is always for the panes as they show their sides
    // (`panesSwapped_`); a swap exchanges it when the panes change.
    void exchangePublishedBlame();
    // ---- Blame and history location tasks ----
    BackgroundTaskSlot blameSlot_ { this };
    BackgroundTaskSlot historySlot_ { this };
    ProcessRunner* gitRunner_ = &SystemProcessRunner::shared();
    // ---- end of blame and history location tasks ----

    bool isSwapped_ = false;
    bool panesSwapped_ = false;
    DiffViewMode viewMode_ = DiffViewMode::blocks;
    bool softWrap_ = false;
    bool didResolveWrap_ = false;
    std::optional<ScrollRequest> scrollRequest_;
    std::int64_t scrollNonce_ = 0;
    std::optional<LineReveal> lineReveal_;
    std::int64_t lineRevealNonce_ = 0;
    std::optional<PendingReveal> pendingCommentReveal_;

    std::optional<std::int64_t> currentBlockIndex_;
    std::optional<KeptTopLine> keptTopLine_;
    VisibleLinesSource visibleLinesSource_;
    QPointer<QObject> visibleLinesOwner_;
    std::optional<ChangeEdge> pendingChangeReveal_;
    std::optional<QString> navigationWrapNotice_;

    // --- Navigation, presentation and fold state ---
    // Counts wrap notices; a hiding timer acts only for the notice it was started for.
    std::int64_t wrapNoticeGeneration_ = 0;
    std::chrono::milliseconds wrapNoticeDuration_ = defaultWrapNoticeDuration;
    // The pair of active plans the side-by-side span source maps with in a presentation.
    std::pair<const CollapsePlan*, const CollapsePlan*> layoutPlans(DiffViewMode mode) const;

    std::shared_ptr<const PaneDocument> leftDocument_;
    std::shared_ptr<const PaneDocument> rightDocument_;
    std::shared_ptr<const PaneDocument> fluidLeftDocument_;
    std::shared_ptr<const PaneDocument> fluidRightDocument_;
    std::shared_ptr<const UnifiedDocument> unifiedDocument_;
    std::shared_ptr<InlineSpanSource> highlighter_;
    std::shared_ptr<InlineSpanSource> unifiedHighlighter_;
    bool collapseUnchanged_ = false;
    bool didResolveCollapse_ = false;
    bool isResolvingCollapse_ = false;
    std::set<std::int64_t> overriddenFolds_;
    CollapsePlans plans_;
    CollapsePlans activePlans_;

    bool showsReloadNotice_ = false;
    bool didStartLoading_ = false;
    std::optional<SyntaxLanguage> languageOverride_;
    bool leftChangedOnDisk_ = false;
    bool rightChangedOnDisk_ = false;

    bool isOriginalLeftDirty_ = false;
    bool isOriginalRightDirty_ = false;
    bool editedSinceLastCompare_ = false;

    // ==== External changes, editing, live compare ====
    struct SaveRequest {
        // The side whose file is saved: the one the pane showed when the save was asked for. A swap
        // applied before the save starts moves that side to the other pane; the save follows it.
        Side side = Side::left;
        ChangedFileSave changed = ChangedFileSave::refuse;
        // For `replace`: the file as it was when the user chose to replace it.
        std::optional<FileSnapshot> agreed;
        std::function<void(bool)> finished;
    };
    // Starts the save asked for once the saves asked before it ended: none (refused, and said
    // why) when it may not write.
    std::optional<StartedSave> beginSave(SaveRequest request);
    // What a save of the side writes, made on the save thread: the pane's text read in place and
    // encoded as its file was, or the captured bytes; none (refused, and said why) when there is
    // nothing it may write.
    std::function<std::expected<SaveBytes, TextEncodeError>()> savedBytes(DiffPane pane);
    // The lines folds of the pane stand for, read off the main thread from what this load holds.
    PaneEditing::FoldTextProvider frozenFoldText(DiffPane pane, bool fluid);
    void saveEnded(const SaveRequest& request, Side side, const QString& path, const SaveOutcome& outcome);
    void refuseSave(DiffPane pane, const QString& logLine, const QString& message);

    std::unique_ptr<FileChangeMonitor> monitor_;
    QTimer reloadNoticeTimer_;
    QTimer liveCompareTimer_;
    // Whether the request holds scratch files, for the request and scratch folder it was found for
    // (finding it resolves paths, and typing asks on every key).
    struct ScratchAnswer {
        ComparisonRequest request;
        QString directory;
        bool isScratch = false;
    };
    mutable std::optional<ScratchAnswer> scratchAnswer_;
    std::chrono::milliseconds reloadNoticeDuration_ { 6000 };
    bool isTornDown_ = false;
    bool timersConnected_ = false;
    void connectTimers();
    // ==== end ====

    // ==== Search ====
    SearchController search_;
    std::optional<ExternalSearch> externalSearch_;
    QMetaObject::Connection externalSearchConnection_;
    std::int64_t searchGeneration_ = 0;
    bool searchRefreshScheduled_ = false;
    // The texts a search read: those of one load (its alignment) in one layout. The panes draw the
    // own search's hits only while they show the texts its last applied run read; until the run
    // over new texts (a load, a swap, another layout) comes in, its hits would land on other rows.
    struct SearchedTexts {
        std::weak_ptr<const AlignmentMap> alignment;
        DiffViewMode viewMode = DiffViewMode::blocks;
    };
    std::optional<SearchedTexts> searchReadTexts_;
    std::optional<SearchedTexts> searchedTexts_;
    bool showsSearchedTexts() const;
    // Whether the pane a panel of the own search names holds unsaved edits (it is not searched).
    bool ownSearchPaneIsEdited(SearchPanel panel) const;
    // ==== end of search ====

    // ==== Backups left by interrupted saves ====
    std::vector<InterruptedSaveNotice> interruptedSaveNotices_;
    // Each backup is told once per comparison.
    InterruptedSaveNotices backupNotices_;
    bool lookedForInterruptedSaves_ = false;
    // ==== end of backups ====

    // ==== Saving ====
    // The side being written, and whether its pane changed meanwhile (then it stays unsaved).
    std::optional<Side> savingSide_;
    bool changedWhileSaving_ = false;
    // The pane's document the running save writes, its save point once written.
    std::shared_ptr<const PaneDocument> savingDocument_;
    // Last: it waits for a running save, which reads this load's files, before anything goes.
    BackgroundSave saving_;
    // ==== end of saving ====
};

// Field writes, shared by the source files of the model: `assign` announces only a changed value,
// `replace` every write.
template <class T> void FileDiffViewModel::assign(T& field, T value, Field name)
{
    if (storeChanged(field, std::move(value)))
        emit changed(name);
}

template <class T> void FileDiffViewModel::replace(T& field, T value, Field name)
{
    field = std::move(value);
    emit changed(name);
}

} // namespace tavlon
