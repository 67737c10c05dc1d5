#pragma once

#include "Comparison/ComparisonLoad.h"
#include "Settings/DiffViewMode.h"
#include "Comparison/LanguageDetection.h"
#include "Git/GitFileLocation.h"
#include "Jobs/MergeGitContext.h"
#include "Merge/MergeFolds.h"
#include "Merge/MergeLoad.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeSplitBridge.h"
#include "Merge/MergeSplitView.h"
#include "Settings/SettingChoices.h"
#include "Sessions/ComparisonSession.h"
#include "Sessions/FileSnapshot.h"
#include "Search/SearchController.h"
#include "Search/SearchHost.h"
#include "Sessions/BackgroundSave.h"
#include "Support/BackgroundTask.h"
#include "Support/InterruptedSaveNotices.h"
#include "Windows/CachedModels.h"
#include "Support/ChangedField.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

class QWidget;

namespace tavlon {

class DiffSettings;
class FileChangeMonitor;
class MergeSideInlineHighlighter;
class MergeSplitView;

class SessionStore;

// The model of one merge tab: the three inputs and the output of a merge session, loading them,
// the editable result, the current decision and the counts the window shows, saving, the git
// operation around a merge that git's merge tool started, and the watching of the inputs.
// Main thread only. `changed` is emitted whenever an observed value changed; the counters
// (`modelGeneration`, `revealNonce`, `rowRevealNonce`, `foldGeneration`) on every increment.
class MergeViewModel : public QObject, public CachedMergeModel, public SearchHost {
    Q_OBJECT
public:
    using State = ComparisonState;
    using LoadOutcome = MergeLoadOutcome;
    using Payload = MergePayload;

    struct RevealRequest {
        std::int64_t decisionID = 0;
        std::int64_t nonce = 0;
        friend bool operator==(const RevealRequest&, const RevealRequest&) = default;
    };

    // Where the model gets what lies outside it; tests pass their own.
    struct Environment {
        LanguageDetection languages;
        // The program git context lookups start ("/usr/bin/env", which finds git).
        QString gitProgram = QStringLiteral("/usr/bin/env");
        // Whether the session came from a job ticket of git's merge tool (leftovers and git
        // context apply to those only).
        std::function<bool(const QUuid& sessionID)> isJobMerge;
        // The inputs the job ticket named, while its launcher waits on the merge: the files of
        // that run of git's merge tool are git's until it has the answer, and are never swept.
        std::function<QStringList(const QUuid& sessionID)> waitingToolInputs;
        // The inputs of every merge whose launcher waits, in any window: another run of git's merge
        // tool on the same output has files of its own beside it, which are never swept either.
        std::function<QStringList()> allWaitingToolInputs;
        // The store that records saved merges; none: the store holding the session, else shared.
        std::function<SessionStore*(const QUuid& sessionID)> storeForSession;
        // Runs on a thread that makes the sides' whole documents (for a search, or for the side
        // panes' arrangement or folds), before it makes them (for tests, to hold it there). `abandoned`
        // turns true once the model waits for the thread to end (the texts are about to go): the
        // documents are then not made.
        std::function<void(const std::atomic<bool>& abandoned)> beforeSideDocuments;
        // A change of the side panes' arrangement or folds whose documents would take the main
        // thread long (to make, or to compare with what the panes show: either side of this many
        // rows, not both the sides' unfolded documents) has them made and compared on that thread
        // first; tests lower it.
        std::int64_t preparedSidesFromRows = 100000;
    };

    MergeViewModel(const ComparisonSession& session, DiffSettings& settings, Environment environment,
        QObject* parent = nullptr);
    MergeViewModel(const ComparisonSession& session, DiffSettings& settings);
    ~MergeViewModel() override;

    // --- inputs ----------------------------------------------------------------------------------
    const ComparisonSession& session() const { return session_; }
    const QString& basePath() const { return basePath_; }
    const QString& localPath() const { return localPath_; }
    const QString& remotePath() const { return remotePath_; }
    const QString& outputPath() const { return outputPath_; }
    QString outputFileName() const override;
    std::optional<QString> outputFolderName() const;
    const MergeMarkerLabels& labels() const { return labels_; }

