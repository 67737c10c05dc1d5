#include "Review/GitReviewViewModel.h"

#include <QtCore/QFileInfo>

#include "Review/HunkStagingContext.h"
#include "Review/ReviewNotificationBroadcast.h"
#include "Review/ReviewSearch.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

std::function<std::shared_ptr<ReviewComments>(GitReviewViewModel&)>& GitReviewViewModel::commentsFactory()
{
    static std::function<std::shared_ptr<ReviewComments>(GitReviewViewModel&)> factory;
    return factory;
}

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
    , scanner_(&GitReviewViewModel::scanSource)
{
    recentChangeTimer_.setSingleShot(true);
    recentChangeTimer_.setInterval(std::chrono::milliseconds(6000));
    connect(&recentChangeTimer_, &QTimer::timeout, this,
        [this] { assign(recentlyChangedIDs_, QSet<QString>(), Field::recentlyChangedIDs); });

    if (const auto* git = session.request.as<ComparisonRequest::GitChanges>()) {
        repo_ = git->repo;
        scope_ = git->scope;
        pullRequest_ = git->pullRequest;
    } else if (const auto* pairs = session.request.as<ComparisonRequest::PairsReview>()) {
        manifestURL_ = pairs->manifest;
        repo_ = QFileInfo(pairs->manifest).absolutePath();
    } else {
        repo_ = session.request.sideURLs().first;
    }

    makeLiveUpdates();
    makeWrites();

    if (pullRequest_) {
        if (const auto& make = commentsFactory())
            comments_ = make(*this);
        isViewingConversation_ = true;
        conversationState_ = { ConversationState::Kind::loading, {} };
    }
    if (comments_)
        connect(comments_.get(), &ReviewComments::changed, this, [this] { emit changed(Field::comments); });

    // Every listing follows the one application-wide arrangement.
    connect(&settings_, &DiffSettings::reviewListModeChanged, this, [this] {
        invalidateRows();
        invalidateRepositoryRows();
        emit changed(Field::listMode);
    });
    observeOpenedNotifications();
    // The model hosts its own search.
    if (const auto& make = searchFactory()) {
        search_ = make(*this);
        if (search_)
            refreshSearch = [search = search_.get()] { search->refresh(); };
    }
}

GitReviewViewModel::~GitReviewViewModel()
{
    QObject::disconnect(notificationObserver_);
    cancel(scanTask_);
    cancel(commitsLoadTask_);
    cancel(commitFilesTask_);
    cancel(trackedPathsTask_);
    cancel(browsedTask_);
    cancel(repositoryResolveTask_);
}

GitReviewViewModel::Task GitReviewViewModel::startTask()
{
    return { nextTaskID_++, makeCancelFlag() };
}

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
    return { Source::Kind::git, repo_, scope_ };
}

std::optional<QString> GitReviewViewModel::fileRepository() const
{
    if (!manifestURL_)
        return repo_;
    return resolvedFileRepository_;
}

QList<std::pair<GitChangeStatus, int>> GitReviewViewModel::statusCounts() const
{
    QHash<GitChangeStatus, int> counts;
    for (const GitFileChange& change : changes_)
        ++counts[change.status];
    QList<std::pair<GitChangeStatus, int>> result;
    for (const GitChangeStatus status : { GitChangeStatus::modified, GitChangeStatus::added, GitChangeStatus::untracked,
             GitChangeStatus::deleted, GitChangeStatus::renamed, GitChangeStatus::copied, GitChangeStatus::typeChanged }) {
        if (const int count = counts.value(status); count > 0)
            result.append({ status, count });
    }
    return result;
}

SessionStore& GitReviewViewModel::initialSessionStore() const
{
    return initialSessionStore_ ? *initialSessionStore_ : SessionStore::shared();
}

SessionStore& GitReviewViewModel::sessionStore() const
{
    if (SessionStore* holding = SessionStore::storeHoldingSession(session_.id))
        return *holding;
    return initialSessionStore();
}

void GitReviewViewModel::switchScope(const GitDiffScope& scope)
{
    if (isPairsReview() || scope == scope_)
        return;
    cancel(scanTask_);
    emit changed(Field::scanTask);
    assign(scope_, scope, Field::scope);
    scopeIsNew_ = true;
    live_->scopeDidChange();
    invalidateRows();
    rescan();
}

void GitReviewViewModel::tearDown()
{
    if (isTornDown_)
        return;
    isTornDown_ = true;
    cancel(scanTask_);
    recentChangeTimer_.stop();
    cancel(commitsLoadTask_);
    cancel(commitFilesTask_);
    cancel(trackedPathsTask_);
    cancel(browsedTask_);
    cancel(repositoryResolveTask_);
    live_->stop();
    QObject::disconnect(notificationObserver_);
    notificationObserver_ = {};
    if (scanResult_) {
        scanResult_->removeMaterialization();
        scanResult_.reset();
        emit changed(Field::scanResult);
    }
    // The detail comparisons stay for resetDetailModels, which the window's cache runs next and
    // which tears each of them down exactly once.
}

void GitReviewViewModel::makeLiveUpdates()
{
    ReviewLiveUpdates::Host host;
    host.repository = repo_;
    host.manifest = manifestURL_;
    host.scope = [this] { return scope_; };
    host.isTornDown = [this] { return isTornDown_; };
    host.rescan = [this] { rescan(); };
    host.forceRescan = [this] { forceRescan(); };
    host.makeNotifier = [this]() -> std::optional<std::unique_ptr<ReviewNotifying>> {
        if (const auto& make = notifierFactory())
            return make(*this);
        return std::nullopt;
    };
    live_ = std::make_unique<ReviewLiveUpdates>(std::move(host));
    connect(live_.get(), &ReviewLiveUpdates::changed, this, [this](ReviewLiveUpdates::Field field) {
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
    host.canWrite = [this] { return !isPairsReview() && scope_.kind == GitDiffScope::Kind::workingTree; };
    host.selectedChange = [this] { return selectedChange(); };
    host.isTornDown = [this] { return isTornDown_; };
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

// --- Conversation hooks ------------------------------------------------------------------------------

void GitReviewViewModel::showConversation()
{
    setViewingConversation(true);
}

void GitReviewViewModel::setConversationState(const ConversationState& state)
{
    assign(conversationState_, state, Field::conversationState);
}

void GitReviewViewModel::loadConversation()
{
    if (!pullRequest_ || isTornDown_)
        return;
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
