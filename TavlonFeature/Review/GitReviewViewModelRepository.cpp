// Repository browsing: the repository of a pairs review's files, the tracked files and their
// rows, the selected tracked file shown with its newest change, and the file-history contexts
// every comparison of the review shares.
#include "Review/GitReviewViewModel.h"

#include "Comparison/FileDiffViewModel.h"
#include "Git/GitCommitLog.h"
#include "Git/GitPathBytes.h"
#include "Git/GitTrackedFiles.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Support/Log.h"
#include "Support/MainThreadDelivery.h"

namespace tavlon {

// Built anew from changes() on each call. Two changes with the same path leave one entry, so the
// set can be smaller than the list, and a rename counts only under its present path, not its old
// one.
QSet<QString> GitReviewViewModel::changedPaths() const
{
    QSet<QString> paths;
    paths.reserve(changes().size());
    for (const GitFileChange& change : changes())
        paths.insert(change.path);
    return paths;
}

// The text is stored as typed and trimmed only when repositoryRows() uses it, so going from "src"
// to "src " still announces a change although the same rows come out.
void GitReviewViewModel::setRepositoryFilter(const QString& text)
{
    if (repositoryFilter_ == text)
        return;
    repositoryFilter_ = text;
    invalidateRepositoryRows();
    emit changed(Field::repositoryFilter);
}

// Drops the cached rows at once but announces it later, from the event loop. Several invalidations
// in one event, such as a filter change followed by a folder toggle, therefore cause a single
// repositoryRowsChanged.
void GitReviewViewModel::invalidateRepositoryRows()
{
    // This comes before the pending check because the rows may have been read, and so cached
    // again, since the signal was queued.
    repositoryRows_.reset();
    if (repositoryRowsSignalPending_)
        return;
    repositoryRowsSignalPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so that an invalidation made by a receiver queues a signal
            // of its own instead of being swallowed.
            repositoryRowsSignalPending_ = false;
            emit repositoryRowsChanged();
        },
        Qt::QueuedConnection);
}

// --- The repository of a pairs review ----------------------------------------------------------------

void GitReviewViewModel::resolveFileRepository()
{
    // Only a review with a manifest needs this lookup. A finished or running one isn't repeated,
    // but one that found nothing leaves resolvedFileRepository_ empty, so the next applied scan
    // tries again.
    if (!manifestURL_ || resolvedFileRepository_ || repositoryResolveTask_ || changes().isEmpty() || isTornDown_)
        return;
    QStringList candidates;
    for (const GitFileChange& change : std::as_const(changes())) {
        // Caps the lookups: of 20 changes only the first 8, in list order, are tried.
        if (candidates.size() == 8)
            break;
        candidates.append(change.rightURL);
    }
    const Task task = startTask();
    repositoryResolveTask_ = task;
    emit changed(Field::repositoryResolveTask);
    // The worker gets copies of the paths and the runner, so it reads no member of the view model
    // off the main thread.
    runThenDeliver(
        this,
        [candidates, runner = gitRunner_]() -> std::optional<QString> {
            for (const QString& url : candidates) {
                // The first file that resolves decides for the whole review; later files aren't
                // checked against it.
                if (const auto location = GitFileLocation::resolve(url, *runner))
                    return location->repository;
            }
            return std::nullopt;
        },
        [this, id = task.id](std::optional<QString> repository) {
            // A result is taken only if its task is still the current one and wasn't cancelled;
            // otherwise it is dropped without touching any state.
            if (!repositoryResolveTask_ || repositoryResolveTask_->id != id || repositoryResolveTask_->flag->load())
                return;
            repositoryResolveTask_.reset();
            emit changed(Field::repositoryResolveTask);
            assign(resolvedFileRepository_, repository, Field::resolvedFileRepository);
        });
}

// --- Tracked files ---------------------------------------------------------------------------------

