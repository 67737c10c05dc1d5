#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "Comparison/FileDiffViewModel.h"
#include "Git/GitChangeScanner.h"
#include "Git/GitCommitLog.h"
#include "Git/GitCommit.h"
#include "Git/GitDiffScope.h"
#include "Git/GitFileChange.h"
#include "Git/GitFileLocation.h"
#include "Git/GitNameStatus.h"
#include "Git/PullRequestContext.h"
#include "Git/RepositoryChange.h"
#include "History/FileHistoryContext.h"
#include "Review/PairsManifest.h"
#include "Review/PathOutline.h"
#include "Review/ReviewOutline.h"
#include "Review/ReviewLiveUpdates.h"
#include "Review/ReviewNotifying.h"
#include "Review/ReviewScanResult.h"
#include "Review/ReviewTask.h"
#include "Review/ReviewWrites.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonSession.h"
#include "Sessions/SideOrigin.h"
#include "Support/BackgroundTask.h"
#include "Support/ProcessRunner.h"
#include "Support/RawValueEnum.h"
#include "Windows/CachedModels.h"

class QTimer;

namespace tavlon {

class DiffSettings;
class FileChangeMonitor;
class GitRepositoryWatcher;
class HunkStagingContext;
class ReviewCommentController;
class ReviewSearch;
class SessionStore;

// The inline comments and the review panel of a pull-request review, as the review window shows
// them. The review-comment work provides the controller (GitReviewViewModel::commentsFactory);
// without it a pull-request review has none. Main thread.
class ReviewComments : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Draft comments on one repository-relative path.
    virtual int commentCount(const QString& path) const = 0;
    // All comments of the current draft.
    virtual int draftCommentCount() const = 0;
    // Whether the review panel is shown beside the review.
    virtual bool isDrawerOpen() const = 0;
    virtual void setDrawerOpen(bool open) = 0;
    // The review panel, a child of `parent`; the window shows it while the drawer is open.
    virtual QWidget* makePanel(QWidget* parent) = 0;
    // The controller the comparisons of the review's files offer comments through.
    virtual std::shared_ptr<ReviewCommentController> controller() const = 0;

signals:
    // Anything above changed.
    void changed();
};

// The model of one review tab: a git review (a repository's working tree, its index, the changes
// against a ref or of a commit range, optionally of a GitHub pull request) or a pairs review (the
// file pairs of a review manifest). It scans its source off the main thread, lists the changed
// files, keeps one two-file comparison per change, stages and discards, lists the commits of a
// range and the repository's tracked files with their history, and can keep itself up to date.
// Main thread only; every background result is applied here.
//
// Observation: every published property announces a write that changes its value through
// `changed(field)`; `rowsChanged` tells the file list once per change of its rows.
class GitReviewViewModel : public QObject, public CachedReviewModel {
    Q_OBJECT

public:
    // The state of the scan.
    struct State {
        enum class Kind { loading, ready, empty, failed };
        Kind kind = Kind::loading;
        QString message; // failed

        static State loading() { return {}; }
        static State ready() { return { Kind::ready, {} }; }
        static State empty() { return { Kind::empty, {} }; }
        static State failed(QString message) { return { Kind::failed, std::move(message) }; }
        bool operator==(const State&) const = default;
    };

    // Where a review's changes come from.
    struct Source {
        enum class Kind { git, pairs };
        Kind kind = Kind::git;
        QString url; // the repository, or the manifest
        GitDiffScope scope; // git only
        bool operator==(const Source& other) const
        {
            return kind == other.kind && url == other.url && (kind == Kind::pairs || scope == other.scope);
        }
    };

    // What one scan delivers.
    struct ScanOutcome {
        ReviewScanResult result;
        QHash<QString, QString> fingerprints; // pairs reviews: by change id
        std::optional<QString> title;
        std::optional<QString> subtitle;
        ComparisonLabels labels;
    };

    // Why a scan failed.
    struct ScanError {
        std::variant<GitChangeScanError, GitScanFileError, PairsManifestError, QString> reason;
        // A plain account for the log.
        QString description() const;
    };
    using ScanResult = std::expected<ScanOutcome, ScanError>;

    // What one scan is given, read on the main thread when it starts.
    struct ScanInputs {
        QString repository;
        GitDiffScope scope;
        std::optional<QString> manifest;
        QHash<QString, QString> previousFingerprints;
        std::optional<QString> previousRoot;
        CancelFlag cancel;  // the scan task's flag: a scan given up stops reading
    };
    // Runs one scan; blocks, so it runs on the thread pool.
    using Scanner = std::function<ScanResult(const ScanInputs&)>;

