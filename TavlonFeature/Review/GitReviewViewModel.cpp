/*
 * Assembles the model of one review from parts for scanning, file list, live updates, writes,
 * commits and detail. Each part gets a Host of values and callbacks through which it reads the
 * model or reaches another part, so the parts need not know each other. Their change signals are
 * translated into the model's own Field, which gives observers a single object to listen to. The
 * constructor settles repository, manifest and scope first, because the hosts copy from them.
 * Closing takes two steps: tearDown ends the background work, then resetDetailModels lets the
 * comparisons go.
 */
#include "Review/GitReviewViewModel.h"

#include <QtCore/QFileInfo>

#include "Review/HunkStagingContext.h"
#include "Review/PatchReview.h"
#include "Review/ReviewNotificationBroadcast.h"
#include "Review/ReviewSearch.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

// Returns a reference to a function-local static, so the hook is installed by assigning to the
// result. The constructor calls it for a pull-request review, so it must be set before such a
// model is made.
std::function<std::shared_ptr<ReviewComments>(GitReviewViewModel&)>& GitReviewViewModel::commentsFactory()
{
    static std::function<std::shared_ptr<ReviewComments>(GitReviewViewModel&)> factory;
    return factory;
}

// Looked up when live updates ask for a notifier, not at construction, so a factory installed
// after the model was made can still be used.
std::function<std::unique_ptr<ReviewNotifying>(const GitReviewViewModel&)>& GitReviewViewModel::notifierFactory()
{
    static std::function<std::unique_ptr<ReviewNotifying>(const GitReviewViewModel&)> factory;
    return factory;
}

std::function<std::unique_ptr<ReviewSearch>(GitReviewViewModel&)>& GitReviewViewModel::searchFactory()
{
    static std::function<std::unique_ptr<ReviewSearch>(GitReviewViewModel&)> factory;
    return factory;
}

std::function<void(GitReviewViewModel&, bool reload)>& GitReviewViewModel::conversationLoader()
{
    static std::function<void(GitReviewViewModel&, bool reload)> loader;
    return loader;
}

GitReviewViewModel::GitReviewViewModel(
    const ComparisonSession& session, DiffSettings& settings, SessionStore& sessionStore, QObject* parent)
    : QObject(parent)
    , session_(session)
    , initialSessionStore_(&sessionStore)
    , settings_(settings)
{
    // Stays default-constructed unless the request is a git one. For a pairs review source()
    // leaves the scope out, so its value does not matter there.
    GitDiffScope firstScope;
    if (const auto* git = session.request.as<ComparisonRequest::GitChanges>()) {
        repo_ = git->repo;
        firstScope = git->scope;
        pullRequest_ = git->pullRequest;
    } else if (const auto* pairs = session.request.as<ComparisonRequest::PairsReview>()) {
        manifestURL_ = pairs->manifest;
        reviewHold_ = std::make_shared<PatchReview::OpenReviewHold>(pairs->manifest);
        repo_ = QFileInfo(pairs->manifest).absolutePath();
    } else {
        repo_ = session.request.sideURLs().first;
    }

    // The scan is made first because scope() and changes() dereference scan_ without a check, and
    // the other hosts' callbacks go through them.
    makeScan(firstScope);
    makeFileList();
    makeLiveUpdates();
    makeWrites();
    makeCommits();
    makeDetail();

    if (pullRequest_) {
        // The factory may be unset or may return null. Both leave comments_ empty, which is why
        // the connection below tests it again.
        if (const auto& make = commentsFactory())
            comments_ = make(*this);
        // A pull-request review starts on its conversation, in the loading state. The fields are
        // written directly, so no changed signal goes out during construction.
        isViewingConversation_ = true;
        conversationState_ = { ConversationState::Kind::loading, {} };
    }
    if (comments_)
        connect(comments_.get(), &ReviewComments::changed, this, [this] { emit changed(Field::comments); });

    // Every listing follows the one application-wide arrangement.
    connect(&settings_, &DiffSettings::reviewListModeChanged, this, [this] {
        // Both sets of rows are invalidated before the signal, so that a listener reading rows in
        // response does not get the old arrangement.
        invalidateRows();
        invalidateRepositoryRows();
        emit changed(Field::listMode);
    });
    observeOpenedNotifications();
    // The model hosts its own search.
    if (const auto& make = searchFactory()) {
        search_ = make(*this);
        // The lambda holds a bare pointer into search_, so code that replaces or resets search_
        // must replace refreshSearch as well.
        if (search_)
            refreshSearch = [search = search_.get()] { search->refresh(); };
    }
}