void GitReviewViewModel::loadTrackedPaths(bool force)
{
    const std::optional<QString> repository = fileRepository();
    if (!repository || isTornDown_)
        return;
    // Without force, a loaded list or an earlier failure stands, so returning to the repository
    // sidebar doesn't run git again. An applied scan passes force, which is also how a failed
    // listing gets another try.
    if (!force && (!trackedPaths_.isEmpty() || trackedPathsError_))
        return;
    // A load under way is left to finish, even when force is set.
    if (isLoadingTrackedPaths_)
        return;
    cancel(trackedPathsTask_);
    assign(isLoadingTrackedPaths_, true, Field::isLoadingTrackedPaths);
    assign(trackedPathsError_, std::optional<QString>(), Field::trackedPathsError);
    const Task task = startTask();
    trackedPathsTask_ = task;
    runThenDeliver(
        this,
        [repository = *repository, runner = gitRunner_]() -> std::expected<QStringList, QString> {
            auto listed = GitTrackedFiles(repository, *runner).list();
            if (!listed) {
                // These texts reach only the log; the delivery below shows one fixed sentence for
                // all of them.
                const GitTrackedFilesError& error = listed.error();
                switch (error.kind) {
                case GitTrackedFilesError::Kind::gitUnavailable:
                    return std::unexpected(QStringLiteral("git could not be run"));
                case GitTrackedFilesError::Kind::notARepository:
                    return std::unexpected(QStringLiteral("not a git repository"));
                case GitTrackedFilesError::Kind::gitFailed: return std::unexpected(error.standardError.trimmed());
                }
            }
            return *listed;
        },
        [this, id = task.id](std::expected<QStringList, QString> listed) {
            if (!trackedPathsTask_ || trackedPathsTask_->id != id || trackedPathsTask_->flag->load())
                return;
            trackedPathsTask_.reset();
            assign(isLoadingTrackedPaths_, false, Field::isLoadingTrackedPaths);
            if (!listed) {
                qCCritical(TAVLON_LOG("GitReviewViewModel")).noquote()
                    << "Couldn't list tracked files:" << listed.error();
                // Paths from an earlier successful load stay in trackedPaths_ beside the error.
                assign(trackedPathsError_, std::optional(QStringLiteral("Couldn't read this repository's file list.")),
                    Field::trackedPathsError);
                return;
            }
            // An unchanged list keeps the index and the rows, so a rescan that adds or removes no
            // tracked file doesn't rebuild the outline.
            if (trackedPaths_ != *listed) {
                trackedPaths_ = *listed;
                // The index is built from the paths, and invalidateRepositoryRows() drops only the
                // rows, so it has to be reset here as well.
                repositoryIndex_.reset();
                invalidateRepositoryRows();
                emit changed(Field::trackedPaths);
            }
        });
}

// Two caches lie behind this: the index depends on the paths and the list mode, the rows also on
// the filter, the collapsed folders and, while filtering, the selection. Whoever changes one of
// these must call invalidateRepositoryRows(). The returned reference holds only until the next
// invalidation.
const PathOutlineResult& GitReviewViewModel::repositoryRows() const
{
    if (repositoryRows_)
        return *repositoryRows_;
    // Reached only when the rows were dropped, so a new list mode takes effect here after an
    // invalidation, not by itself.
    if (!repositoryIndex_ || repositoryIndex_->mode() != listMode()) {
        QList<PathOutlineItem> items;
        items.reserve(trackedPaths_.size());
        for (const QString& path : trackedPaths_)
            items.append({ path, path });
        // Each item's id is its path, which lets the filter below compare ids with
        // selectedRepositoryPath_.
        repositoryIndex_.emplace(items, listMode());
    }
    std::function<bool(const PathOutlineItem&)> included;
    // Blank text leaves the predicate empty, meaning no filter. Otherwise " Foo " is trimmed to
    // "Foo" and matches "src/foobar.cpp", since the whole path is searched and case is ignored.
    const QString text = trimmedReviewFilterText(repositoryFilter_);
    if (!text.isEmpty()) {
        // The selected file stays listed whatever the filter says.
        included = [&text, &selected = selectedRepositoryPath_](const PathOutlineItem& item) {
            return item.id == selected || item.path.contains(text, Qt::CaseInsensitive);
        };
    }
    repositoryRows_ = repositoryIndex_->rows(collapsedRepositoryDirectories_, included);
    return *repositoryRows_;
}