    // --- state -----------------------------------------------------------------------------------
    const State& state() const { return state_; }
    bool isReady() const { return state_.kind() == State::Kind::ready; }
    bool showsProgress() const { return showsProgress_; }
    const std::optional<MergeGitContext>& gitContext() const { return gitContext_; }
    const std::optional<SyntaxLanguage>& language() const { return language_; }
    bool isSyntaxSuppressedForSize() const { return isSyntaxSuppressedForSize_; }
    bool softWrap() const { return softWrap_; }
    void setSoftWrap(bool wrap);
    DiffViewMode viewMode() const { return viewMode_; }
    void setViewMode(DiffViewMode mode);
    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    DiffEngine::Algorithm algorithm() const { return algorithm_; }
    // A new rule or algorithm re-runs the merge: at once while nothing is unsaved, else only after
    // `confirmRecompute` (`pendingRecompute` asks the window to ask the user).
    void setWhitespace(DiffOptions::Whitespace whitespace);
    void setAlgorithm(DiffEngine::Algorithm algorithm);
    bool pendingRecompute() const { return pendingRecompute_; }
    void confirmRecompute();
    // Puts the option back as it was before the change that waits, re-running nothing.
    void cancelRecompute();
    std::int64_t conflictCount() const { return conflictCount_; }
    std::int64_t decisionCount() const { return decisionCount_; }
    std::int64_t additionCount() const { return additionCount_; }
    std::int64_t changeCount() const { return changeCount_; }
    std::int64_t unresolvedCount() const override { return unresolvedCount_; }
    std::optional<std::int64_t> currentDecisionID() const { return currentDecisionID_; }
    std::optional<std::int64_t> currentDecisionNumber() const { return currentDecisionNumber_; }
    bool isDirty() const { return isDirty_; }
    bool isCleanSaved() const override { return isCleanSaved_; }
    const std::optional<RevealRequest>& revealRequest() const { return revealRequest_; }
    std::int64_t modelGeneration() const { return modelGeneration_; }
    std::int64_t foldGeneration() const { return foldGeneration_; }
    const QList<QString>& externalChanges() const { return externalChanges_; }
    bool hasExternalChanges() const { return !externalChanges_.isEmpty(); }
    // "Local changed on disk. Reloading re-runs the merge from the new files and discards the
    // decisions you've made." with every changed input named, in the order base, local, remote.
    QString externalChangeMessage() const;
    // Re-runs the merge from the inputs as they are now (the banner's reload and the reload
    // command): the banner goes, the watcher takes the files as they are as its new baseline.
    void reloadAfterExternalChange();
    // Keeps the current merge; a file that changes again is reported again.
    void dismissExternalChanges();
    // An output encoding that could not hold the result at the last save.
    const std::optional<TextEncodeError>& encodingRefusal() const { return encodingRefusal_; }

    // The loaded merge (none before a load was applied and after `close`).
    MergeResultController* controller() const { return controller_.get(); }
    const MergePayload* payload() const { return payload_.get(); }
    const std::shared_ptr<const MergePayload>& sharedPayload() const { return payload_; }
    // The word-level emphasis of the side panes, made with each applied load.
    const std::shared_ptr<MergeSideInlineHighlighter>& sideHighlighter() const { return sideHighlighter_; }
    // The merge editor built for the loaded merge (its editor host sets it).
    MergeSplitView* splitView() const;
    void setSplitView(MergeSplitView* view);
    const std::vector<std::int64_t>& decisionOrder() const { return decisionOrder_; }
    const std::vector<std::int64_t>& conflictOrder() const { return conflictOrder_; }

    QString localSideTitle() const;
    QString remoteSideTitle() const;
    bool hasDecisions() const { return decisionCount_ > 0; }
    std::int64_t maxRowCount() const;

    // --- loading ---------------------------------------------------------------------------------
    // Watches the inputs and loads.
    void start();
    bool hasStarted() const { return hasStarted_; }
    // Runs the merge from the files on disk again; every load discards the decisions made so far.
    void load();
    void apply(LoadOutcome outcome);
    void countsDidChange(bool userEdit);
    void close() override;
    void refreshLanguage() override;
    // Inputs above this many bytes together show progress while loading.
    static constexpr std::int64_t progressThreshold = 2097152;

