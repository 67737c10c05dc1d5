/*
 * Caches models by session id, one map per kind of comparison, creating them on first request
 * through the installed factories. Whether a file pair is an image is read on a worker, and
 * callers wait for that answer with or without a limit. Entries leave through prune: scans and
 * review tasks stop at once, while file, merge and review models move to retired_ and are shut
 * down in a queued step. History contexts are keyed by tab and file instead, and go once no store
 * holds their tab.
 */
#include "Windows/DiffViewModelStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <condition_variable>
#include <mutex>
#include <utility>

#include "Image/ImageComparison.h"
#include "RowModel/MeasureCache.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Support/BackgroundTask.h"
#include "Support/MemoryRelease.h"
#include "Syntax/LanguageChangeNotifier.h"

namespace tavlon {

namespace {

// The cached value for the id, made with `make` and stored first when there is none. A null
// result is not stored.
template <class Model, class Make>
std::shared_ptr<Model> cached(QHash<QUuid, std::shared_ptr<Model>>& map, const QUuid& id, Make make)
{
    if (const auto found = map.constFind(id); found != map.constEnd())
        return found.value();
    // No iterator into the map is held while the factory runs, so a factory that reaches back into
    // the cache leaves nothing dangling here.
    std::shared_ptr<Model> model = make();
    // Because null is not stored, the next request calls the factory again.
    if (model)
        map.insert(id, model);
    return model;
}

// Drops the entries whose key is not kept and returns what was dropped.
template <class Value> QList<Value> takeUnkept(QHash<QUuid, Value>& map, const QSet<QUuid>& keep)
{
    // Dropped values live on in this list, so no model is destroyed while the map is being walked.
    // A caller that ignores the result releases them at the end of its statement.
    QList<Value> dropped;
    for (auto it = map.begin(); it != map.end();) {
        if (keep.contains(it.key())) {
            ++it;
        } else {
            dropped.append(it.value());
            // erase returns the following entry, so only the other branch advances by itself.
            it = map.erase(it);
        }
    }
    return dropped;
}

// The store that holds the session, else the application's store.
SessionStore& storeFor(const QUuid& sessionID)
{
    SessionStore* holder = SessionStore::storeHoldingSession(sessionID);
    return holder ? *holder : SessionStore::shared();
}

// Shows a comparison picked from a tab's file history in that tab's store.
void presentFromHistory(const QUuid& tabID, const QPointer<SessionStore>& captured, const FileHistoryLoad& load)
{
    // The tab may have moved to another window since the context was made.
    SessionStore* store = SessionStore::storeHoldingTab(tabID);
    if (!store)
        store = captured.data();
    if (!store)
        return;
    // Activated first, so that activeTab() below describes the tab the history belongs to.
    store->activateTab(tabID);
    const std::optional<SessionTab> active = store->activeTab();
    // A replacement needs an existing session that is not a merge. With inNewTab false, a tab
    // showing a file diff is replaced in place, while an empty tab or one showing a merge leads to
    // openUnrecorded. The order of the tests protects the dereferences after them.
    const bool needsNewTab = load.inNewTab || !active || !active->session
        || active->session->request.as<ComparisonRequest::Merge>() != nullptr;
    if (needsNewTab)
        store->openUnrecorded(load.request, load.labels, false, load.origins);
    else
        store->replace(active->session->id, load.request, load.labels, load.origins);
}

} // namespace

DiffViewModelStore::DiffViewModelStore(
    DiffSettings& settings, ModelFactories factories, LanguageChangeNotifier* languages, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , factories_(std::move(factories))
{
    // The connection ends with this object, so a released cache is never called.
    connect(languages ? languages : &LanguageChangeNotifier::shared(), &LanguageChangeNotifier::languagesDidChange,
        this, &DiffViewModelStore::refreshLanguages);
}

DiffViewModelStore::~DiffViewModelStore() = default;

// Does not use cached(), because a new file model must also be started, exactly once, when it
// enters the cache. A hit returns the model without loading it again.
std::shared_ptr<CachedFileModel> DiffViewModelStore::fileModel(const ComparisonSession& session, DiffSettings& settings)
{
    if (const auto found = models_.constFind(session.id); found != models_.constEnd())
        return found.value();
    if (!factories_.file)
        return nullptr;
    std::shared_ptr<CachedFileModel> model = factories_.file(session, settings);
    if (!model)
        return nullptr;
    // Inserted before loading starts, so a request for the same session made during load finds
    // this model instead of creating a second.
    models_.insert(session.id, model);
    model->setDidStartLoading(true);
    model->startMonitoring();
    model->load();
    return model;
}

std::shared_ptr<CachedMergeModel> DiffViewModelStore::mergeModel(const ComparisonSession& session)
{
    return cached(mergeModels_, session.id,
        [&]() -> std::shared_ptr<CachedMergeModel> { return factories_.merge ? factories_.merge(session) : nullptr; });
}

std::shared_ptr<CachedFolderModel> DiffViewModelStore::folderModel(const ComparisonSession& session)
{
    return cached(folderModels_, session.id, [&]() -> std::shared_ptr<CachedFolderModel> {
        // The store is looked up only when the model is made. If the session later moves to
        // another window, a cache hit does not look again.
        return factories_.folder ? factories_.folder(session, storeFor(session.id)) : nullptr;
    });
}

std::shared_ptr<CachedReviewModel> DiffViewModelStore::reviewModel(
    const ComparisonSession& session, DiffSettings& settings)
{
    return cached(gitReviewModels_, session.id, [&]() -> std::shared_ptr<CachedReviewModel> {
        return factories_.review ? factories_.review(session, settings, storeFor(session.id)) : nullptr;
    });
}

std::shared_ptr<CachedImageModel> DiffViewModelStore::imageModel(
    const ComparisonSession& session, DiffSettings& settings)
{
    return cached(imageModels_, session.id, [&]() -> std::shared_ptr<CachedImageModel> {
        return factories_.image ? factories_.image(session, settings) : nullptr;
    });
}

// One read of a session's two files: answered on the pool, waited for on the main thread.
struct DiffViewModelStore::ImageAnswer {
    // Guards `answer`, which the worker writes and the waiting thread reads. The worker holds its
    // own share of this struct, so removing the map entry does not pull it away.
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<bool> answer;
    std::unique_ptr<BackgroundTaskSlot> task;
};

std::optional<bool> DiffViewModelStore::imagePairAnswer(
    const ComparisonSession& session, std::chrono::milliseconds wait)
{
    return imagePairAnswer(session, std::optional(wait));
}

bool DiffViewModelStore::isImagePair(const ComparisonSession& session)
{
    // Without a limit the wait ends only once the answer exists, so value_or merely unwraps it.
    // The calling thread blocks for the whole read.
    return imagePairAnswer(session, std::nullopt).value_or(false);
}

// Runs one read per session and lets callers join it. With a 50 ms wait and a 200 ms read, the
// first call returns nullopt while the read goes on; a call at 100 ms finds the pending entry and
// starts nothing new. If nobody waits to the end, the completion handler stores the answer and
// emits imagePairDecided.
std::optional<bool> DiffViewModelStore::imagePairAnswer(
    const ComparisonSession& session, std::optional<std::chrono::milliseconds> wait)
{
    if (const auto found = imageClassification_.constFind(session.id); found != imageClassification_.constEnd())
        return found.value();
    const auto* files = session.request.as<ComparisonRequest::FileDiff>();
    if (!files) {
        // Requests other than file diffs are settled without touching a file, and remembered so
        // that the next call ends at the lookup above.
        imageClassification_.insert(session.id, false);
        return false;
    }
    std::shared_ptr<ImageAnswer>& pending = pendingImageAnswers_[session.id];
    if (!pending) {
        pending = std::make_shared<ImageAnswer>();
        pending->task = std::make_unique<BackgroundTaskSlot>(this, &headerReads_);
        const auto isImage = factories_.isImage ? factories_.isImage : &DiffViewModelStore::contentIsImage;
        const QUuid id = session.id;
        // The check, both paths and the shared answer are captured by value: `files` points into
        // the caller's session, which may be gone before the worker finishes.
        pending->task->start(
            [isImage, left = files->left, right = files->right, shared = pending](const CancelFlag&) {
                // Both sides are always asked.
                const bool leftIs = isImage(left);
                const bool rightIs = isImage(right);
                {
                    // One image side is enough: an image on the left and text on the right gives
                    // true. Writing under the mutex ensures that a waiter between its test and its
                    // sleep cannot miss the notification.
                    const std::lock_guard lock(shared->mutex);
                    shared->answer = leftIs || rightIs;
                }
                shared->arrived.notify_all();
                return leftIs || rightIs;
            },
            [this, id](bool answer) {
                pendingImageAnswers_.erase(id);
                // A caller that waited long enough has already stored the answer and returned it,
                // so the signal is skipped.
                if (imageClassification_.contains(id))
                    return; // taken while it was waited for
                imageClassification_.insert(id, answer);
                emit imagePairDecided(id);
            });
    }
    const std::shared_ptr<ImageAnswer> shared = pending;
    std::unique_lock lock(shared->mutex);
    // Tested under the lock before sleeping and after each wake-up, so an answer that came earlier
    // returns at once and a spurious wake-up does not end the wait.
    const auto known = [&shared] { return shared->answer.has_value(); };
    // A wait of zero makes this a plain poll.
    if (wait)
        shared->arrived.wait_for(lock, *wait, known);
    else
        shared->arrived.wait(lock, known);
    if (!shared->answer)
        return std::nullopt;
    const bool answer = *shared->answer;
    lock.unlock();
    // Stored ahead of the completion handler. That handler still removes the pending entry, but
    // from here on the first lookup answers.
    imageClassification_.insert(session.id, answer);
    return answer;
}

std::shared_ptr<CachedMergeModel> DiffViewModelStore::existingMergeModel(const QUuid& sessionID) const
{
    // Yields null when there is none and, unlike mergeModel, never creates a model.
    return mergeModels_.value(sessionID);
}

// A file model is listed once whether one side or both are dirty. Merge models are not considered
// here.
QList<std::shared_ptr<CachedFileModel>> DiffViewModelStore::modelsWithUnsavedEdits(const QUuid& sessionID) const
{
    QList<std::shared_ptr<CachedFileModel>> result;
    if (const auto model = models_.value(sessionID);
        model && (model->isOriginalLeftDirty() || model->isOriginalRightDirty()))
        result.append(model);
    if (const auto review = gitReviewModels_.value(sessionID))
        result.append(review->modelsWithUnsavedEdits());
    return result;
}

std::shared_ptr<CachedHistoryContext> DiffViewModelStore::historyContext(
    const GitFileLocation& location, SessionStore& store, const std::optional<QUuid>& sessionID)
{
    // Picks the tab in three steps: the one showing the session, else the store's active tab, else
    // a random id.
    std::optional<QUuid> tabID;
    if (sessionID) {
        for (const SessionTab& tab : store.tabs()) {
            if (tab.session && tab.session->id == *sessionID) {
                tabID = tab.id;
                break;
            }
        }
    }
    if (!tabID)
        tabID = store.activeTabID();
    // A fresh id matches no earlier key, so such a call always asks the factory for a new context,
    // and the next prune drops it because no store holds that tab.
    if (!tabID)
        tabID = QUuid::createUuid();

    const HistoryKey key { *tabID, location };
    if (const auto found = historyContexts_.constFind(key); found != historyContexts_.constEnd())
        return found.value();
    if (!factories_.historyContext)
        return nullptr;
    // Weak, since the cached context can outlive the store. The tab is captured by id and looked
    // up again when a comparison is picked.
    QPointer<SessionStore> weakStore(&store);
    auto present = [tab = *tabID, weakStore](const FileHistoryLoad& load) { presentFromHistory(tab, weakStore, load); };
    std::shared_ptr<CachedHistoryContext> context = factories_.historyContext(location, settings_, std::move(present));
    if (context)
        historyContexts_.insert(key, context);
    return context;
}

void DiffViewModelStore::prune(const QSet<QUuid>& keep)
{
    // What must stop at once: running folder scans and review tasks.
    for (auto it = folderModels_.cbegin(); it != folderModels_.cend(); ++it) {
        // Stopped while still in the map, as takeUnkept below may release the last reference.
        if (!keep.contains(it.key()))
            it.value()->stopScan();
    }
    for (auto it = gitReviewModels_.cbegin(); it != gitReviewModels_.cend(); ++it) {
        // Only the first half of a review's shutdown; resetDetailModels follows in the queued
        // step.
        if (!keep.contains(it.key()))
            it.value()->tearDown();
    }

    // `keep` holds session ids and cannot decide here. A context survives a change of session in
    // its tab and a move of that tab to another store.
    historyContexts_.removeIf([](const decltype(historyContexts_)::iterator it) {
        return SessionStore::storeHoldingTab(it.key().tabID) == nullptr;
    });

    QList<std::shared_ptr<CachedFileModel>> files = takeUnkept(models_, keep);
    QList<std::shared_ptr<CachedMergeModel>> merges = takeUnkept(mergeModels_, keep);
    QList<std::shared_ptr<CachedReviewModel>> reviews = takeUnkept(gitReviewModels_, keep);
    // The results of these three calls are discarded at once: such entries need no deferred
    // shutdown.
    takeUnkept(folderModels_, keep);
    takeUnkept(imageModels_, keep);
    takeUnkept(imageClassification_, keep);
    // A read still running keeps its own share of the answer, so erasing the entry is enough here.
    std::erase_if(pendingImageAnswers_, [&keep](const auto& entry) { return !keep.contains(entry.first); });

    // When only folder models, image models or image answers were dropped, no queued step and no
    // memory release follow.
    if (files.isEmpty() && merges.isEmpty() && reviews.isEmpty())
        return;
    // Appended, not assigned: several prunes may happen before the queued step runs.
    retired_.files += files;
    retired_.merges += merges;
    retired_.reviews += reviews;
    // Behind the current event (for example the view update that reacted to a closed tab), so
    // nothing still drawing a model finds it torn down. The store keeps the models alive until then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Takes everything gathered so far and leaves retired_ empty. After two prunes in one
            // event, the first step shuts down both batches and the second returns below. A prune
            // triggered by a shutdown fills the new list without disturbing these loops.
            const Retired retired = std::exchange(retired_, {});
            if (retired.files.isEmpty() && retired.merges.isEmpty() && retired.reviews.isEmpty())
                return;
            for (const auto& model : retired.files)
                model->tearDown();
            for (const auto& model : retired.merges)
                model->close();
            for (const auto& model : retired.reviews)
                model->resetDetailModels();
            // Once this step let go of the models (and the closed views theirs), their memory goes back,
            // the texts measured for their panes included.
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                // Dropping the texts comes first, so that their memory is already free when the
                // release runs. The timer is tied to the application object, so this happens even
                // if the cache itself is gone by then.
                MeasureCache::shared().dropUnheldTexts();
                releaseFreedMemory();
            });
        },
        Qt::QueuedConnection);
}

void DiffViewModelStore::refreshLanguages()
{
    // Copies: a model's reaction must not disturb the walk.
    const auto files = models_.values();
    const auto merges = mergeModels_.values();
    const auto reviews = gitReviewModels_.values();
    // The copied lists hold shared pointers, so a model pruned during the walk still exists when
    // its turn comes. Folder and image models take no part in a language change.
    for (const auto& model : files)
        model->refreshLanguage();
    for (const auto& model : merges)
        model->refreshLanguage();
    for (const auto& model : reviews)
        model->refreshSyntaxLanguages();
}

// The default check when no isImage factory is installed. It runs on a worker thread, so it must
// not touch the cache.
bool DiffViewModelStore::contentIsImage(const QString& path)
{
    return ImageComparison::looksLikeImage(path);
}

// Found by QHash through argument-dependent lookup. A field hashed here must also count in the
// key's equality, or equal keys could get different hashes and a cached context would be missed.
size_t qHash(const DiffViewModelStore::HistoryKey& key, size_t hashSeed)
{
    return qHashMulti(hashSeed, key.tabID, key.location.repository, key.location.path);
}

} // namespace tavlon