// Repeats the stops of tearDown for a model destroyed without it. After a tearDown the optional
// tasks are already empty, and cancelling them again does nothing.
GitReviewViewModel::~GitReviewViewModel()
{
    QObject::disconnect(notificationObserver_);
    scan_->stop();
    commits_->cancelReads();
    cancel(trackedPathsTask_);
    cancel(browsedTask_);
    cancel(repositoryResolveTask_);
}

// Ids count up from 1 and Task compares by id alone, so a late result can be told apart from the
// task that is current by then.
GitReviewViewModel::Task GitReviewViewModel::startTask()
{
    return { nextTaskID_++, makeCancelFlag() };
}

// Raises the flag shared with the background work and forgets the task, without waiting for the
// work to end. A result may therefore still arrive and has to be checked against the current task.
void GitReviewViewModel::cancel(std::optional<Task>& task)
{
    if (task && task->flag)
        task->flag->store(true);
    task.reset();
}

GitReviewViewModel::Source GitReviewViewModel::source() const
{
    if (manifestURL_)
        return { Source::Kind::pairs, *manifestURL_, {} };
    return { Source::Kind::git, repo_, scope() };
}

// A pairs review has no value here until resolvedFileRepository_ is filled, and
// canBrowseRepository() is false until then.
std::optional<QString> GitReviewViewModel::fileRepository() const
{
    if (!manifestURL_)
        return repo_;
    return resolvedFileRepository_;
}

QList<std::pair<GitChangeStatus, int>> GitReviewViewModel::statusCounts() const
{
    QHash<GitChangeStatus, int> counts;
    for (const GitFileChange& change : changes())
        ++counts[change.status];
    QList<std::pair<GitChangeStatus, int>> result;
    // The hash has no defined order, so this fixed list supplies it. Changes with the statuses
    // added, modified, added give modified 1, then added 2. A status absent from the list would be
    // counted above but left out of the result.
    for (const GitChangeStatus status : { GitChangeStatus::modified, GitChangeStatus::added, GitChangeStatus::untracked,
             GitChangeStatus::deleted, GitChangeStatus::renamed, GitChangeStatus::copied, GitChangeStatus::typeChanged }) {
        if (const int count = counts.value(status); count > 0)
            result.append({ status, count });
    }
    return result;
}

SessionStore& GitReviewViewModel::initialSessionStore() const
{
    // The QPointer clears itself when the store is destroyed, so a store that is gone leads to the
    // shared one instead of a dangling reference.
    return initialSessionStore_ ? *initialSessionStore_ : SessionStore::shared();
}

SessionStore& GitReviewViewModel::sessionStore() const
{
    // Looked up on every call instead of being cached, so the answer follows the session if
    // another store comes to hold it.
    if (SessionStore* holding = SessionStore::storeHoldingSession(session_.id))
        return *holding;
    return initialSessionStore();
}

void GitReviewViewModel::switchScope(const GitDiffScope& scope)
{
    // When the scan part answers false, everything cached stays as it is. Only an accepted scope
    // drops the old comparisons, search texts and rows, and that happens before the new scan is
    // requested.
    if (isPairsReview() || !scan_->switchScope(scope))
        return;
    // Each comparison was made for the old scope: its blame sources and the sides it shows belong to
    // it. The new scope's are made when next asked for (those holding unsaved edits stay), and the
    // search reads the new scope's texts.
    detail_->dropDetailModelsExcept([](const QString&) { return false; });
    detail_->forgetSearchTexts();
    live_->scopeDidChange();
    invalidateRows();
    rescan();
}

void GitReviewViewModel::tearDown()
{
    if (isTornDown_)
        return;
    // Set before anything is stopped, because the parts ask for this flag through their hosts and
    // should already see the model as closed while they wind down. It also makes a second call
    // return at once.
    isTornDown_ = true;
    scan_->stop();
    commits_->cancelReads();
    cancel(trackedPathsTask_);
    cancel(browsedTask_);
    cancel(repositoryResolveTask_);
    live_->stop();
    QObject::disconnect(notificationObserver_);
    notificationObserver_ = {};
    scan_->dropResult();
    // The detail comparisons stay for resetDetailModels, which the window's cache runs next and
    // which tears each of them down exactly once.
}

void GitReviewViewModel::makeLiveUpdates()
{
    ReviewLiveUpdates::Host host;
    host.repository = repo_;
    host.manifest = manifestURL_;
    // The scope is a callback while the repository is a copy: repo_ stays fixed after
    // construction, but switchScope can replace the scope.
    host.scope = [this] { return scope(); };
    host.isTornDown = [this] { return isTornDown_; };
    host.rescan = [this] { rescan(); };
    host.forceRescan = [this] { forceRescan(); };
    // The result has two levels. An empty optional means no factory is installed, while an
    // optional holding a null pointer means the factory ran and supplied nothing.
    host.makeNotifier = [this]() -> std::optional<std::unique_ptr<ReviewNotifying>> {
        if (const auto& make = notifierFactory())
            return make(*this);
        return std::nullopt;
    };
    live_ = std::make_unique<ReviewLiveUpdates>(std::move(host));
    connect(live_.get(), &ReviewLiveUpdates::changed, this, [this](ReviewLiveUpdates::Field field) {
        // There is no default case here or in the other mappings, so a compiler that checks enum
        // switches can point out a part's field that is not mapped yet.
        switch (field) {
        case ReviewLiveUpdates::Field::isWatching: emit changed(Field::isWatching); return;
        case ReviewLiveUpdates::Field::notifier: emit changed(Field::notifier); return;
        }
    });
}