    enum class SidebarMode { files, repository, history };

    // The pull request's conversation; the conversation work loads it and keeps what it shows.
    struct ConversationState {
        enum class Kind { loading, failed, unavailable, loaded };
        Kind kind = Kind::unavailable;
        QString message; // failed
        int commentCount = 0; // loaded: the comments of the conversation
        bool operator==(const ConversationState&) const = default;
    };

    // What the repository mode's detail shows for the selected tracked file.
    struct BrowsedFileState {
        enum class Kind { idle, loading, ready, unavailable };
        Kind kind = Kind::idle;
        std::shared_ptr<FileDiffViewModel> model; // ready
        QString message; // unavailable
        bool operator==(const BrowsedFileState&) const = default;
    };

    // The texts of both sides of one change, as the search reads them.
    struct SearchFileText {
        QString left;
        QString right;
        bool operator==(const SearchFileText&) const = default;
    };

    // One text the find bar searches: a side of one changed file.
    struct SearchSource {
        int file = 0; // position in searchFiles()
        DiffPane pane = DiffPane::left;
        QString label; // "A" or "B"
        QString text;
        bool operator==(const SearchSource&) const = default;
    };

    enum class Field {
        manifestTitle,
        manifestSubtitle,
        manifestLabels,
        scope,
        state,
        changes,
        selectedID,
        isViewingConversation,
        collapsedDirectories,
        filter,
        sidebarMode,
        listMode,
        commits,
        isLoadingCommits,
        commitsError,
        hasMoreCommits,
        selectedCommitSHA,
        commitFiles,
        commitFilter,
        writeRefusalReason,
        writeError,
        pendingDiscard,
        hunkStaging,
        conversationState,
        recentlyChangedIDs,
        scanResult,
        scanTask,
        isWatching,
        notifier,
        comments,
        detailModels,
        resolvedFileRepository,
        repositoryResolveTask,
        trackedPaths,
        isLoadingTrackedPaths,
        trackedPathsError,
        repositoryFilter,
        collapsedRepositoryDirectories,
        selectedRepositoryPath,
        browsedState,
        didOfferHistoryRail,
        historyContexts,
        searchMatches,
    };
    Q_ENUM(Field)

    // How the hook work of other parts of the application plugs in. Unset: none.
    static std::function<std::shared_ptr<ReviewComments>(GitReviewViewModel&)>& commentsFactory();
    static std::function<std::unique_ptr<ReviewNotifying>(const GitReviewViewModel&)>& notifierFactory();
    static std::function<std::unique_ptr<ReviewSearch>(GitReviewViewModel&)>& searchFactory();

    // Reads the session's request: a gitChanges request reviews its repository and scope, a
    // pairs review its manifest (its repository being the manifest's folder), anything else the
    // working tree of its left side. Starts no work: the window's appearance starts the scan.
    GitReviewViewModel(const ComparisonSession& session, DiffSettings& settings, SessionStore& sessionStore,
        QObject* parent = nullptr);
    ~GitReviewViewModel() override;

    // --- Fixed ---
    const ComparisonSession& session() const { return session_; }
    const QString& repo() const { return repo_; }
    const std::optional<QString>& manifestURL() const { return manifestURL_; }
    const std::optional<PullRequestContext>& pullRequest() const { return pullRequest_; }
    // The store the review was made with (the application's when that one is gone).
    SessionStore& initialSessionStore() const;
    DiffSettings& settings() const { return settings_; }
    Source source() const;
    bool isPairsReview() const { return manifestURL_.has_value(); }
    bool hasCommitList() const { return !isPairsReview() && scope_.kind == GitDiffScope::Kind::range; }
    // The repository the repository mode browses: the review's for a git review, the one found
    // for the files of a pairs review.
    std::optional<QString> fileRepository() const;
    bool canBrowseRepository() const { return fileRepository().has_value(); }
    // The number of changes per status, in the order modified, added, untracked, deleted, renamed,
    // copied, type changed; statuses without changes left out.
    QList<std::pair<GitChangeStatus, int>> statusCounts() const;

    // The store through which the review opens tabs: the one holding its session, else the one it
    // was made with.
    SessionStore& sessionStore() const;

