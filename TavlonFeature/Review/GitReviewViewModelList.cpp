// The changed-file list: selection, folded folders, filter, sidebar mode, the rows and the
// visible changes, the position of the selection, navigation across files, reveal, opening a
// change in a tab of its own and revealing the file of an opened review notification.
#include "Review/GitReviewViewModel.h"

#include "Comparison/FileDiffViewModel.h"
#include "Review/HunkStagingContext.h"
#include "Review/ReviewNotificationBroadcast.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

// --- Selection and the list's inputs --------------------------------------------------------------

void GitReviewViewModel::setSelection(const std::optional<QString>& id)
{
    if (selectedID_ != id) {
        selectedID_ = id;
        // While a filter is on, the selected change is kept in the list whatever it says.
        invalidateRows(true);
        emit changed(Field::selectedID);
    }
    updateHunkStaging();
}

void GitReviewViewModel::selectChange(const std::optional<QString>& id)
{
    if (id)
        setViewingConversation(false);
    setSelection(id);
}

void GitReviewViewModel::setFilter(const ReviewFilter& filter)
{
    if (filter_ == filter)
        return;
    filter_ = filter;
    invalidateRows();
    emit changed(Field::filter);
    if (refreshSearch)
        refreshSearch();
}

void GitReviewViewModel::setSidebarMode(SidebarMode mode)
{
    assign(sidebarMode_, mode, Field::sidebarMode);
    switch (mode) {
    case SidebarMode::history:
        if (commits_.isEmpty())
            loadCommits();
        break;
    case SidebarMode::repository: loadTrackedPaths(false); break;
    case SidebarMode::files: break;
    }
}

ReviewListMode GitReviewViewModel::listMode() const
{
    return settings_.reviewListMode();
}

void GitReviewViewModel::setListMode(ReviewListMode mode)
{
    settings_.setReviewListMode(mode);
}

void GitReviewViewModel::toggleDirectory(const QString& id)
{
    if (!collapsedDirectories_.remove(id))
        collapsedDirectories_.insert(id);
    invalidateRows();
    emit changed(Field::collapsedDirectories);
}

// --- Rows ------------------------------------------------------------------------------------------

void GitReviewViewModel::invalidateRows(bool selectionOnly)
{
    if (selectionOnly && !filter_.isActive())
        return;
    rows_.reset();
    visibleChanges_.reset();
    if (rowsSignalPending_)
        return;
    rowsSignalPending_ = true;
    QMetaObject::invokeMethod(this, &GitReviewViewModel::emitRowsChanged, Qt::QueuedConnection);
}

void GitReviewViewModel::emitRowsChanged()
{
    rowsSignalPending_ = false;
    emit rowsChanged();
}

const ReviewOutlineResult& GitReviewViewModel::reviewRows() const
{
    if (!rows_)
        rows_ = ReviewOutline::build(changes_, listMode(), collapsedDirectories_, filter_, selectedID_);
    return *rows_;
}

void GitReviewViewModel::updateVisibleChanges() const
{
    const ReviewOutlineResult outline = ReviewOutline::build(changes_, listMode(), {}, filter_, selectedID_);
    QList<GitFileChange> visible;
    visible.reserve(outline.rows.size());
    visiblePositions_.clear();
    for (const ReviewRow& row : outline.rows) {
        if (row.change) {
            visiblePositions_.insert(row.change->id(), int(visible.size()));
            visible.append(*row.change);
        }
    }
    visibleChanges_ = std::move(visible);
}

const QList<GitFileChange>& GitReviewViewModel::visibleChanges() const
{
    if (!visibleChanges_)
        updateVisibleChanges();
    return *visibleChanges_;
}