void GitReviewViewModel::makeWrites()
{
    ReviewWrites::Host host;
    host.repository = repo_;
    // Evaluated at each question, so the answer follows a change of scope: a working-tree review
    // may write, one of a commit range may not.
    host.canWrite = [this] { return !isPairsReview() && scope().kind == GitDiffScope::Kind::workingTree; };
    host.selectedChange = [this] { return selectedChange(); };
    host.isTornDown = [this] { return isTornDown_; };
    // A plain rescan does nothing while a scan runs, and that scan may have read the repository
    // before the write. The forced one abandons it and starts again.
    host.forceRescan = [this] { forceRescan(); };
    writes_ = std::make_unique<ReviewWrites>(std::move(host));
    connect(writes_.get(), &ReviewWrites::changed, this, [this](ReviewWrites::Field field) {
        switch (field) {
        case ReviewWrites::Field::writeRefusalReason: emit changed(Field::writeRefusalReason); return;
        case ReviewWrites::Field::writeError: emit changed(Field::writeError); return;
        case ReviewWrites::Field::pendingDiscard: emit changed(Field::pendingDiscard); return;
        case ReviewWrites::Field::hunkStaging: emit changed(Field::hunkStaging); return;
        }
    });
}

void GitReviewViewModel::makeCommits()
{
    ReviewCommits::Host host;
    host.repository = repo_;
    host.scope = [this] { return scope(); };
    host.isTornDown = [this] { return isTornDown_; };
    host.open = [this](const ComparisonRequest& request, const ComparisonLabels& labels) {
        // The store is resolved when the tab opens, not when this host is built.
        sessionStore().open(request, labels, false);
    };
    commits_ = std::make_unique<ReviewCommits>(std::move(host));
    connect(commits_.get(), &ReviewCommits::changed, this, [this](ReviewCommits::Field field) {
        switch (field) {
        case ReviewCommits::Field::commits: emit changed(Field::commits); return;
        case ReviewCommits::Field::isLoadingCommits: emit changed(Field::isLoadingCommits); return;
        case ReviewCommits::Field::commitsError: emit changed(Field::commitsError); return;
        case ReviewCommits::Field::hasMoreCommits: emit changed(Field::hasMoreCommits); return;
        case ReviewCommits::Field::selectedCommitSHA: emit changed(Field::selectedCommitSHA); return;
        case ReviewCommits::Field::commitFiles: emit changed(Field::commitFiles); return;
        case ReviewCommits::Field::commitFilter: emit changed(Field::commitFilter); return;
        }
    });
}

void GitReviewViewModel::makeDetail()
{
    ReviewDetail::Host host;
    host.settings = &settings_;
    host.reviewSessionID = session_.id;
    host.repository = repo_;
    host.isPairsReview = isPairsReview();
    host.sessionLabels = session_.labels;
    host.scope = [this] { return scope(); };
    host.manifestLabels = [this] { return manifestLabels(); };
    // The spelled-out return type keeps this a reference. Without it the lambda would deduce QList
    // by value and return a temporary copy.
    host.changes = [this]() -> const QList<GitFileChange>& { return changes(); };
    host.visibleChanges = [this]() -> const QList<GitFileChange>& { return visibleChanges(); };
    host.selectedID = [this] { return selectedID(); };
    host.reveal = [this](const GitFileChange& change) { reveal(change); };
    host.openChangeset = [this](const GitCommit& commit) { openChangeset(commit); };
    detail_ = std::make_unique<ReviewDetail>(std::move(host));
    connect(detail_.get(), &ReviewDetail::changed, this, [this](ReviewDetail::Field field) {
        switch (field) {
        case ReviewDetail::Field::detailModels: emit changed(Field::detailModels); return;
        case ReviewDetail::Field::searchMatches: emit changed(Field::searchMatches); return;
        }
    });
}

QList<std::shared_ptr<CachedFileModel>> GitReviewViewModel::modelsWithUnsavedEdits() const
{
    return detail_->modelsWithUnsavedEdits();
}