    // --- navigation and resolutions --------------------------------------------------------------
    void setCurrentDecision(std::int64_t decisionID);
    void nextChange();
    void previousChange();
    void nextUnresolvedConflict();
    void previousUnresolvedConflict();
    std::vector<std::int64_t> unresolvedDecisionIDs() const;
    void resolveCurrent(const Resolution& resolution, bool advance);
    void takeAll(const Resolution& resolution);
    void revertToUnresolved();
    void restoreAutoMerge();
    void clearRegion();
    void revertWholeMerge();
    // Builds the current decision from lines selected in a side pane (see `selectedSideLines`).
    void composeSelectedLines(bool remote, bool append);
    bool hasUnresolved() const { return unresolvedCount_ > 0; }
    bool currentIsAutoMerged() const;
    bool currentIsComposed() const;
    bool canRevert() const;
    std::optional<QString> baseTextOfCurrentDecision() const;
    // The lines selected in the local (false) or remote (true) pane inside the current decision;
    // the merge editor installs it.
    std::function<std::vector<ComposedLine>(bool remote)> selectedSideLines;

    // --- folds -----------------------------------------------------------------------------------
    // A fold is named by the index of its unchanged segment. `collapseUnchanged` is the default of
    // every fold; `overriddenFolds` the folds whose state is the opposite of it.
    const MergeFolds& folds() const { return folds_; }
    bool collapseUnchanged() const { return collapseUnchanged_; }
    // A change of the default by the user forgets the single folds' states.
    void setCollapseUnchanged(bool collapse);
    const std::set<std::int64_t>& overriddenFolds() const { return overriddenFolds_; }
    bool isFoldOpen(std::int64_t id) const;
    // Records a fold's wanted state; the caller bumps the fold generation.
    void setFoldOpen(std::int64_t id, bool open);
    void setAllFolds(bool open);
    // The panes ask to open folds (an edit or a click reached into them), or all of them.
    void openFolds(const std::set<std::int64_t>& ids, bool all);
    // A fold control was clicked: it showed the fold open or closed; Alt asks for every fold.
    void toggleFold(std::int64_t id, bool shownOpen, bool all);
    // The candidates whose folds are open.
    std::unordered_set<std::int64_t> openFoldIDs() const;
    // An arrangement or fold change whose side panes need the sides' whole documents, or have their
    // documents made ahead (`preparedSidesFromRows`), while these are made on a thread of their own:
    // `viewMode`, `collapseUnchanged` and the folds still tell what the panes show, and the change
    // (the last one asked for) is shown once they are made.
    bool awaitsSideDocuments() const { return pendingLayout_.has_value(); }
    // Whether the side panes' documents of a change are being made ahead (`takePreparedSides`),
    // also for one no longer asked for.
    bool preparesSideDocuments() const { return preparingSides_.has_value(); }
    // The side panes' documents made ahead for the arrangement (fluid or blocks) and folds the
    // editor is about to show, handed over once; none when they were made for another.
    std::shared_ptr<const MergeSplitView::PreparedSides> takePreparedSides(
        bool fluid, const MergeFolds& folds, const std::unordered_set<std::int64_t>& open);
    // The closed fold hiding a result row, or a side row of the local (false) or remote pane.
    std::optional<std::int64_t> closedFold(std::int64_t resultRow) const;
    std::optional<std::int64_t> closedSideFold(std::int64_t sideRow, bool remote) const;
    // Lines the closed folds of the result hide.
    std::int64_t hiddenLineCount() const;
    // Opens a fold for a reveal (a search hit in it) and bumps the generation; false when none opened.
    bool openFoldForReveal(std::optional<std::int64_t> id);

    // --- search (MergeViewModelSearch.cpp) ----------------------------------------------------------
    // The merge's own search, whose host is the model; it searches again whenever the result or the
    // layout changes while its bar shows a query.
    SearchController& search() { return search_; }
    const SearchController& search() const { return search_; }
    std::vector<SearchSource> searchSources() override;
    void revealSearchHit(const SearchHit& hit) override;
    // The sides' whole documents, which a merge shown folded has not made, are made on a thread of
    // their own before the first search of the sides reads them.
    void prepareSearch(std::function<void()> completion) override;
    // A side hit of the last run moves to its line's row in the arrangement the sides show now.
    SearchHit hitInNextTexts(const SearchHit& hit) const override;
    // Scrolls a pane to a row of its document; the editor follows `searchRevealNonce`.
    void revealRow(std::int64_t row, int pane);
    const std::optional<MergeSplitSource::RowReveal>& rowReveal() const { return rowReveal_; }
    std::int64_t searchRevealNonce() const { return searchRevealNonce_; }
    // Goes up with every new set of hits or a new current hit.
    std::int64_t searchGeneration() const { return searchGeneration_; }
    // The boxes of the three panes, as the search found them, with the current hit; none of a pane
    // whose rows are no longer those the search read (another load, or the sides in the other
    // arrangement), until the run over the texts shown comes in.
    MergeSplitSource::SearchBoxes searchBoxes() const;