void GitReviewViewModel::toggleRepositoryDirectory(const QString& id)
{
    // remove() returns false when the id wasn't in the set, that is, when the folder was expanded;
    // only then is it added.
    if (!collapsedRepositoryDirectories_.remove(id))
        collapsedRepositoryDirectories_.insert(id);
    invalidateRepositoryRows();
    emit changed(Field::collapsedRepositoryDirectories);
}

// --- The selected tracked file -------------------------------------------------------------------

void GitReviewViewModel::offerHistoryRail()
{
    // Happens once per view model, so a history rail the user closes afterwards isn't opened again
    // by the next selection.
    if (didOfferHistoryRail_)
        return;
    assign(didOfferHistoryRail_, true, Field::didOfferHistoryRail);
    settings_.setShowsFileHistory(true);
}

// Looks for a comparison from cheapest to dearest: the review's own change for the path, then a
// model made earlier, then git's newest commit on a worker. Selecting the same path again skips
// the signal but runs the rest, so a failed read is retried.
void GitReviewViewModel::selectRepositoryPath(const std::optional<QString>& path)
{
    // Cancelled before anything else, so that a slow read for the previous file can't replace what
    // this selection shows.
    cancel(browsedTask_);
    if (selectedRepositoryPath_ != path) {
        selectedRepositoryPath_ = path;
        // The selected file stays listed whatever the filter says.
        if (!trimmedReviewFilterText(repositoryFilter_).isEmpty())
            invalidateRepositoryRows();
        emit changed(Field::selectedRepositoryPath);
    }
    const std::optional<QString> repository = fileRepository();
    if (!path || !repository) {
        assign(browsedState_, BrowsedFileState {}, Field::browsedState);
        return;
    }
    setViewingConversation(false);
    // A changed file shares the change list's comparison, so both sidebars show the same model.
    for (const GitFileChange& change : std::as_const(changes())) {
        if (change.path == *path) {
            assign(browsedState_, BrowsedFileState { BrowsedFileState::Kind::ready, detailModel(change), {} },
                Field::browsedState);
            offerHistoryRail();
            return;
        }
    }
    if (const auto model = browsedModels_.value(*path)) {
        assign(browsedState_, BrowsedFileState { BrowsedFileState::Kind::ready, model, {} }, Field::browsedState);
        offerHistoryRail();
        return;
    }
    assign(browsedState_, BrowsedFileState { BrowsedFileState::Kind::loading, nullptr, {} }, Field::browsedState);
    const Task task = startTask();
    browsedTask_ = task;
    struct Newest {
        std::optional<GitCommit> commit;
        std::optional<QString> error;
        std::optional<FileHistoryLoad> load; // the newest change, revisions written off the main thread
    };
    const GitFileLocation location { *repository, *path };
    runThenDeliver(
        this,
        [location, runner = gitRunner_]() {
            Newest newest;
            // The limit of 1 asks for the newest commit only.
            auto history = GitCommitLog(location.repository, *runner).fileHistory(location.path, 1);
            if (!history) {
                const GitLogError& error = history.error();
                newest.error = error.kind == GitLogError::Kind::gitFailed ? error.standardError.trimmed()
                                                                           : QStringLiteral("git could not read it");
                return newest;
            }
            // Empty history is no error: a file that was added but never committed is tracked too.
            // Both fields stay empty, and the delivery tells this case apart by the missing
            // commit.
            if (history->isEmpty())
                return newest;
            newest.commit = history->front();
            newest.load = FileHistoryContext::compareWithPrevious(location, *newest.commit, false, *runner);
            return newest;
        },
        [this, id = task.id, path = *path, location](Newest newest) {
            if (!browsedTask_ || browsedTask_->id != id || browsedTask_->flag->load() || selectedRepositoryPath_ != path)
                return;
            browsedTask_.reset();
            if (newest.error) {
                qCCritical(TAVLON_LOG("GitReviewViewModel")).noquote()
                    << QStringLiteral("Couldn't read history for %1: %2").arg(GitPathBytes::shown(path), *newest.error);
                assign(browsedState_,
                    BrowsedFileState { BrowsedFileState::Kind::unavailable, nullptr,
                        QStringLiteral("Couldn't read this file's history.") },
                    Field::browsedState);
                return;
            }
            if (!newest.commit) {
                assign(browsedState_,
                    BrowsedFileState { BrowsedFileState::Kind::unavailable, nullptr,
                        QStringLiteral("This file has no commits behind it yet, so there is no history to read.") },
                    Field::browsedState);
                return;
            }
            if (!newest.load) {
                assign(browsedState_,
                    BrowsedFileState { BrowsedFileState::Kind::unavailable, nullptr,
                        QStringLiteral("Couldn't read this file out of the repository.") },
                    Field::browsedState);
                return;
            }
            // Called for its effect: the location's shared context exists before the model that
            // refers to the location is shown.
            historyContext(location);
            ComparisonSession session;
            session.id = QUuid::createUuid();
            session.request = newest.load->request;
            session.labels = newest.load->labels;
            session.origins = newest.load->origins;
            auto model = std::make_shared<FileDiffViewModel>(session, settings_, session_.id, LanguageDetection::standard());
            model->setHistoryLocation(location);
            // Kept by path, so selecting the file again needs no git run.
            browsedModels_.insert(path, model);
            offerHistoryRail();
            assign(browsedState_, BrowsedFileState { BrowsedFileState::Kind::ready, model, {} }, Field::browsedState);
        });
}

