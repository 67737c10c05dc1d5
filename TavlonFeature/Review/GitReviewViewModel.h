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
#include "Review/ReviewCommits.h"
#include "Review/ReviewDetail.h"
#include "Review/ReviewFileList.h"
#include "Review/ReviewScan.h"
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
#include "Support/ChangedField.h"

class QTimer;

namespace tavlon {

class DiffSettings;
class FileChangeMonitor;
class GitRepositoryWatcher;
class HunkStagingContext;
class ReviewCommentController;
namespace PatchReview {
class OpenReviewHold;
}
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
    using State = ReviewScan::State;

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

    // What one scan delivers, why one failed, what one is given and what runs it (ReviewScan).
    using ScanOutcome = ReviewScan::Outcome;
    using ScanError = ReviewScan::Error;
    using ScanResult = ReviewScan::Result;
    using ScanInputs = ReviewScan::Inputs;
    using Scanner = ReviewScan::Scanner;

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
    using SearchFileText = ReviewDetail::SearchFileText;
    // One text the find bar searches: a side of one changed file.
    using SearchSource = ReviewDetail::SearchSource;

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
        patchReadingProgress,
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
    bool hasCommitList() const { return !isPairsReview() && scope().kind == GitDiffScope::Kind::range; }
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

    // ===== Scan (ReviewScan; the order of applying an outcome in GitReviewViewModelScan.cpp) =====
    const std::optional<QString>& manifestTitle() const { return scan_->manifestTitle(); }
    const std::optional<QString>& manifestSubtitle() const { return scan_->manifestSubtitle(); }
    const ComparisonLabels& manifestLabels() const { return scan_->manifestLabels(); }
    const GitDiffScope& scope() const { return scan_->scope(); }
    const State& state() const { return scan_->state(); }
    const QList<GitFileChange>& changes() const { return scan_->changes(); }
    const std::optional<ReviewScanResult>& scanResult() const { return scan_->scanResult(); }
    const QSet<QString>& recentlyChangedIDs() const { return scan_->recentlyChangedIDs(); }
    // A pairs review whose patch is still being read: how much of it, from 0 to 1.
    const std::optional<double>& patchReadingProgress() const { return scan_->readingProgress(); }
    bool hasScanned() const { return scan_->hasScanned(); }
    // A scan runs that was not abandoned.
    bool isScanning() const { return scan_->isScanning(); }

    // Starts a scan unless one runs.
    void rescan() { scan_->rescan(); }
    // Abandons the running scan, drops the search texts, refreshes the search and scans.
    void forceRescan();
    // Applies a scan's outcome or failure; the scan task calls it.
    void applyScan(const ScanResult& result);
    static QString scanErrorMessage(const ScanError& error) { return ReviewScan::errorMessage(error); }
    // Replaces the marks of recently changed files (after the first successful scan only).
    void markRecentlyChanged(const QSet<QString>& ids);
    // Reviews another scope of the same repository (git reviews only).
    void switchScope(const GitDiffScope& scope);

    // The runner of the git commands that read commits, tracked files and histories (the system
    // runner by default); it must outlive the model's background work.
    void setGitRunner(ProcessRunner& runner)
    {
        gitRunner_ = &runner;
        commits_->setGitRunner(runner);
    }

    // How scans run (the real scanners by default) and how long recent marks stay.
    void setScanner(Scanner scanner) { scan_->setScanner(std::move(scanner)); }
    static ScanResult scanSource(const ScanInputs& inputs) { return ReviewScan::scanSource(inputs); }
    void setRecentChangeDuration(std::chrono::milliseconds duration) { scan_->setRecentChangeDuration(duration); }

    // ===== File list (ReviewFileList; sidebar mode and opening in GitReviewViewModelList.cpp) =====
    const std::optional<QString>& selectedID() const { return fileList_->selectedID(); }
    const QSet<QString>& collapsedDirectories() const { return fileList_->collapsedDirectories(); }
    const ReviewFilter& filter() const { return fileList_->filter(); }
    // Stores the filter; a different one refreshes the search.
    void setFilter(const ReviewFilter& filter) { fileList_->setFilter(filter); }
    SidebarMode sidebarMode() const { return sidebarMode_; }
    // Stores the mode (also an equal one) and loads what it lists: the first page of commits, or
    // the tracked files.
    void setSidebarMode(SidebarMode mode);
    // The application-wide arrangement of file lists.
    ReviewListMode listMode() const;
    void setListMode(ReviewListMode mode);

