// The file list's sidebar mode and arrangement, opening a change in a tab of its own or in its
// history, and revealing the file of an opened review notification. The list itself (selection,
// rows, filter, navigation, reveal) is ReviewFileList.
#include "Review/GitReviewViewModel.h"

#include "Comparison/FileDiffViewModel.h"
#include "Review/ReviewNotificationBroadcast.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

// --- Sidebar mode and arrangement ------------------------------------------------------------------

void GitReviewViewModel::setSidebarMode(SidebarMode mode)
{
    assign(sidebarMode_, mode, Field::sidebarMode);
    switch (mode) {
    case SidebarMode::history:
        if (commits().isEmpty())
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

// --- Opening --------------------------------------------------------------------------------------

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
    for (const GitFileChange& change : std::as_const(changes())) {
        if (change.path == *path) {
            reveal(change);
            return;
        }
    }
}

} // namespace tavlon
