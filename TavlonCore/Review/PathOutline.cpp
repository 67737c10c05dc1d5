/*
 * Turns a list of slash-separated paths into display rows: a flat list, files grouped by folder,
 * or a folder tree. The constructor does the costly part once: it strips the folder all paths
 * share, then files the items into folders_ and sorts them. rows() only reads that arrangement, so
 * it can be called again for each new filter or set of collapsed folders. Folders refer to each
 * other and to items by index, with folders_[0] as the root that gets no row; flat mode leaves
 * folders_ empty. PathOutline::build runs both stages for a single use.
 */
#include "Review/PathOutline.h"

#include <QtCore/QHash>

#include <algorithm>

#include "Support/CodePointOrder.h"

namespace tavlon {

namespace {

// The non-empty components of a "/"-separated path, as views into it; `parts` is reused so that
// splitting every path of a large list allocates nothing.
void splitComponents(QStringView path, std::vector<QStringView>& parts)
{
    parts.clear();
    qsizetype start = 0;
    // Reaching path.size() is allowed, and the size check below drops the empty piece found there.
    // "/a//b/" gives just "a" and "b".
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        if (end > start)
            parts.push_back(path.sliced(start, end - start));
        start = end + 1;
    }
}

QString joined(const std::vector<QStringView>& parts, size_t count)
{
    // Counts the separators first, one fewer than the parts, so that the text is allocated once.
    qsizetype length = count > 0 ? qsizetype(count) - 1 : 0;
    for (size_t i = 0; i < count; ++i)
        length += parts[i].size();
    QString text;
    text.reserve(length);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char('/');
        text += parts[i];
    }
    return text;
}

} // namespace

// --- Arranging once ------------------------------------------------------------------------------

PathOutlineIndex::PathOutlineIndex(const QList<PathOutlineItem>& items, ReviewListMode mode)
    : mode_(mode)
    , items_(items)
{
    QStringList paths;
    paths.reserve(items.size());
    for (const PathOutlineItem& item : items)
        paths.append(item.path);
    // The root is a folder, never a whole file path, so each item keeps at least its file name.
    // "src/ui/a.cpp" and "src/ui/b.cpp" give "src/ui" and become "a.cpp" and "b.cpp".
    commonRoot_ = PathOutline::commonRoot(paths);
    if (!commonRoot_.isEmpty()) {
        const QString prefix = commonRoot_ + QLatin1Char('/');
        for (PathOutlineItem& item : items_) {
            // The root is joined with single slashes, so a path spelled otherwise, such as
            // "src//ui/a.cpp", does not match and stays whole.
            if (item.path.startsWith(prefix))
                item.path.remove(0, prefix.size());
        }
    }
    switch (mode_) {
    case ReviewListMode::flat: break;
    case ReviewListMode::grouped: arrangeGrouped(); break;
    case ReviewListMode::tree: arrangeTree(); break;
    }
}

void PathOutlineIndex::arrangeTree()
{
    // The root takes index 0. children runs parallel to folders_: children[f] maps a name to the
    // index of that subfolder of f, so both must grow together.
    folders_.push_back(Folder {});
    std::vector<QHash<QString, int>> children(1);
    std::vector<QStringView> fileNames(items_.size());
    std::vector<QStringView> parts;
    // The folders of the previous path: a listing in path order walks the same folders again and
    // again, so only the components after the first difference are looked up.
    std::vector<std::pair<QStringView, int>> walked;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        splitComponents(items_[i].path, parts);
        // A path without a single component, such as an empty one, goes into no folder and so gets
        // no row in tree mode.
        if (parts.empty())
            continue;
        fileNames[i] = parts.back();
        const size_t depth = parts.size() - 1;
        int folder = 0;
        size_t level = 0;
        // After "a/b/x", the path "a/c/y" matches "a" only: walked is cut to one entry, and just
        // "c" is looked up under it.
        while (level < depth && level < walked.size() && walked[level].first == parts[level])
            folder = walked[level++].second;
        walked.resize(level);
        for (; level < depth; ++level) {
            const QString name = parts[level].toString();
            int child = children[folder].value(name, -1);
            if (child < 0) {
                child = int(folders_.size());
                // The path is built before the push_back below, which may move the folders in
                // memory. The parent already exists, so a child's index is higher than its
                // parent's; rows() relies on that.
                const QString path = folder == 0 ? name : folders_[folder].path + QLatin1Char('/') + name;
                folders_.push_back(Folder { name, path, PathOutlineRow::directoryID(path), folder, {}, {} });
                folders_[folder].subfolders.push_back(child);
                children[folder].insert(name, child);
                children.emplace_back();
            }
            walked.emplace_back(parts[level], child);
            folder = child;
        }
        folders_[folder].files.push_back(int(i));
    }
    sortFolders(fileNames);
}

