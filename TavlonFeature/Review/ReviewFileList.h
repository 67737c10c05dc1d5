#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Git/GitFileChange.h"
#include "Review/ReviewListMode.h"
#include "Review/ReviewOutline.h"

namespace tavlon {

class FileDiffViewModel;

// The changed-file list of a review: the selection, the folded folders, the filter, the rows and
// the visible changes (kept until one of their inputs changes), the position of the selection,
// navigation across files and revealing a change. Main thread.
class ReviewFileList : public QObject {
    Q_OBJECT

public:
    enum class Field { selectedID, collapsedDirectories, filter };

    // What the list reads from and does to its review.
    struct Host {
        std::function<const QList<GitFileChange>&()> changes; // the review's changes, scan order
        std::function<ReviewListMode()> listMode; // the application-wide arrangement
        // The change's comparison (made on first request), for navigation across files.
        std::function<std::shared_ptr<FileDiffViewModel>(const GitFileChange&)> detailModel;
        // After every store of the selection, changed or not (the hunk staging follows it).
        std::function<void()> selectionDidStore;
        // A different filter was stored (the search runs again over the list).
        std::function<void()> filterDidChange;
        // Revealing a change shows the files list and leaves the conversation.
        std::function<void()> showFiles;
        std::function<void()> leaveConversation;
    };

    explicit ReviewFileList(Host host, QObject* parent = nullptr);
    ~ReviewFileList() override;

    const std::optional<QString>& selectedID() const { return selectedID_; }
    const QSet<QString>& collapsedDirectories() const { return collapsedDirectories_; }
    const ReviewFilter& filter() const { return filter_; }
    // Stores the filter; a different one rebuilds the rows and tells the host.
    void setFilter(const ReviewFilter& filter);

    std::optional<GitFileChange> selectedChange() const;
    // The rows of the list; kept until one of their inputs changes.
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
    // The list's selection: stores it, leaving the conversation for an id.
    void selectChange(const std::optional<QString>& id);
    // The one setter of the selection: stores the id, then tells the host.
    void setSelection(const std::optional<QString>& id);
    // The rows are built again on next use; `rowsChanged` follows once, after the current event.
    // `selectionOnly`: only the selection changed, which matters only while a filter is on.
    void invalidateRows(bool selectionOnly = false);

signals:
    void changed(tavlon::ReviewFileList::Field field);
    // The rows changed; emitted once per change, after the event that caused it.
    void rowsChanged();

private:
    void emitRowsChanged();
    void updateVisibleChanges() const;

    Host host_;
    std::optional<QString> selectedID_;
    QSet<QString> collapsedDirectories_;
    ReviewFilter filter_;
    mutable std::optional<ReviewOutlineResult> rows_;
    mutable std::optional<QList<GitFileChange>> visibleChanges_;
    mutable QHash<QString, int> visiblePositions_;
    bool rowsSignalPending_ = false;
};

} // namespace tavlon