    // --- saving ----------------------------------------------------------------------------------
    // The result is encoded and written off the main thread (BackgroundSave); a further save waits
    // for it. What changes while it runs (typing goes on) stays unsaved. An output that changed on disk
    // since the merge read or wrote it is written over only when `changed` is `replace`: the user
    // chose to replace the file as it is now. Otherwise the save is refused, and `saveFailed` says
    // so. The changed output is looked for when the save is asked for and again right before the
    // write. `finished` gets whether the output now holds the result, on the main thread.
    bool canSave() const override { return controller_ && isReady(); }
    void startSave(ChangedFileSave changed, std::function<void(bool saved)> finished = {}) override;
    // Saves in UTF-8 after the output encoding refused the result.
    void startSaveAsUTF8(ChangedFileSave changed, std::function<void(bool saved)> finished = {});
    // The same, waiting for the outcome (the close and quit questions, which go on only after it).
    bool save(ChangedFileSave changed = ChangedFileSave::refuse) override;
    bool saveAsUTF8(ChangedFileSave changed = ChangedFileSave::refuse);
    bool isSaving() const { return saving_.isBusy(); }
    void finishSaving() override;
    // The output file as it is on disk now, and whether that is not what the merge last read or
    // wrote: a re-run of the inputs keeps what the merge knows of the output.
    FileSnapshot outputOnDisk() const override;
    bool outputChangedOnDisk() const override;
    // Sweeps the leftovers of git's merge tool beside the output (when the merge came from the tool
    // and the preference is on): the files are found now, and go to the Trash from background work,
    // since telling the user's own files from the tool's asks git.
    void cleanUpLeftovers() override;
    bool closingRestoresGitsCopy() const override;

    // --- git context -----------------------------------------------------------------------------
    void refreshGitContext();
    // The output file's place in its repository, for the file-history rail; none until found and
    // when the file lies in no work tree.
    const std::optional<GitFileLocation>& historyLocation() const { return historyLocation_; }
    // Looks the location up once, off the main thread; `finished` runs on the main thread when the
    // lookup ends (at once when it already did). Nothing runs when the model goes first.
    void prepareHistoryLocation(std::function<void()> finished = {});

Q_SIGNALS:
    void changed();
    void modelGenerationChanged();
    void revealRequested();
    void foldGenerationChanged();
    // The merge is being closed: editors kept for it let go of it now.
    void closing();
    // Writing the output failed: `message` names the file and gives the system's reason.
    void saveFailed(const QString& message);
    // A save the window asked for wrote nothing: the output's encoding cannot hold the result. The
    // view that shows the merge when the save ends offers to save it as UTF-8; `agreed` is the output
    // the user chose to replace, if any.
    void utf8SaveOffered(const std::optional<FileSnapshot>& agreed);
    // A save of the output killed half-way (by an earlier run or another program) left a backup of
    // its old text beside it: `message` says where. Looked for when the merge starts and after each
    // save; each backup is told once, and nothing removes it.
    void interruptedSaveFound(const QString& message);

private:
    // Stores a value and announces it only when it changed.
    template <typename T> void assign(T& field, const T& value);
    void startMonitoring();
    void lookUpGitContext();
    void inputsChanged(const QList<QString>& paths);
    // Takes the folds the load made and, at the first load, the default it settled (`MergeLoad::settledCollapse`).
    void rebuildFolds(MergePayload& payload);
    void bumpFoldGeneration();
    // Waits for the sides' whole documents a search or a layout change has being made (those not
    // begun yet are not made): they read the controller's texts, which must stay until then.
    void finishSideDocuments();
    // Makes the sides' whole documents of the blocks (false) and the fluid (true) arrangements
    // named on a thread of its own, then queues `completion` on the main thread.
    // `work`, if any, runs on that thread after them, unless abandoned.
    void startSideDocuments(std::vector<bool> arrangements, std::function<void()> completion,
        std::function<void(const std::atomic<bool>& abandoned)> work = {});