// Each distinct folder path becomes one group directly under the root, without nesting: "a/x" and
// "a/b/y" give the groups "a" and "a/b". Files with no folder stay with the root.
void PathOutlineIndex::arrangeGrouped()
{
    folders_.push_back(Folder {});
    QHash<QString, int> groups;
    std::vector<QStringView> fileNames(items_.size());
    std::vector<QStringView> parts;
    std::vector<QStringView> previous; // the folder components of the previous grouped path
    int previousGroup = -1;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        splitComponents(items_[i].path, parts);
        // With no component to name the item, its whole path stands in as the sort key.
        fileNames[i] = parts.empty() ? QStringView(items_[i].path) : parts.back();
        if (parts.size() < 2) {
            folders_[0].files.push_back(int(i));
            continue;
        }
        parts.pop_back();
        // Neighbouring items of one folder reuse the last group, without joining a key or looking
        // it up.
        if (previousGroup < 0 || parts != previous) {
            const QString key = joined(parts, parts.size());
            previousGroup = groups.value(key, -1);
            if (previousGroup < 0) {
                previousGroup = int(folders_.size());
                folders_.push_back(Folder { key, key, PathOutlineRow::directoryID(key), 0, {}, {} });
                folders_[0].subfolders.push_back(previousGroup);
                groups.insert(key, previousGroup);
            }
            previous = parts;
        }
        folders_[previousGroup].files.push_back(int(i));
    }
    sortFolders(fileNames);
}

// Sorts the index lists inside each folder and never folders_ itself, so stored indices and the
// parent-before-child order stay valid. Equal names keep their input order. In grouped mode a
// folder's name is its full path, so groups sort by that.
void PathOutlineIndex::sortFolders(const std::vector<QStringView>& fileNames)
{
    for (Folder& folder : folders_) {
        std::stable_sort(folder.subfolders.begin(), folder.subfolders.end(), [this](int a, int b) {
            return PathOutline::precedesInNameOrder(folders_[a].name, folders_[b].name);
        });
        std::stable_sort(folder.files.begin(), folder.files.end(),
            [&fileNames](int a, int b) { return PathOutline::precedesInNameOrder(fileNames[a], fileNames[b]); });
    }
}

// --- Rows of one filter --------------------------------------------------------------------------

PathOutlineResult PathOutlineIndex::rows(
    const QSet<QString>& collapsed, const std::function<bool(const PathOutlineItem&)>& isIncluded) const
{
    PathOutlineResult result;
    result.commonRoot = commonRoot_;
    std::vector<char> included(items_.size(), 1);
    qsizetype includedCount = items_.size();
    // The filter is asked once per item and sees the path with the common root already removed. An
    // empty function includes everything.
    if (isIncluded) {
        includedCount = 0;
        for (qsizetype i = 0; i < items_.size(); ++i) {
            included[i] = isIncluded(items_[i]) ? 1 : 0;
            includedCount += included[i];
        }
    }
    // An upper bound: one row for each included file and at most one for each folder.
    result.rows.reserve(includedCount + qsizetype(folders_.size()));

    if (mode_ == ReviewListMode::flat) {
        for (qsizetype i = 0; i < items_.size(); ++i) {
            if (included[i])
                result.rows.append(PathOutlineRow::file(items_[i].id, items_[i].path, 0));
        }
        return result;
    }

    // The files of each folder that are shown, directly and with everything below it; a folder
    // comes after its parent in folders_, so one backward pass adds every count to its parent's.
    std::vector<int> ownCounts(folders_.size(), 0);
    for (size_t f = 0; f < folders_.size(); ++f) {
        for (const int file : folders_[f].files)
            ownCounts[f] += included[file];
    }
    std::vector<int> counts = ownCounts;
    // Stops before index 0, which has no parent. If "a" holds one shown file and "a/b" two, counts
    // for "a" becomes 3 while its own count stays 1.
    for (size_t f = folders_.size(); f-- > 1;)
        counts[folders_[f].parent] += counts[f];

    if (mode_ == ReviewListMode::tree) {
        // Starts at depth -1 so that the root's direct entries land at depth 0.
        emitTree(0, -1, counts, ownCounts, included, collapsed, result);
        return result;
    }
    // Loose files come before the groups here, whereas the tree lists subfolders before files.
    for (const int file : folders_[0].files) {
        if (included[file])
            result.rows.append(PathOutlineRow::file(items_[file].id, items_[file].path, 0));
    }
    for (const int group : folders_[0].subfolders) {
        const Folder& folder = folders_[group];
        if (ownCounts[group] == 0)
            continue;
        // The id is recorded before the collapsed check, so directoryIDs also holds closed
        // folders, but not those the filter has emptied.
        result.directoryIDs.insert(folder.id);
        result.rows.append(PathOutlineRow { folder.id, PathOutlineRow::Kind::directory, 0, {}, folder.path,
            folder.name, ownCounts[group] });
        if (collapsed.contains(folder.id))
            continue;
        for (const int file : folder.files) {
            if (included[file])
                result.rows.append(PathOutlineRow::file(items_[file].id, items_[file].path, 1));
        }
    }
    return result;
}