    std::optional<GitFileChange> selectedChange() const { return fileList_->selectedChange(); }
    // The rows of the changed-file list; kept until one of their inputs changes.
    const ReviewOutlineResult& reviewRows() const { return fileList_->reviewRows(); }
    // The changes of the list in row order, no folder collapsed.
    const QList<GitFileChange>& visibleChanges() const { return fileList_->visibleChanges(); }
    // One-based position of the selection among the visible changes, and their count; none with
    // fewer than two or when the selection is not among them.
    std::optional<std::pair<int, int>> selectionPosition() const { return fileList_->selectionPosition(); }
    void toggleDirectory(const QString& id) { fileList_->toggleDirectory(id); }
    // The next (previous) change inside the file, else the first (last) change of the next
    // (previous) visible file that did not fail to load; no wrap-around.
    void navigateChanges(bool forward) { fileList_->navigateChanges(forward); }
    // Shows the change in the files list: leaves the conversation, selects it and expands the
    // collapsed folders above it.
    void reveal(const GitFileChange& change) { fileList_->reveal(change); }
    void openInNewTab(const GitFileChange& change);
    void openFileHistory(const GitFileChange& change);
    // The list's selection: stores it, leaves the conversation for an id, and follows with the
    // hunk staging.
    void selectChange(const std::optional<QString>& id) { fileList_->selectChange(id); }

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

    // ===== Detail comparisons and search texts (ReviewDetail) =====
    // The change's comparison, made and cached on first request; never loaded here.
    std::shared_ptr<FileDiffViewModel> detailModel(const GitFileChange& change) { return detail_->detailModel(change); }
    std::shared_ptr<FileDiffViewModel> cachedDetailModel(const QString& id) const { return detail_->cachedDetailModel(id); }
    const QHash<QString, std::shared_ptr<FileDiffViewModel>>& detailModels() const { return detail_->detailModels(); }
    ComparisonLabels detailLabels() const { return detail_->detailLabels(); }
    SideOrigins detailOrigins(const GitFileChange& change) const { return detail_->detailOrigins(change); }
    std::optional<GitFileLocation> detailHistoryLocation(const GitFileChange& change) const
    {
        return detail_->detailHistoryLocation(change);
    }
    FileDiffViewModel::SideBlameSources detailBlameSources() const { return detail_->detailBlameSources(); }

    const QList<GitFileChange>& searchFiles() const { return detail_->searchFiles(); }
    const QHash<QString, SearchFileText>& searchFileText() const { return detail_->searchFileText(); }
    std::optional<int> searchFileIndex(const GitFileChange& change) const { return detail_->searchFileIndex(change); }
    // The search file number each cached comparison shows the hits of (−1: none).
    int detailSearchFile(const QString& id) const { return detail_->detailSearchFile(id); }
    void updateDetailSearchIndices() { detail_->updateDetailSearchIndices(); }
    // Lists the visible changes for the search and reads the texts it lacks in one background
    // task; `done` runs on the main thread once they are stored (also when the model went away).
    void loadSearchTexts(std::function<void()> done = {}) { detail_->loadSearchTexts(std::move(done)); }
    // One side as the search reads it: "" for anything but a regular file of at most 8 MiB of
    // text; every line followed by one line feed.
    static QString readSearchText(const QString& path) { return ReviewDetail::readSearchText(path); }
    // The search host's sources and hit reveal.
    QList<SearchSource> searchSources() const { return detail_->searchSources(); }
    void revealSearchHit(int file, DiffPane pane, std::int64_t line) { detail_->revealSearchHit(file, pane, line); }
    // The search's hits came in: their file numbers are those of the files its run read.
    void adoptSearchFiles() { detail_->adoptSearchFiles(); }
    // The find bar's results, per searched file: set by the search that drives the review.
    void setSearchResults(bool isPresented, const QHash<int, int>& matchesPerFile)
    {
        detail_->setSearchResults(isPresented, matchesPerFile);
    }
    std::optional<int> searchMatchCount(const GitFileChange& change) const { return detail_->searchMatchCount(change); }
    std::optional<int> searchMatchCount(const QString& folder) const { return detail_->searchMatchCount(folder); }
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
    bool isAskingAgainAfterChange() const { return writes_->isAskingAgainAfterChange(); }
    HunkStagingContext* hunkStaging() const { return writes_->hunkStaging(); }