void GitReviewViewModel::refreshSyntaxLanguages()
{
    detail_->refreshSyntaxLanguages();
    // Files browsed in repository mode are cached here and not in ReviewDetail, so they need a
    // pass of their own. The as_const keeps the loop from detaching the hash.
    for (const auto& model : std::as_const(browsedModels_))
        model->refreshLanguage();
}

void GitReviewViewModel::resetDetailModels()
{
    // The answer decides whether detailModels is announced, but the signal waits until the browsed
    // models are torn down too. Clearing the hash keeps a second call from tearing those down
    // again.
    const bool had = detail_->tearDownModels();
    for (const auto& model : std::as_const(browsedModels_))
        model->tearDown();
    browsedModels_.clear();
    if (had)
        emit changed(Field::detailModels);
}

void GitReviewViewModel::makeScan(const GitDiffScope& scope)
{
    ReviewScan::Host host;
    host.repository = repo_;
    host.manifest = manifestURL_;
    // From here on the scan part holds the scope; scope() reads it back from there, and the model
    // keeps no copy.
    host.scope = scope;
    host.isTornDown = [this] { return isTornDown_; };
    host.apply = [this](const ScanResult& result) { applyScan(result); };
    host.changesDidChange = [this] {
        invalidateRows();
        invalidateRepositoryRows();
    };
    scan_ = std::make_unique<ReviewScan>(std::move(host));
    connect(scan_.get(), &ReviewScan::changed, this, [this](ReviewScan::Field field) {
        switch (field) {
        case ReviewScan::Field::manifestTitle: emit changed(Field::manifestTitle); return;
        case ReviewScan::Field::manifestSubtitle: emit changed(Field::manifestSubtitle); return;
        case ReviewScan::Field::manifestLabels: emit changed(Field::manifestLabels); return;
        case ReviewScan::Field::scope: emit changed(Field::scope); return;
        case ReviewScan::Field::state: emit changed(Field::state); return;
        case ReviewScan::Field::changes: emit changed(Field::changes); return;
        case ReviewScan::Field::scanResult: emit changed(Field::scanResult); return;
        case ReviewScan::Field::scanTask: emit changed(Field::scanTask); return;
        case ReviewScan::Field::recentlyChangedIDs: emit changed(Field::recentlyChangedIDs); return;
        // The one field of the scan whose name differs in the model.
        case ReviewScan::Field::readingProgress: emit changed(Field::patchReadingProgress); return;
        }
    });
}

void GitReviewViewModel::makeFileList()
{
    ReviewFileList::Host host;
    host.changes = [this]() -> const QList<GitFileChange>& { return changes(); };
    host.listMode = [this] { return listMode(); };
    // This callback and selectionDidStore reach detail_ and writes_, which the constructor makes
    // after the file list, so neither may be called before those exist.
    host.detailModel = [this](const GitFileChange& change) { return detailModel(change); };
    host.selectionDidStore = [this] { updateHunkStaging(); };
    host.filterDidChange = [this] {
        // Tested at each call, because refreshSearch is empty when the review has no search and,
        // being public, can be replaced later.
        if (refreshSearch)
            refreshSearch();
    };
    host.showFiles = [this] { setSidebarMode(SidebarMode::files); };
    host.leaveConversation = [this] { setViewingConversation(false); };
    fileList_ = std::make_unique<ReviewFileList>(std::move(host));
    connect(fileList_.get(), &ReviewFileList::changed, this, [this](ReviewFileList::Field field) {
        switch (field) {
        case ReviewFileList::Field::selectedID: emit changed(Field::selectedID); return;
        case ReviewFileList::Field::collapsedDirectories: emit changed(Field::collapsedDirectories); return;
        case ReviewFileList::Field::filter: emit changed(Field::filter); return;
        }
    });
    connect(fileList_.get(), &ReviewFileList::rowsChanged, this, &GitReviewViewModel::rowsChanged);
}

// --- Conversation hooks ------------------------------------------------------------------------------

void GitReviewViewModel::showConversation()
{
    setViewingConversation(true);
}

void GitReviewViewModel::setConversationState(const ConversationState& state)
{
    // Announces only a state that differs in kind, message or comment count. Going from loaded
    // with 3 comments to loaded with 4 signals; storing the same 4 again does not.
    assign(conversationState_, state, Field::conversationState);
}

void GitReviewViewModel::loadConversation()
{
    if (!pullRequest_ || isTornDown_)
        return;
    // The false asks for a load, not a reload. Whether the conversation is already loaded is not
    // tested here, so the hook has to decide that.
    if (const auto& loader = conversationLoader())
        loader(*this, false);
}

void GitReviewViewModel::reloadConversation()
{
    if (!pullRequest_ || isTornDown_)
        return;
    if (const auto& loader = conversationLoader())
        loader(*this, true);
}

} // namespace tavlon