std::optional<GitFileChange> GitReviewViewModel::selectedChange() const
{
    if (!selectedID_)
        return std::nullopt;
    for (const GitFileChange& change : changes_) {
        if (change.id() == *selectedID_)
            return change;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> GitReviewViewModel::selectionPosition() const
{
    const QList<GitFileChange>& visible = visibleChanges();
    if (visible.size() < 2 || !selectedID_)
        return std::nullopt;
    const auto found = visiblePositions_.constFind(*selectedID_);
    if (found == visiblePositions_.constEnd())
        return std::nullopt;
    return std::pair { *found + 1, int(visible.size()) };
}

// --- Navigation and reveal ----------------------------------------------------------------------

void GitReviewViewModel::navigateChanges(bool forward)
{
    const std::optional<GitFileChange> current = selectedChange();
    if (!current)
        return;
    const std::shared_ptr<FileDiffViewModel> model = detailModel(*current);
    if (forward ? model->selectNextChange(false) : model->selectPreviousChange(false))
        return;
    const QList<GitFileChange> visible = visibleChanges(); // a copy: revealing may rebuild the list
    const auto found = visiblePositions_.constFind(current->id());
    if (found == visiblePositions_.constEnd())
        return;
    const int step = forward ? 1 : -1;
    for (int index = *found + step; index >= 0 && index < visible.size(); index += step) {
        const GitFileChange& next = visible[index];
        const std::shared_ptr<FileDiffViewModel> nextModel = detailModel(next);
        if (nextModel->state().kind() == ComparisonState::Kind::failed)
            continue;
        reveal(next);
        nextModel->revealChange(forward ? FileDiffViewModel::ChangeEdge::first : FileDiffViewModel::ChangeEdge::last);
        return;
    }
}

void GitReviewViewModel::reveal(const GitFileChange& change)
{
    setSidebarMode(SidebarMode::files);
    setViewingConversation(false);
    setSelection(change.id());
    if (collapsedDirectories_.isEmpty())
        return;
    const ReviewOutlineResult outline = ReviewOutline::build(changes_, listMode(), {}, filter_, change.id());
    qsizetype found = -1;
    for (qsizetype i = 0; i < outline.rows.size(); ++i) {
        if (outline.rows[i].change && outline.rows[i].change->id() == change.id()) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    int threshold = outline.rows[found].depth;
    bool expanded = false;
    for (qsizetype i = found - 1; i >= 0; --i) {
        const ReviewRow& row = outline.rows[i];
        if (row.depth >= threshold)
            continue;
        threshold = row.depth;
        if (row.isDirectory() && collapsedDirectories_.remove(row.id))
            expanded = true;
    }
    if (expanded) {
        invalidateRows();
        emit changed(Field::collapsedDirectories);
    }
}

void GitReviewViewModel::openInNewTab(const GitFileChange& change)
{
    sessionStore().open(ComparisonRequest::fileDiff(change.leftURL, change.rightURL), detailLabels(), false);
}

void GitReviewViewModel::openFileHistory(const GitFileChange& change)
{
    setSidebarMode(SidebarMode::files);
    setSelection(change.id());
    settings_.setShowsFileHistory(true);
}

// --- Opened notifications ------------------------------------------------------------------------

void GitReviewViewModel::observeOpenedNotifications()
{
    QPointer<GitReviewViewModel> self(this);
    notificationObserver_ = connect(&ReviewNotificationBroadcast::shared(), &ReviewNotificationBroadcast::opened, this,
        [self](const std::optional<QUuid>& session, const std::optional<QString>& path) {
            if (self)
                self->revealOpenedNotification(session, path);
        });
}

void GitReviewViewModel::revealOpenedNotification(
    const std::optional<QUuid>& sessionID, const std::optional<QString>& path)
{
    if (!sessionID || *sessionID != session_.id)
        return;
    sessionStore().activateSession(session_.id);
    if (!path)
        return;
    for (const GitFileChange& change : std::as_const(changes_)) {
        if (change.path == *path) {
            reveal(change);
            return;
        }
    }
}

} // namespace tavlon