    // ===== Scan (GitReviewViewModelScan.cpp) =====
    const std::optional<QString>& manifestTitle() const { return manifestTitle_; }
    const std::optional<QString>& manifestSubtitle() const { return manifestSubtitle_; }
    const ComparisonLabels& manifestLabels() const { return manifestLabels_; }
    const GitDiffScope& scope() const { return scope_; }
    const State& state() const { return state_; }
    const QList<GitFileChange>& changes() const { return changes_; }
    const std::optional<ReviewScanResult>& scanResult() const { return scanResult_; }
    const QSet<QString>& recentlyChangedIDs() const { return recentlyChangedIDs_; }
    bool hasScanned() const { return hasScanned_; }
    // A scan runs that was not abandoned.
    bool isScanning() const { return scanTask_.has_value(); }

    // Starts a scan unless one runs.
    void rescan();
    // Abandons the running scan, drops the search texts, refreshes the search and scans.
    void forceRescan();
    // Applies a scan's outcome or failure; the scan task calls it.
    void applyScan(const ScanResult& result);
    static QString scanErrorMessage(const ScanError& error);
    // Replaces the marks of recently changed files (after the first successful scan only).
    void markRecentlyChanged(const QSet<QString>& ids);
    // Reviews another scope of the same repository (git reviews only).
    void switchScope(const GitDiffScope& scope);

    // The runner of the git commands that read commits, tracked files and histories (the system
    // runner by default); it must outlive the model's background work.
    void setGitRunner(ProcessRunner& runner) { gitRunner_ = &runner; }

    // How scans run (the real scanners by default) and how long recent marks stay.
    void setScanner(Scanner scanner) { scanner_ = std::move(scanner); }
    static ScanResult scanSource(const ScanInputs& inputs);
    void setRecentChangeDuration(std::chrono::milliseconds duration);

    // ===== File list (GitReviewViewModelList.cpp) =====
    const std::optional<QString>& selectedID() const { return selectedID_; }
    const QSet<QString>& collapsedDirectories() const { return collapsedDirectories_; }
    const ReviewFilter& filter() const { return filter_; }
    // Stores the filter; a different one refreshes the search.
    void setFilter(const ReviewFilter& filter);
    SidebarMode sidebarMode() const { return sidebarMode_; }
    // Stores the mode (also an equal one) and loads what it lists: the first page of commits, or
    // the tracked files.
    void setSidebarMode(SidebarMode mode);
    // The application-wide arrangement of file lists.
    ReviewListMode listMode() const;
    void setListMode(ReviewListMode mode);

    std::optional<GitFileChange> selectedChange() const;
    // The rows of the changed-file list; kept until one of their inputs changes.
    const ReviewOutlineResult& reviewRows() const;
    // The changes of the list in row order, no folder collapsed.
    const QList<GitFileChange>& visibleChanges() const;
    // One-based position of the selection among the visible changes, and their count; none with
    // fewer than two or when the selection is not among them.
    std::optional<std::pair<int, int>> selectionPosition() const;
    void toggleDirectory(const QString& id);
    // The next (previous) change inside the file, else the first (last) change of the next
    // (previous) visible file that did not fail to load; no wrap-around.
    void navigateChanges(bool forward);
    // Shows the change in the files list: leaves the conversation, selects it and expands the
    // collapsed folders above it.
    void reveal(const GitFileChange& change);
    void openInNewTab(const GitFileChange& change);
    void openFileHistory(const GitFileChange& change);
    // The list's selection: stores it, leaves the conversation for an id, and follows with the
    // hunk staging.
    void selectChange(const std::optional<QString>& id);

    // ===== Pull-request conversation (filled by the conversation work) =====
    bool isViewingConversation() const { return isViewingConversation_; }
    void showConversation();
    const ConversationState& conversationState() const { return conversationState_; }
    void setConversationState(const ConversationState& state);
    // Loads the conversation when the review has one and it is not loaded; reloads it. Hooks:
    // the conversation work installs them through conversationLoader().
    void loadConversation();
    void reloadConversation();
    static std::function<void(GitReviewViewModel&, bool reload)>& conversationLoader();
    const std::shared_ptr<ReviewComments>& comments() const { return comments_; }

