// The changed-file list: selection, folded folders, filter, the rows and the visible changes, the
// position of the selection, navigation across files and reveal.
#include "Review/ReviewFileList.h"

#include "Comparison/FileDiffViewModel.h"

namespace tavlon {

ReviewFileList::ReviewFileList(Host host, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
{
}

ReviewFileList::~ReviewFileList() = default;

// --- Selection and the list's inputs --------------------------------------------------------------

void ReviewFileList::setSelection(const std::optional<QString>& id)
{
    if (selectedID_ != id) {
        selectedID_ = id;
        // While a filter is on, the selected change is kept in the list whatever it says.
        invalidateRows(true);
        emit changed(Field::selectedID);
    }
    host_.selectionDidStore();
}

void ReviewFileList::selectChange(const std::optional<QString>& id)
{
    if (id)
        host_.leaveConversation();
    setSelection(id);
}

void ReviewFileList::setFilter(const ReviewFilter& filter)
{
    if (filter_ == filter)
        return;
    filter_ = filter;
    invalidateRows();
    emit changed(Field::filter);
    host_.filterDidChange();
}

void ReviewFileList::toggleDirectory(const QString& id)
{
    // QSet::remove returns false when the id was not there, so this one call unfolds a folded
    // folder and otherwise falls through to folding it.
    if (!collapsedDirectories_.remove(id))
        collapsedDirectories_.insert(id);
    invalidateRows();
    emit changed(Field::collapsedDirectories);
}

// --- Rows ------------------------------------------------------------------------------------------

void ReviewFileList::invalidateRows(bool selectionOnly)
{
    if (selectionOnly && !filter_.isActive())
        return;
    // Both caches go before the pending check: a second invalidation in the same event must still
    // discard rows built since the first, even though no second signal is queued.
    rows_.reset();
    visibleChanges_.reset();
    if (rowsSignalPending_)
        return;
    rowsSignalPending_ = true;
    QMetaObject::invokeMethod(this, &ReviewFileList::emitRowsChanged, Qt::QueuedConnection);
}

void ReviewFileList::emitRowsChanged()
{
    // Cleared before the emit, so that an invalidation made by a connected slot queues a signal of
    // its own.
    rowsSignalPending_ = false;
    emit rowsChanged();
}

const ReviewOutlineResult& ReviewFileList::reviewRows() const
{
    if (!rows_)
        rows_ = ReviewOutline::build(host_.changes(), host_.listMode(), collapsedDirectories_, filter_, selectedID_);
    return *rows_;
}

void ReviewFileList::updateVisibleChanges() const
{
    // The empty set stands for no folded folders, so changes inside folded ones still count for
    // the position and the navigation.
    const ReviewOutlineResult outline = ReviewOutline::build(host_.changes(), host_.listMode(), {}, filter_, selectedID_);
    QList<GitFileChange> visible;
    visible.reserve(outline.rows.size());
    visiblePositions_.clear();
    for (const ReviewRow& row : outline.rows) {
        if (row.change) {
            // Taken before the append, the size is the change's zero-based index: the first gets
            // 0, the third 2.
            visiblePositions_.insert(row.change->id(), int(visible.size()));
            visible.append(*row.change);
        }
    }
    visibleChanges_ = std::move(visible);
}

const QList<GitFileChange>& ReviewFileList::visibleChanges() const
{
    if (!visibleChanges_)
        updateVisibleChanges();
    return *visibleChanges_;
}

std::optional<GitFileChange> ReviewFileList::selectedChange() const
{
    if (!selectedID_)
        return std::nullopt;
    // Searches all the host's changes, not only the visible ones. An id that a rescan removed
    // gives none here, while selectedID_ keeps it.
    for (const GitFileChange& change : host_.changes()) {
        if (change.id() == *selectedID_)
            return change;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> ReviewFileList::selectionPosition() const
{
    // Must come before the lookup below, because building the list is also what fills
    // visiblePositions_.
    const QList<GitFileChange>& visible = visibleChanges();
    if (visible.size() < 2 || !selectedID_)
        return std::nullopt;
    const auto found = visiblePositions_.constFind(*selectedID_);
    if (found == visiblePositions_.constEnd())
        return std::nullopt;
    return std::pair { *found + 1, int(visible.size()) };
}

// --- Navigation and reveal ----------------------------------------------------------------------

void ReviewFileList::navigateChanges(bool forward)
{
    const std::optional<GitFileChange> current = selectedChange();
    if (!current)
        return;
    const std::shared_ptr<FileDiffViewModel> model = host_.detailModel(*current);
    // The current file goes first; other files are tried only when its model reports that it did
    // not move.
    if (forward ? model->selectNextChange(false) : model->selectPreviousChange(false))
        return;
    const QList<GitFileChange> visible = visibleChanges(); // a copy: revealing may rebuild the list
    const auto found = visiblePositions_.constFind(current->id());
    if (found == visiblePositions_.constEnd())
        return;
    const int step = forward ? 1 : -1;
    // Of four visible files, going forward from index 3 starts at 4 and going back from 0 starts
    // at -1; both end the loop at once and leave the selection alone.
    for (int index = *found + step; index >= 0 && index < visible.size(); index += step) {
        const GitFileChange& next = visible[index];
        const std::shared_ptr<FileDiffViewModel> nextModel = host_.detailModel(next);
        if (nextModel->state().kind() == ComparisonState::Kind::failed)
            continue;
        // The file is selected before its model moves to a change. Going back enters at the last
        // change, so that repeated steps run through the file in reverse.
        reveal(next);
        nextModel->revealChange(forward ? FileDiffViewModel::ChangeEdge::first : FileDiffViewModel::ChangeEdge::last);
        return;
    }
}

// The change must not refer into the cached visible list: with a filter on, setSelection drops
// that list while the id is still needed below.
void ReviewFileList::reveal(const GitFileChange& change)
{
    host_.showFiles();
    host_.leaveConversation();
    setSelection(change.id());
    if (collapsedDirectories_.isEmpty())
        return;
    // Built with nothing folded, since a change inside a folded folder would have no row to search
    // from.
    const ReviewOutlineResult outline = ReviewOutline::build(host_.changes(), host_.listMode(), {}, filter_, change.id());
    qsizetype found = -1;
    for (qsizetype i = 0; i < outline.rows.size(); ++i) {
        if (outline.rows[i].change && outline.rows[i].change->id() == change.id()) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    // Walking up, only a row less deep than the last one accepted is an ancestor. From a file at
    // depth 2, a sibling at 2 is skipped, the folder at 1 is taken, another folder at 1 is skipped
    // and the one at 0 is taken.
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
    // One invalidation covers all the folders opened above; if none was folded, the rows stay as
    // they are.
    if (expanded) {
        invalidateRows();
        emit changed(Field::collapsedDirectories);
    }
}

} // namespace tavlon
