#include "Review/PathOutline.h"

#include <QtCore/QMap>

#include <algorithm>
#include <map>
#include <memory>

#include "Support/CodePointOrder.h"

namespace tavlon {

namespace {

QStringList components(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

QStringList directoryComponents(const QString& path)
{
    QStringList parts = components(path);
    if (!parts.isEmpty())
        parts.removeLast();
    return parts;
}

QString fileName(const QString& path)
{
    const QStringList parts = components(path);
    return parts.isEmpty() ? path : parts.last();
}

// A folder of the tree arrangement; subfolders keyed by their exact name.
struct Node {
    QString name;
    QString path;
    std::map<QString, std::unique_ptr<Node>> directories;
    QList<PathOutlineItem> files;
    int recursiveCount = 0;

    int countFiles()
    {
        recursiveCount = int(files.size());
        for (auto& [name, child] : directories)
            recursiveCount += child->countFiles();
        return recursiveCount;
    }
};

void sortByFileName(QList<PathOutlineItem>& items)
{
    // Each file name is taken out once, not at every comparison.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.emplace_back(fileName(items[i].path), i);
    std::stable_sort(keys.begin(), keys.end(),
        [](const auto& a, const auto& b) { return PathOutline::precedesInNameOrder(a.first, b.first); });
    QList<PathOutlineItem> sorted;
    sorted.reserve(items.size());
    for (const auto& [name, index] : keys)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

void emitTree(const Node& folder, int depth, const QSet<QString>& collapsed, PathOutlineResult& result)
{
    std::vector<const Node*> subfolders;
    for (const auto& [name, child] : folder.directories)
        subfolders.push_back(child.get());
    std::stable_sort(subfolders.begin(), subfolders.end(),
        [](const Node* a, const Node* b) { return PathOutline::precedesInNameOrder(a->name, b->name); });
    for (const Node* subfolder : subfolders) {
        QString shown = subfolder->name;
        const Node* target = subfolder;
        // A chain of folders that hold nothing but one subfolder each takes one row.
        while (target->files.isEmpty() && target->directories.size() == 1) {
            target = target->directories.begin()->second.get();
            shown += QLatin1Char('/') + target->name;
        }
        const PathOutlineRow row = PathOutlineRow::directory(target->path, shown, target->recursiveCount, depth + 1);
        result.directoryIDs.insert(row.id);
        result.rows.append(row);
        if (!collapsed.contains(row.id))
            emitTree(*target, depth + 1, collapsed, result);
    }
    QList<PathOutlineItem> files = folder.files;
    sortByFileName(files);
    for (const PathOutlineItem& item : files)
        result.rows.append(PathOutlineRow::file(item.id, item.path, depth + 1));
}

void arrangeGrouped(const QList<PathOutlineItem>& items, const QSet<QString>& collapsed, PathOutlineResult& result)
{
    QList<PathOutlineItem> loose;
    QStringList keys;
    QHash<QString, QList<PathOutlineItem>> groups;
    for (const PathOutlineItem& item : items) {
        const QStringList parts = components(item.path);
        if (parts.size() < 2) {
            loose.append(item);
            continue;
        }
        const QString key = directoryComponents(item.path).join(QLatin1Char('/'));
        if (!groups.contains(key))
            keys.append(key);
        groups[key].append(item);
    }
    sortByFileName(loose);
    for (const PathOutlineItem& item : loose)
        result.rows.append(PathOutlineRow::file(item.id, item.path, 0));
    std::stable_sort(keys.begin(), keys.end(), PathOutline::precedesInNameOrder);
    for (const QString& key : keys) {
        QList<PathOutlineItem>& group = groups[key];
        const PathOutlineRow row = PathOutlineRow::directory(key, key, int(group.size()), 0);
        result.directoryIDs.insert(row.id);
        result.rows.append(row);
        if (collapsed.contains(row.id))
            continue;
        sortByFileName(group);
        for (const PathOutlineItem& item : group)
            result.rows.append(PathOutlineRow::file(item.id, item.path, 1));
    }
}

void arrangeTree(const QList<PathOutlineItem>& items, const QSet<QString>& collapsed, PathOutlineResult& result)
{
    Node root;
    for (const PathOutlineItem& item : items) {
        QStringList parts = components(item.path);
        if (parts.isEmpty())
            continue;
        parts.removeLast();
        Node* folder = &root;
        QString walked;
        for (const QString& part : parts) {
            walked = walked.isEmpty() ? part : walked + QLatin1Char('/') + part;
            auto& child = folder->directories[part];
            if (!child)
                child = std::make_unique<Node>(Node { part, walked, {}, {}, 0 });
            folder = child.get();
        }
        folder->files.append(item);
    }
    root.countFiles();
    emitTree(root, -1, collapsed, result);
}

} // namespace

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

bool precedesInNameOrder(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return precedesInCodePointOrder(a, b);
}

QString commonRoot(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    QStringList run = directoryComponents(paths.front());
    for (qsizetype i = 1; i < paths.size() && !run.isEmpty(); ++i) {
        const QStringList other = directoryComponents(paths[i]);
        qsizetype shared = 0;
        while (shared < run.size() && shared < other.size() && run[shared] == other[shared])
            ++shared;
        run.resize(shared);
    }
    return run.join(QLatin1Char('/'));
}

PathOutlineResult build(const QList<PathOutlineItem>& items, ReviewListMode mode, const QSet<QString>& collapsed,
    const std::function<bool(const PathOutlineItem&)>& isIncluded)
{
    PathOutlineResult result;
    QStringList paths;
    paths.reserve(items.size());
    for (const PathOutlineItem& item : items)
        paths.append(item.path);
    result.commonRoot = commonRoot(paths);

    const QString prefix = result.commonRoot.isEmpty() ? QString() : result.commonRoot + QLatin1Char('/');
    QList<PathOutlineItem> kept;
    kept.reserve(items.size());
    for (PathOutlineItem item : items) {
        if (!prefix.isEmpty() && item.path.startsWith(prefix))
            item.path.remove(0, prefix.size());
        if (!isIncluded || isIncluded(item))
            kept.append(std::move(item));
    }

    switch (mode) {
    case ReviewListMode::flat:
        for (const PathOutlineItem& item : kept)
            result.rows.append(PathOutlineRow::file(item.id, item.path, 0));
        break;
    case ReviewListMode::grouped:
        arrangeGrouped(kept, collapsed, result);
        break;
    case ReviewListMode::tree:
        arrangeTree(kept, collapsed, result);
        break;
    }
    return result;
}

} // namespace PathOutline

} // namespace tavlon