    void refreshWriteRefusalReason() { writes_->refreshWriteRefusalReason(); }
    // Runs the write on the main thread, then rescans; a failure sets writeError.
    void performWrite(const std::function<std::expected<void, QString>()>& body) { writes_->performWrite(body); }
    void stage(const GitFileChange& change) { writes_->stage(change); }
    void unstage(const GitFileChange& change) { writes_->unstage(change); }
    void confirmDiscard(const GitFileChange& change) { writes_->confirmDiscard(change); }
    void updateHunkStaging() { writes_->updateHunkStaging(); }

    // ===== Commits of a range (ReviewCommits) =====
    const QList<GitCommit>& commits() const { return commits_->commits(); }
    bool isLoadingCommits() const { return commits_->isLoadingCommits(); }
    const std::optional<QString>& commitsError() const { return commits_->commitsError(); }
    bool hasMoreCommits() const { return commits_->hasMoreCommits(); }
    // The whole range's commit count and oldest date, once read (announced as `commits`).
    const std::optional<GitCommitLog::RangeSummary>& commitRange() const { return commits_->commitRange(); }
    const std::optional<QString>& selectedCommitSHA() const { return commits_->selectedCommitSHA(); }
    const std::optional<QList<GitNameStatusRecord>>& commitFiles() const { return commits_->commitFiles(); }
    const QString& commitFilter() const { return commits_->commitFilter(); }
    void setCommitFilter(const QString& text) { commits_->setCommitFilter(text); }
    void loadCommits() { commits_->loadCommits(); }
    void loadMoreCommits() { commits_->loadMoreCommits(); }
    QList<GitCommit> filteredCommits() const { return commits_->filteredCommits(); }
    static QList<GitCommit> filterCommits(const QList<GitCommit>& commits, const QString& filter)
    {
        return ReviewCommits::filterCommits(commits, filter);
    }
    void selectCommit(const std::optional<QString>& sha) { commits_->selectCommit(sha); }
    std::optional<GitCommit> selectedCommit() const { return commits_->selectedCommit(); }
    void openChangeset(const GitCommit& commit) { commits_->openChangeset(commit); }
    // Appends a page to the held commits, leaving out hashes already held; answers whether the
    // page was full.
    static bool appendCommitPage(QList<GitCommit>& commits, const QList<GitCommit>& page)
    {
        return ReviewCommits::appendCommitPage(commits, page);
    }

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
        if (storeChanged(field, std::move(value)))
            emit changed(name);
    }

    // --- Scan ---
    void setState(const State& state) { scan_->setState(state); }
    void setChanges(QList<GitFileChange> changes) { scan_->setChanges(std::move(changes)); }
    void makeScan(const GitDiffScope& scope);

    // --- List ---
    // The one setter of the selection: stores the id, then brings the hunk staging in line.
    void setSelection(const std::optional<QString>& id) { fileList_->setSelection(id); }
    void setViewingConversation(bool viewing) { assign(isViewingConversation_, viewing, Field::isViewingConversation); }
    void invalidateRows(bool selectionOnly = false) { fileList_->invalidateRows(selectionOnly); }
    void makeFileList();



    // --- Repository ---
    void showBrowsedFile(const QString& path, const GitCommit& commit);
    void offerHistoryRail();
    void invalidateRepositoryRows();

    // --- Live ---
    void makeLiveUpdates();
    void makeWrites();
    void makeCommits();
    void makeDetail();
    void observeOpenedNotifications();

    ComparisonSession session_;
    QString repo_;
    std::optional<QString> manifestURL_;
    // Keeps the age sweep of patch reviews off the folder of the review shown here.
    std::shared_ptr<PatchReview::OpenReviewHold> reviewHold_;
    std::optional<PullRequestContext> pullRequest_;
    QPointer<SessionStore> initialSessionStore_;
    DiffSettings& settings_;
    quint64 nextTaskID_ = 1;
    ProcessRunner* gitRunner_ = &SystemProcessRunner::shared();
    bool isTornDown_ = false;

    std::unique_ptr<ReviewScan> scan_;

    std::unique_ptr<ReviewFileList> fileList_;
    bool isViewingConversation_ = false;
    SidebarMode sidebarMode_ = SidebarMode::files;

    ConversationState conversationState_;
    std::shared_ptr<ReviewComments> comments_;

    std::unique_ptr<ReviewDetail> detail_;
    std::unique_ptr<ReviewSearch> search_;

    std::unique_ptr<ReviewWrites> writes_;

    std::unique_ptr<ReviewCommits> commits_;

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