    // ===== Detail comparisons and search texts (GitReviewViewModelDetail.cpp) =====
    // The change's comparison, made and cached on first request; never loaded here.
    std::shared_ptr<FileDiffViewModel> detailModel(const GitFileChange& change);
    std::shared_ptr<FileDiffViewModel> cachedDetailModel(const QString& id) const;
    const QHash<QString, std::shared_ptr<FileDiffViewModel>>& detailModels() const { return detailModels_; }
    ComparisonLabels detailLabels() const;
    SideOrigins detailOrigins(const GitFileChange& change) const;
    std::optional<GitFileLocation> detailHistoryLocation(const GitFileChange& change) const;
    FileDiffViewModel::SideBlameSources detailBlameSources() const;

    const QList<GitFileChange>& searchFiles() const { return searchFiles_; }
    const QHash<QString, SearchFileText>& searchFileText() const { return searchFileText_; }
    std::optional<int> searchFileIndex(const GitFileChange& change) const;
    // The search file number each cached comparison shows the hits of (−1: none).
    int detailSearchFile(const QString& id) const;
    void updateDetailSearchIndices();
    // Lists the visible changes for the search and reads the texts it lacks in one background
    // task; `done` runs on the main thread once they are stored (also when the model went away).
    void loadSearchTexts(std::function<void()> done = {});
    // One side as the search reads it: "" for anything but a regular file of at most 8 MiB of
    // text; every line followed by one line feed.
    static QString readSearchText(const QString& path);
    // The search host's sources and hit reveal.
    QList<SearchSource> searchSources() const;
    void revealSearchHit(int file, DiffPane pane, std::int64_t line);
    // The find bar's results, per searched file: set by the search that drives the review.
    void setSearchResults(bool isPresented, const QHash<int, int>& matchesPerFile);
    std::optional<int> searchMatchCount(const GitFileChange& change) const;
    std::optional<int> searchMatchCount(const QString& folder) const;
    // The search of the review's find bar, when the application has one; made with the model.
    ReviewSearch* search() const { return search_.get(); }
    // What refreshes the find bar's search (the search's refresh by default).
    std::function<void()> refreshSearch;

    QList<std::shared_ptr<CachedFileModel>> modelsWithUnsavedEdits() const override;
    void refreshSyntaxLanguages() override;
    void tearDown() override;
    void resetDetailModels() override;
    bool isTornDown() const { return isTornDown_; }

    // ===== Writes (ReviewWrites) =====
    bool canWriteChanges() const { return writes_->canWriteChanges(); }
    const std::optional<QString>& writeRefusalReason() const { return writes_->writeRefusalReason(); }
    const std::optional<QString>& writeError() const { return writes_->writeError(); }
    void setWriteError(const std::optional<QString>& message) { writes_->setWriteError(message); }
    const std::optional<GitFileChange>& pendingDiscard() const { return writes_->pendingDiscard(); }
    void setPendingDiscard(const std::optional<GitFileChange>& change) { writes_->setPendingDiscard(change); }
    HunkStagingContext* hunkStaging() const { return writes_->hunkStaging(); }

    void refreshWriteRefusalReason() { writes_->refreshWriteRefusalReason(); }
    // Runs the write on the main thread, then rescans; a failure sets writeError.
    void performWrite(const std::function<std::expected<void, QString>()>& body) { writes_->performWrite(body); }
    void stage(const GitFileChange& change) { writes_->stage(change); }
    void unstage(const GitFileChange& change) { writes_->unstage(change); }
    void confirmDiscard(const GitFileChange& change) { writes_->confirmDiscard(change); }
    void updateHunkStaging() { writes_->updateHunkStaging(); }

    // ===== Commits of a range (GitReviewViewModelCommits.cpp) =====
    const QList<GitCommit>& commits() const { return commits_; }
    bool isLoadingCommits() const { return isLoadingCommits_; }
    const std::optional<QString>& commitsError() const { return commitsError_; }
    bool hasMoreCommits() const { return hasMoreCommits_; }
    // The whole range's commit count and oldest date, once read (announced as `commits`).
    const std::optional<GitCommitLog::RangeSummary>& commitRange() const { return commitRange_; }
    const std::optional<QString>& selectedCommitSHA() const { return selectedCommitSHA_; }
    const std::optional<QList<GitNameStatusRecord>>& commitFiles() const { return commitFiles_; }
    const QString& commitFilter() const { return commitFilter_; }
    void setCommitFilter(const QString& text);
    void loadCommits();
    void loadMoreCommits();
    QList<GitCommit> filteredCommits() const;
    static QList<GitCommit> filterCommits(const QList<GitCommit>& commits, const QString& filter);
    void selectCommit(const std::optional<QString>& sha);
    std::optional<GitCommit> selectedCommit() const;
    void openChangeset(const GitCommit& commit);
    // Appends a page to the held commits, leaving out hashes already held; answers whether the
    // page was full.
    static bool appendCommitPage(QList<GitCommit>& commits, const QList<GitCommit>& page);