// Emits everything shown below `folder`, whose own row is at `depth`, and recurses into subfolders
// that are not collapsed.
void PathOutlineIndex::emitTree(int folder, int depth, const std::vector<int>& counts,
    const std::vector<int>& ownCounts, const std::vector<char>& included, const QSet<QString>& collapsed,
    PathOutlineResult& result) const
{
    for (const int subfolder : folders_[folder].subfolders) {
        if (counts[subfolder] == 0)
            continue;
        QString shown = folders_[subfolder].name;
        int target = subfolder;
        // A chain of folders that hold nothing shown but one subfolder each takes one row.
        while (ownCounts[target] == 0) {
            // -1 means no shown subfolder found yet and -2 more than one; either ends the chain.
            int only = -1;
            for (const int below : folders_[target].subfolders) {
                if (counts[below] == 0)
                    continue;
                if (only >= 0) {
                    only = -2;
                    break;
                }
                only = below;
            }
            if (only < 0)
                break;
            target = only;
            shown += QLatin1Char('/') + folders_[target].name;
        }
        // The merged row takes the id and path of the last folder in the chain, and collapsing
        // goes by that id. If "a" holds only "b" and "b" only "c", one row reads "a/b/c"; once a
        // file directly in "a/b" is shown, it splits into "a/b" and, below it, "c".
        const Folder& shownFolder = folders_[target];
        result.directoryIDs.insert(shownFolder.id);
        result.rows.append(PathOutlineRow { shownFolder.id, PathOutlineRow::Kind::directory, depth + 1, {},
            shownFolder.path, shown, counts[target] });
        if (!collapsed.contains(shownFolder.id))
            emitTree(target, depth + 1, counts, ownCounts, included, collapsed, result);
    }
    for (const int file : folders_[folder].files) {
        if (included[file])
            result.rows.append(PathOutlineRow::file(items_[file].id, items_[file].path, depth + 1));
    }
}

std::optional<QString> PathOutlineRow::filePath() const
{
    return kind == Kind::file ? std::optional<QString>(path) : std::nullopt;
}

std::optional<QString> PathOutlineRow::directoryPath() const
{
    return kind == Kind::directory ? std::optional<QString>(path) : std::nullopt;
}

PathOutlineRow PathOutlineRow::file(const QString& id, const QString& path, int depth)
{
    return PathOutlineRow { id, Kind::file, depth, id, path, {}, 0 };
}

PathOutlineRow PathOutlineRow::directory(const QString& path, const QString& name, int fileCount, int depth)
{
    return PathOutlineRow { directoryID(path), Kind::directory, depth, {}, path, name, fileCount };
}

namespace PathOutline {

// Compares without case first, so "b.txt" precedes "C.txt". Names differing only in case fall back
// to code point order, which keeps their order independent of the input.
bool precedesInNameOrder(QStringView a, QStringView b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return precedesInCodePointOrder(a, b);
}

QString commonRoot(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    std::vector<QStringView> run;
    splitComponents(paths.front(), run);
    // Drops the file name, so a single path yields its own folder as the root.
    if (!run.empty())
        run.pop_back();
    std::vector<QStringView> other;
    for (qsizetype i = 1; i < paths.size() && !run.empty(); ++i) {
        splitComponents(paths[i], other);
        if (!other.empty())
            other.pop_back();
        // Whole components are compared, not characters: "src/app/x" and "src/apple/y" share only
        // "src". The run can only shrink, and the loop ends early once nothing is shared.
        size_t shared = 0;
        while (shared < run.size() && shared < other.size() && run[shared] == other[shared])
            ++shared;
        run.resize(shared);
    }
    return joined(run, run.size());
}

PathOutlineResult build(const QList<PathOutlineItem>& items, ReviewListMode mode, const QSet<QString>& collapsed,
    const std::function<bool(const PathOutlineItem&)>& isIncluded)
{
    return PathOutlineIndex(items, mode).rows(collapsed, isIncluded);
}

} // namespace PathOutline

} // namespace tavlon