    // The side panes' arrangement and folds: as shown, or as last asked for.
    struct SideLayout {
        DiffViewMode mode = DiffViewMode::blocks;
        bool collapse = false;
        std::set<std::int64_t> overridden;
        bool isOpen(std::int64_t id) const { return overridden.contains(id) == collapse; }
        void setOpen(std::int64_t id, bool open);
        friend bool operator==(const SideLayout&, const SideLayout&) = default;
    };
    SideLayout shownLayout() const { return { viewMode_, collapseUnchanged_, overriddenFolds_ }; }
    SideLayout wantedLayout() const { return pendingLayout_ ? *pendingLayout_ : shownLayout(); }
    // Shows a layout at once when the side panes have the whole documents it needs, else has them
    // made and shows it then (unless another was asked for meanwhile).
    void requestLayout(SideLayout wanted);
    void showLayout(const SideLayout& layout);
    // The arrangements (false: blocks, true: fluid) whose whole side documents showing `layout`
    // needs and the payload has not made yet.
    std::vector<bool> missingSideDocuments(const SideLayout& layout) const;
    void layoutDocumentsMade(std::int64_t generation);
    // Reveals the hit that waited for a layout change, its side row moved to the same line's row of
    // the arrangement the panes show now.
    void revealDeferredRow();
    // The row of a side's whole document in one arrangement (blocks or fluid) that shows the line
    // shown on `row` of the other's.
    std::int64_t sameLineRow(std::int64_t row, bool remote, bool fromFluid, bool toFluid) const;
    // Whether showing `layout` has the side panes' documents made ahead (`preparedSidesFromRows`),
    // and has them made.
    bool needsPreparedSides(const SideLayout& layout) const;
    void startPreparingSides(const SideLayout& layout);
    bool showsFluidSides(const SideLayout& layout) const
    {
        return layout.mode == DiffViewMode::fluid || (layout.mode == DiffViewMode::unified && sidesFluid_);
    }
    std::unordered_set<std::int64_t> openFoldIDs(const SideLayout& layout) const;
    void installSearch();
    // Re-runs the merge for a changed option, or waits for the user when that loses decisions.
    void requestRecompute(std::function<void()> revert);
    // Sets an option the merge is computed with and asks for a recompute; a refused recompute puts
    // the old value back.
    template <typename T> void setRecomputingOption(T MergeViewModel::*option, T value);
    void scheduleSearchRefresh();
    // One save asked for: in UTF-8 or the output's encoding, what may be written over, and who waits.
    struct SaveRequest {
        bool inUTF8 = false;
        ChangedFileSave changed = ChangedFileSave::refuse;
        // For `replace`: the output as it was when the user chose to replace it.
        std::optional<FileSnapshot> agreed;
        std::function<void(bool)> finished;
    };
    void startSave(SaveRequest request);
    // Starts the save asked for once the saves asked before it ended: none (refused, and said
    // why) when it may not write.
    std::optional<StartedSave> beginSave(SaveRequest request);
    void saveEnded(const SaveRequest& request, const SaveOutcome& outcome, std::int64_t unresolved);
    void refuseSave(const QString& logLine, const QString& message);
    void lookForInterruptedSaves();
    // After a save wrote the result: `written` is the output as it was right after the write.
    void markSaved(std::int64_t unresolved, const FileSnapshot& written);
    // The store that records the session's saved merge.
    SessionStore& savedMergeStore() const;
    double lineHeightFor(const QFont& font) const;

    ComparisonSession session_;
    DiffSettings& settings_;
    Environment environment_;
    QString basePath_;
    QString localPath_;
    QString remotePath_;
    QString outputPath_;
    InterruptedSaveNotices backupNotices_;
    QUuid jobID_;
    MergeMarkerLabels labels_ { "LOCAL", "BASE", "REMOTE" };

    State state_ = State::loading();
    bool showsProgress_ = false;
    bool hasStarted_ = false;
    std::optional<MergeGitContext> gitContext_;
    std::optional<SyntaxLanguage> language_;
    bool isSyntaxSuppressedForSize_ = false;
    bool softWrap_ = false;
    bool didResolveWrap_ = false;
    DiffViewMode viewMode_;
    DiffOptions::Whitespace whitespace_;
    DiffEngine::Algorithm algorithm_ = DiffEngine::Algorithm::histogram;
    std::int64_t conflictCount_ = 0;
    std::int64_t decisionCount_ = 0;
    std::int64_t additionCount_ = 0;
    std::int64_t changeCount_ = 0;
    std::int64_t unresolvedCount_ = 0;
    std::optional<std::int64_t> currentDecisionID_;
    std::optional<std::int64_t> currentDecisionNumber_;
    bool isDirty_ = false;
    bool isCleanSaved_ = false;
    // The output was written at least once by this merge.
    bool hasWrittenOutput_ = false;
    std::optional<RevealRequest> revealRequest_;
    std::int64_t revealNonce_ = 0;
    std::int64_t modelGeneration_ = 0;
    std::int64_t foldGeneration_ = 0;
    QList<QString> externalChanges_;
    MergeFolds folds_;
    bool collapseUnchanged_ = false;
    bool didResolveCollapse_ = false;
    bool isResolvingCollapse_ = false;
    std::set<std::int64_t> overriddenFolds_;
    std::optional<TextEncodeError> encodingRefusal_;
    bool isAdjustingOptions_ = false;
    bool pendingRecompute_ = false;
    std::function<void()> pendingRevert_;