    // ===== Repository browsing and file history (GitReviewViewModelRepository.cpp) =====
    const std::optional<QString>& resolvedFileRepository() const { return resolvedFileRepository_; }
    const QStringList& trackedPaths() const { return trackedPaths_; }
    bool isLoadingTrackedPaths() const { return isLoadingTrackedPaths_; }
    const std::optional<QString>& trackedPathsError() const { return trackedPathsError_; }
    const QString& repositoryFilter() const { return repositoryFilter_; }
    void setRepositoryFilter(const QString& text);
    const QSet<QString>& collapsedRepositoryDirectories() const { return collapsedRepositoryDirectories_; }
    const std::optional<QString>& selectedRepositoryPath() const { return selectedRepositoryPath_; }
    const BrowsedFileState& browsedState() const { return browsedState_; }
    bool didOfferHistoryRail() const { return didOfferHistoryRail_; }
    QSet<QString> changedPaths() const;
    void resolveFileRepository();
    void loadTrackedPaths(bool force);
    const PathOutlineResult& repositoryRows() const;
    void toggleRepositoryDirectory(const QString& id);
    void selectRepositoryPath(const std::optional<QString>& path);
    void openRepositoryFile(const QString& path);
    // One history context per file location for the review's life, shared by every comparison
    // the review shows.
    std::shared_ptr<FileHistoryContext> historyContext(const GitFileLocation& location);
    void presentHistoryLoad(const FileHistoryLoad& load);

    // ===== Live updates (ReviewLiveUpdates) =====
    bool canWatch() const { return live_->canWatch(); }
    bool isWatching() const { return live_->isWatching(); }
    void setWatching(bool on) { live_->setWatching(on); }
    // Goes live once, the first time the window shows a review opened with the watch flag.
    void startWatchingIfRequested() { live_->startWatchingIfRequested(session_.startsWatching); }
    // The review's notifier, made on first use; none without a notifier factory.
    ReviewNotifying* notifier() { return live_->notifier(); }
    bool hasNotifier() const { return live_->hasNotifier(); }
    void handleRepositoryChange(const RepositoryChange& change) { live_->handleRepositoryChange(change); }
    void manifestDidChange() { live_->manifestDidChange(); }
    // Answers an opened review notification: activates this review's tab and reveals the file.
    void revealOpenedNotification(const std::optional<QUuid>& sessionID, const std::optional<QString>& path);
    // How often the repository watcher polls (750 ms by default).
    void setWatchInterval(std::chrono::milliseconds interval) { live_->setWatchInterval(interval); }
    GitRepositoryWatcher* watcher() const { return live_->watcher(); }
    FileChangeMonitor* manifestMonitor() const { return live_->manifestMonitor(); }

signals:
    void changed(tavlon::GitReviewViewModel::Field field);
    // The rows of the changed-file list changed; emitted once per change, after the event that
    // caused it.
    void rowsChanged();
    void repositoryRowsChanged();

private:
    struct Task {
        quint64 id = 0;
        CancelFlag flag;
        bool operator==(const Task& other) const { return id == other.id; }
    };
    Task startTask();
    static void cancel(std::optional<Task>& task);

