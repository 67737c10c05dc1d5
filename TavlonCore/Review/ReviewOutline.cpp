/*
 * Decides which changes of a review pass the filter and turns them into list rows. build hands
 * PathOutline one item per change, an id and a path, plus a predicate when the filter is active.
 * It then swaps each file row that comes back for the full change, looked up by id. Folder rows,
 * depths and the common root are taken from PathOutline as they are.
 */
#include "Review/ReviewOutline.h"
#include "Support/BlankTrimming.h"

#include <QtCore/QHash>

namespace tavlon {

QString trimmedReviewFilterText(const QString& text) { return trimmedOf(text, isHorizontalBlank); }

// An empty status set still counts as active, since only its presence is tested; text made of
// blanks alone does not.
bool ReviewFilter::isActive() const { return statuses.has_value() || !trimmedReviewFilterText(text).isEmpty(); }

bool ReviewFilter::matches(const QString& path, const QString& text)
{
    const QString trimmed = trimmedReviewFilterText(text);
    return trimmed.isEmpty() || path.contains(trimmed, Qt::CaseInsensitive);
}

bool ReviewFilter::matches(const GitFileChange& change, const QString& path) const
{
    if (statuses && !statuses->contains(change.status))
        return false;
    return matches(path, text);
}

namespace ReviewOutline {

QString commonRoot(const QList<GitFileChange>& changes)
{
    QStringList paths;
    paths.reserve(changes.size());
    for (const GitFileChange& change : changes)
        paths.append(outlinePath(change));
    return PathOutline::commonRoot(paths);
}

ReviewOutlineResult build(const QList<GitFileChange>& changes, ReviewListMode mode, const QSet<QString>& collapsed,
    const ReviewFilter& filter, const std::optional<QString>& selectedID)
{
    // Points into changes, which must stay alive and unmodified until the rows are copied below.
    QHash<QString, const GitFileChange*> byID;
    byID.reserve(changes.size());
    QList<PathOutlineItem> items;
    items.reserve(changes.size());
    for (const GitFileChange& change : changes) {
        const QString id = change.id();
        if (!byID.contains(id))
            byID.insert(id, &change); // the first change of an identifier stays
        items.append({ id, outlinePath(change) });
    }

    std::function<bool(const PathOutlineItem&)> isIncluded;
    if (filter.isActive()) {
        isIncluded = [&, text = trimmedReviewFilterText(filter.text)](const PathOutlineItem& item) {
            // Comes before the status and text tests, so the selected change passes even an empty
            // status set, which rejects all others.
            if (selectedID && *selectedID == item.id)
                return true;
            const GitFileChange* change = byID.value(item.id);
            if (!change)
                return false;
            if (filter.statuses && !filter.statuses->contains(change->status))
                return false;
            return text.isEmpty() || item.path.contains(text, Qt::CaseInsensitive);
        };
    }

    const PathOutlineResult outline = PathOutline::build(items, mode, collapsed, isIncluded);
    ReviewOutlineResult result { {}, outline.commonRoot, outline.directoryIDs };
    result.rows.reserve(outline.rows.size());
    for (const PathOutlineRow& row : outline.rows) {
        if (row.isDirectory()) {
            result.rows.append(ReviewRow { row.id, row.kind, row.depth, std::nullopt, row.path, row.name, row.fileCount });
        } else if (const GitFileChange* change = byID.value(row.itemID)) {
            // Copies the change, so the rows outlive the caller's list; an id missing from byID
            // yields no row.
            result.rows.append(ReviewRow { row.id, row.kind, row.depth, *change, {}, {}, 0 });
        }
    }
    return result;
}

} // namespace ReviewOutline

} // namespace tavlon