    std::unique_ptr<MergeResultController> controller_;
    std::shared_ptr<const MergePayload> payload_;
    // After the controller and the payload, whose files and maps it reads: it goes first.
    std::shared_ptr<MergeSideInlineHighlighter> sideHighlighter_;
    QPointer<QWidget> splitView_;
    std::vector<std::int64_t> decisionOrder_;
    std::vector<std::int64_t> conflictOrder_;
    // The output as the merge last read or wrote it: taken when the merge first loads and after
    // each save, and kept by every re-run of the inputs (the output is none of them).
    FileSnapshot outputSnapshot_;
    bool tookOutputSnapshot_ = false;
    // The result changed while a save was writing it: the save leaves it unsaved.
    bool changedWhileSaving_ = false;
    std::unique_ptr<FileChangeMonitor> monitor_;
    BackgroundTaskSlot loadTask_;
    BackgroundTaskSlot gitContextTask_;
    std::optional<GitFileLocation> historyLocation_;
    bool didPrepareHistoryLocation_ = false;
    bool isPreparingHistoryLocation_ = false;
    std::vector<std::function<void()>> historyLocationWaiters_;
    BackgroundTaskSlot historyLocationTask_;
    QElapsedTimer loadClock_;
    std::optional<MergeSplitSource::RowReveal> rowReveal_;
    // A search hit's reveal waiting for the layout change that opens its fold, and whether its side
    // row is one of the fluid arrangement's (else the blocks') whole documents.
    std::optional<MergeSplitSource::RowReveal> deferredRowReveal_;
    bool deferredRevealFluid_ = false;
    // Whether the search's hits are of the fluid arrangement's side documents (else the blocks'), and
    // whether the last run to read its texts read those (its hits are the search's once it ends).
    bool searchedFluid_ = false;
    bool searchReadFluid_ = false;
    // The load whose texts the search's hits are of, and the one the last run to read its texts
    // read: hits of another load's texts are not drawn.
    std::weak_ptr<const MergePayload> searchedPayload_;
    std::weak_ptr<const MergePayload> searchReadPayload_;
    std::int64_t searchRevealNonce_ = 0;
    std::int64_t searchGeneration_ = 0;
    bool searchRefreshScheduled_ = false;
    // A run was in progress when a refresh was asked for: it read the texts before the change.
    bool searchRunWasStale_ = false;
    // After the controller, whose inputs a running save reads: it waits for the save as it goes.
    BackgroundSave saving_;
    // Last: it goes first, before anything its host reads.
    SearchController search_;
    // One a search run or layout change; a later run's waits on the earlier one's documents.
    std::vector<std::future<void>> sideDocuments_;
    // Turns true when the model waits for those threads; a new flag for the threads started after.
    std::shared_ptr<std::atomic<bool>> sideDocumentsAbandoned_ = std::make_shared<std::atomic<bool>>(false);
    // The layout asked for while its documents are made; the arrangements being made for it, and
    // the generation its threads' completions must match (a load or close starts a new one).
    std::optional<SideLayout> pendingLayout_;
    bool makingLayoutDocuments_[2] = { false, false };
    std::int64_t layoutDocumentsGeneration_ = 0;
    // The layout whose side panes' documents are being made ahead, and the last ones made.
    std::optional<SideLayout> preparingSides_;
    std::shared_ptr<const MergeSplitView::PreparedSides> preparedSides_;
    // The arrangement the side panes last showed (the unified view keeps it loaded).
    bool sidesFluid_ = false;
};

// Defined here: the model's source files all use it, so each must see its definition (a release build
// inlines the one instance of a source file and leaves the others unresolved).
template <typename T> void MergeViewModel::assign(T& field, const T& value)
{
    if (storeChanged(field, value))
        Q_EMIT changed();
}

} // namespace tavlon