    template <class T> void assign(T& field, T value, Field name)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed(name);
    }

    // --- Scan ---
    void deliverScan(quint64 id, ScanResult result);
    void setState(const State& state) { assign(state_, state, Field::state); }
    void setChanges(QList<GitFileChange> changes);

    // --- List ---
    // The one setter of the selection: stores the id, then brings the hunk staging in line.
    void setSelection(const std::optional<QString>& id);
    void setViewingConversation(bool viewing) { assign(isViewingConversation_, viewing, Field::isViewingConversation); }
    void invalidateRows(bool selectionOnly = false);
    void emitRowsChanged();
    void updateVisibleChanges() const;

    // --- Detail ---
    void dropDetailModelsExcept(const std::function<bool(const QString& id)>& keep);
    std::optional<int> indexInSearchFiles(const QString& id) const;

    // --- Commits ---
    void finishCommitPage(quint64 id, bool isFirstPage, std::expected<QList<GitCommit>, QString> page);

    // --- Repository ---
    void showBrowsedFile(const QString& path, const GitCommit& commit);
    void offerHistoryRail();
    void invalidateRepositoryRows();

    // --- Live ---
    void makeLiveUpdates();
    void makeWrites();
    void observeOpenedNotifications();

    ComparisonSession session_;
    QString repo_;
    std::optional<QString> manifestURL_;
    std::optional<PullRequestContext> pullRequest_;
    QPointer<SessionStore> initialSessionStore_;
    DiffSettings& settings_;
    quint64 nextTaskID_ = 1;
    ProcessRunner* gitRunner_ = &SystemProcessRunner::shared();
    bool isTornDown_ = false;

    std::optional<QString> manifestTitle_;
    std::optional<QString> manifestSubtitle_;
    ComparisonLabels manifestLabels_;
    GitDiffScope scope_;
    State state_;
    QList<GitFileChange> changes_;
    std::optional<ReviewScanResult> scanResult_;
    QHash<QString, QString> pairFingerprints_;
    std::optional<Task> scanTask_;
    QSet<QString> recentlyChangedIDs_;
    QTimer recentChangeTimer_;
    bool hasScanned_ = false;
    Scanner scanner_;

    std::optional<QString> selectedID_;
    bool isViewingConversation_ = false;
    QSet<QString> collapsedDirectories_;
    ReviewFilter filter_;
    SidebarMode sidebarMode_ = SidebarMode::files;
    mutable std::optional<ReviewOutlineResult> rows_;
    mutable std::optional<QList<GitFileChange>> visibleChanges_;
    mutable QHash<QString, int> visiblePositions_;
    bool rowsSignalPending_ = false;

    ConversationState conversationState_;
    std::shared_ptr<ReviewComments> comments_;

    QHash<QString, std::shared_ptr<FileDiffViewModel>> detailModels_;
    QList<GitFileChange> searchFiles_;
    QHash<QString, int> searchFilePositions_;
    QHash<QString, SearchFileText> searchFileText_;
    QHash<QString, int> detailSearchFiles_;
    bool searchPresented_ = false;
    std::unique_ptr<ReviewSearch> search_;
    QHash<int, int> searchMatches_;

    std::unique_ptr<ReviewWrites> writes_;

    QList<GitCommit> commits_;
    bool isLoadingCommits_ = false;
    std::optional<QString> commitsError_;
    bool hasMoreCommits_ = false;
    std::optional<GitCommitLog::RangeSummary> commitRange_;
    // The scope was switched and its first scan is still to come: that scan is a new baseline.
    bool scopeIsNew_ = false;
    std::optional<QString> selectedCommitSHA_;
    std::optional<QList<GitNameStatusRecord>> commitFiles_;
    QString commitFilter_;
    std::optional<Task> commitsLoadTask_;
    bool commitsLoadIsFirstPage_ = false;
    std::optional<Task> commitFilesTask_;
    std::optional<QString> commitFilesFor_;

    std::optional<QString> resolvedFileRepository_;
    std::optional<Task> repositoryResolveTask_;
    QStringList trackedPaths_;
    bool isLoadingTrackedPaths_ = false;
    std::optional<QString> trackedPathsError_;
    std::optional<Task> trackedPathsTask_;
    QString repositoryFilter_;
    QSet<QString> collapsedRepositoryDirectories_;
    std::optional<QString> selectedRepositoryPath_;
    BrowsedFileState browsedState_;
    QHash<QString, std::shared_ptr<FileDiffViewModel>> browsedModels_;
    std::optional<Task> browsedTask_;
    bool didOfferHistoryRail_ = false;
    QHash<GitFileLocation, std::shared_ptr<FileHistoryContext>> historyContexts_;
    // The tracked paths arranged for the list mode; every filter keystroke or folded folder walks it.
    mutable std::optional<PathOutlineIndex> repositoryIndex_;
    mutable std::optional<PathOutlineResult> repositoryRows_;
    bool repositoryRowsSignalPending_ = false;

    std::unique_ptr<ReviewLiveUpdates> live_;
    QMetaObject::Connection notificationObserver_;
};

template <> struct RawValueTable<GitReviewViewModel::SidebarMode> {
    static constexpr std::array<RawValueCase<GitReviewViewModel::SidebarMode>, 3> cases { {
        { GitReviewViewModel::SidebarMode::files, "files" },
        { GitReviewViewModel::SidebarMode::repository, "repository" },
        { GitReviewViewModel::SidebarMode::history, "history" },
    } };
};

} // namespace tavlon
