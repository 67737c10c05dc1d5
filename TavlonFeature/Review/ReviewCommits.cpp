// The commits of a range review: pages of 100 read off the main thread, the filter, the selected
// commit with its files, and opening a commit as a review of its own.
#include "Review/ReviewCommits.h"

#include <QtCore/QSet>

#include "Support/BlankTrimming.h"
#include "Support/Log.h"
#include "Support/MainThreadDelivery.h"

namespace tavlon {

ReviewCommits::ReviewCommits(Host host, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
{
}

ReviewCommits::~ReviewCommits()
{
    cancelReads();
}

namespace {

QString logErrorText(const GitLogError& error)
{
    switch (error.kind) {
    case GitLogError::Kind::gitUnavailable: return QStringLiteral("git could not be run.");
    case GitLogError::Kind::notARepository: return QStringLiteral("This folder isn't a git repository.");
    case GitLogError::Kind::gitFailed: {
        // Git's own error output is preferred; when it is empty or only white space, the text
        // names the failed command instead.
        const QString message = error.standardError.trimmed();
        return message.isEmpty() ? error.command + QStringLiteral(" failed.") : message;
    }
    }
    return {};
}

// Spaces and tabs only: a line break typed into the filter stays part of it.
QString trimmedSpacesAndTabs(const QString& text) { return trimmedOf(text, isHorizontalBlank); }

} // namespace

void ReviewCommits::setCommitFilter(const QString& text)
{
    // Stored exactly as typed; trimming happens when the filter is applied, so the field does not
    // change under the user's cursor.
    assign(commitFilter_, text, Field::commitFilter);
}

// Appends the commits whose sha is not yet in the list and returns whether another page may
// follow. That is judged by the size of the page as read, not by how many were added: with pages
// of 100, a full page with 3 known commits adds 97 and still returns true, while a page of 40
// returns false.
bool ReviewCommits::appendCommitPage(QList<GitCommit>& commits, const QList<GitCommit>& page)
{
    QSet<QString> held;
    held.reserve(commits.size());
    for (const GitCommit& commit : std::as_const(commits))
        held.insert(commit.sha);
    for (const GitCommit& commit : page) {
        if (!held.contains(commit.sha))
            commits.append(commit);
    }
    return page.size() >= GitCommitLog::pageSize;
}

void ReviewCommits::loadCommits()
{
    const GitDiffScope scope = host_.scope();
    // Only a range has a commit list; for other scopes the stored state is left untouched.
    if (scope.kind != GitDiffScope::Kind::range || host_.isTornDown())
        return;
    ReviewTask::cancel(commitsLoadTask_);
    assign(isLoadingCommits_, true, Field::isLoadingCommits);
    assign(commitsError_, std::optional<QString>(), Field::commitsError);
    // The id ties the delivery to this read: if another listing starts first, finishCommitPage
    // finds the id out of date and drops the result.
    const ReviewTask task = ReviewTask::next(nextTaskID_);
    commitsLoadTask_ = task;
    runThenDeliver(
        this,
        [repository = host_.repository, scope, runner = gitRunner_]() -> std::expected<std::pair<ListedEnds, QList<GitCommit>>, QString> {
            const GitCommitLog log(repository, *runner);
            // The ends are resolved to commits once and kept, so that later pages continue the
            // same listing even if a branch moves in between. An end that cannot be resolved is
            // used as it was given.
            ListedEnds ends { scope, log.resolveCommit(scope.base).value_or(scope.base),
                log.resolveCommit(scope.head).value_or(scope.head) };
            auto page = log.commits(ends.base, ends.head, GitCommitLog::pageSize, 0);
            if (!page)
                return std::unexpected(logErrorText(page.error()));
            return std::pair { std::move(ends), std::move(*page) };
        },
        [this, id = task.id](std::expected<std::pair<ListedEnds, QList<GitCommit>>, QString> listing) {
            if (!listing) {
                finishCommitPage(id, true, std::unexpected(std::move(listing.error())));
                return;
            }
            // Has to come before finishCommitPage, which clears the task and would make this test
            // fail. An outdated listing must not replace the ends that belong to a newer one.
            if (ReviewTask::isCurrent(commitsLoadTask_, id))
                listedEnds_ = listing->first;
            finishCommitPage(id, true, std::move(listing->second));
        });
    // The list's header counts the whole range, not the pages read so far.
    runThenDeliver(
        this,
        [repository = host_.repository, base = scope.base, head = scope.head, runner = gitRunner_] {
            return GitCommitLog(repository, *runner).rangeSummary(base, head);
        },
        [this, scope](std::expected<GitCommitLog::RangeSummary, GitLogError> summary) {
            // This read has no task id, so a count for a range that has since been replaced is
            // recognised by its scope. A failed count leaves the earlier one in place.
            if (host_.isTornDown() || scope != host_.scope() || !summary)
                return;
            commitRange_ = *summary;
            emit changed(Field::commits);
        });
}

void ReviewCommits::loadMoreCommits()
{
    const GitDiffScope scope = host_.scope();
    // The loading test keeps two requests from reading the same page, since both would skip the
    // same number of commits.
    if (scope.kind != GitDiffScope::Kind::range || !hasMoreCommits_ || isLoadingCommits_ || host_.isTornDown())
        return;
    assign(isLoadingCommits_, true, Field::isLoadingCommits);
    const ReviewTask task = ReviewTask::next(nextTaskID_);
    commitsLoadTask_ = task;
    // The resolved ends count only for the scope they were read for; otherwise the scope's own
    // names are used. The skip is the number of commits held, so with 100 loaded the next page
    // starts at the 101st.
    const bool listed = listedEnds_ && listedEnds_->scope == scope;
    runThenDeliver(
        this,
        [repository = host_.repository, base = listed ? listedEnds_->base : scope.base,
            head = listed ? listedEnds_->head : scope.head, runner = gitRunner_, skip = int(commits_.size())]() -> std::expected<QList<GitCommit>, QString> {
            auto page = GitCommitLog(repository, *runner).commits(base, head, GitCommitLog::pageSize, skip);
            if (!page)
                return std::unexpected(logErrorText(page.error()));
            return *page;
        },
        [this, id = task.id](std::expected<QList<GitCommit>, QString> page) {
            finishCommitPage(id, false, std::move(page));
        });
}

void ReviewCommits::finishCommitPage(quint64 id, bool isFirstPage, std::expected<QList<GitCommit>, QString> page)
{
    // An outdated result changes nothing, not even the loading flag, which by now belongs to the
    // newer read.
    if (!ReviewTask::isCurrent(commitsLoadTask_, id))
        return;
    commitsLoadTask_.reset();
    assign(isLoadingCommits_, false, Field::isLoadingCommits);
    if (!page) {
        qCCritical(TAVLON_LOG("GitReviewViewModel")).noquote() << "commit log failed:" << page.error();
        // A failed next page is not the end of the range: the next view of the last row reads again.
        if (isFirstPage)
            assign(commitsError_, std::optional(QStringLiteral("Couldn't read changes: ") + page.error()),
                Field::commitsError);
        return;
    }
    if (isFirstPage) {
        // A first page replaces the whole list, whereas later pages are merged into it below.
        assign(commits_, *page, Field::commits);
        assign(hasMoreCommits_, page->size() >= GitCommitLog::pageSize, Field::hasMoreCommits);
        // A selection made earlier survives a reload. Without one, the newest listed entry is
        // chosen, or nothing when the range is empty.
        if (!selectedCommitSHA_)
            selectCommit(page->isEmpty() ? std::nullopt : std::optional(page->front().sha));
        return;
    }
    QList<GitCommit> grown = commits_;
    const bool full = appendCommitPage(grown, *page);
    assign(commits_, std::move(grown), Field::commits);
    assign(hasMoreCommits_, full, Field::hasMoreCommits);
}

QList<GitCommit> ReviewCommits::filteredCommits() const
{
    return filterCommits(commits_, commitFilter_);
}

QList<GitCommit> ReviewCommits::filterCommits(const QList<GitCommit>& commits, const QString& filter)
{
    // A filter of blanks alone counts as no filter and returns the whole list.
    const QString text = trimmedSpacesAndTabs(filter);
    if (text.isEmpty())
        return commits;
    // Shas are lower-case hex and the prefix test is case-sensitive, so typing "AB12" still finds
    // a sha that starts with "ab12". Subject and author match anywhere in their text, the sha only
    // from its start.
    const QString lowered = text.toLower();
    QList<GitCommit> kept;
    for (const GitCommit& commit : commits) {
        if (commit.subject.contains(text, Qt::CaseInsensitive) || commit.authorName.contains(text, Qt::CaseInsensitive)
            || commit.sha.startsWith(lowered))
            kept.append(commit);
    }
    return kept;
}

void ReviewCommits::selectCommit(const std::optional<QString>& sha)
{
    assign(selectedCommitSHA_, sha, Field::selectedCommitSHA);
    // Cleared at once so that the previous commit's files are not shown under the new selection.
    // No value means not read yet; an empty list means the read is over and gave no files, which
    // includes a failed read.
    assign(commitFiles_, std::optional<QList<GitNameStatusRecord>>(), Field::commitFiles);
    if (!sha || host_.isTornDown())
        return;
    ReviewTask::cancel(commitFilesTask_);
    const ReviewTask task = ReviewTask::next(nextTaskID_);
    commitFilesTask_ = task;
    runThenDeliver(
        this,
        [repository = host_.repository, hash = *sha, runner = gitRunner_] {
            return GitCommitLog(repository, *runner).changedFiles(hash).value_or(QList<GitNameStatusRecord>());
        },
        [this, id = task.id, hash = *sha](QList<GitNameStatusRecord> files) {
            if (!ReviewTask::isCurrent(commitFilesTask_, id))
                return;
            commitFilesTask_.reset();
            // Clearing the selection returns early without cancelling a running read, so that read
            // can still be current here although its commit is no longer selected.
            if (selectedCommitSHA_ == hash)
                assign(commitFiles_, std::optional(files), Field::commitFiles);
        });
}

std::optional<GitCommit> ReviewCommits::selectedCommit() const
{
    if (!selectedCommitSHA_)
        return std::nullopt;
    // Only loaded commits are searched, so a selected sha outside the pages read so far gives no
    // commit.
    for (const GitCommit& commit : commits_) {
        if (commit.sha == *selectedCommitSHA_)
            return commit;
    }
    return std::nullopt;
}

void ReviewCommits::openChangeset(const GitCommit& commit)
{
    // A commit is compared with its first parent, also when it is a merge. A root commit has no
    // parent and is compared with the empty tree, so all its files appear as added.
    const QString base = commit.firstParent().value_or(QString::fromLatin1(GitCommit::emptyTreeSHA));
    const ComparisonLabels labels
        = ComparisonLabels::make(std::nullopt, std::nullopt, commit.shortSHA + QStringLiteral(" \u2014 ") + commit.subject);
    host_.open(ComparisonRequest::gitChanges(host_.repository, GitDiffScope::range(base, commit.sha)), labels);
}

void ReviewCommits::scanDidFinish()
{
    // Noted before the cancel, so that the loading flag is lowered here only if a listing was
    // under way. The listing itself is not started again.
    const bool wasLoadingCommits = commitsLoadTask_.has_value();
    ReviewTask::cancel(commitsLoadTask_);
    if (wasLoadingCommits)
        assign(isLoadingCommits_, false, Field::isLoadingCommits);
    const bool wasListingFiles = commitFilesTask_.has_value();
    ReviewTask::cancel(commitFilesTask_);
    // An interrupted file list is read again for the same commit, because the selection would
    // otherwise stay without files. If the files are already there, nothing needs repeating.
    if (wasListingFiles && selectedCommitSHA_ && !commitFiles_)
        selectCommit(selectedCommitSHA_);
}

void ReviewCommits::cancelReads()
{
    ReviewTask::cancel(commitsLoadTask_);
    ReviewTask::cancel(commitFilesTask_);
}

} // namespace tavlon