// Opens a tab without touching the selection or browsedState_. Without a commit or a comparison no
// tab opens, and only the history context is made.
void GitReviewViewModel::openRepositoryFile(const QString& path)
{
    const std::optional<QString> repository = fileRepository();
    if (!repository)
        return;
    for (const GitFileChange& change : std::as_const(changes())) {
        if (change.path == path) {
            openInNewTab(change);
            return;
        }
    }
    const GitFileLocation location { *repository, path };
    runThenDeliver(
        this,
        [location, runner = gitRunner_]() -> std::optional<FileHistoryLoad> {
            auto history = GitCommitLog(location.repository, *runner).fileHistory(location.path, 1);
            if (!history || history->isEmpty())
                return std::nullopt;
            return FileHistoryContext::compareWithPrevious(location, history->front(), true, *runner);
        },
        [this, location](std::optional<FileHistoryLoad> load) {
            historyContext(location);
            if (load)
                presentHistoryLoad(*load);
        });
}

// --- History contexts --------------------------------------------------------------------------------

std::shared_ptr<FileHistoryContext> GitReviewViewModel::historyContext(const GitFileLocation& location)
{
    // One context per location, so every comparison of the same file shares it.
    if (const auto found = historyContexts_.constFind(location); found != historyContexts_.constEnd())
        return *found;
    QPointer<GitReviewViewModel> self(this);
    // The context is shared and can outlive the view model, hence the guarded pointer in its
    // callback.
    auto context = std::make_shared<FileHistoryContext>(location, [self](const FileHistoryLoad& load) {
        if (self)
            self->presentHistoryLoad(load);
    });
    historyContexts_.insert(location, context);
    emit changed(Field::historyContexts);
    return context;
}

// Both a pick in a history context and openRepositoryFile() end here.
void GitReviewViewModel::presentHistoryLoad(const FileHistoryLoad& load)
{
    // A comparison picked from a review's history always gets a tab of its own, unrecorded.
    sessionStore().openUnrecorded(load.request, load.labels, false, load.origins);
}

} // namespace tavlon
