/*
 * Random and large path lists are arranged twice, once by a small reference builder kept here and
 * once by PathOutline, and the two results are compared. The reference build takes away the shared
 * root, then filters, then lays out rows for one of three modes, with helpers for splitting,
 * ordering and nesting. Results are turned into text so that a mismatch prints readably, and the
 * random test also compares the row lists themselves. The random test puts the same questions to a
 * PathOutlineIndex built once per mode.
 */
#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <map>
#include <memory>
#include <random>

#include "Review/PathOutline.h"

using namespace tavlon;

// The outline compared with a plain model written straight from the rules: split, sort with a
// comparator that orders by case-folded text then by code points, build a nested map of folders and
// walk it. Odd names (doubled, leading and trailing "/", case twins, non-BMP letters, duplicates),
// deep folders, filters and folded folders are generated; every arrangement must agree row for row.

namespace {

namespace model {

// Empty parts are dropped, so "/a//b/" gives "a" and "b", the same as "a/b". "/" gives an empty
// list, which callers must handle before taking the last part.
QStringList components(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

// A path with no parts, such as "/", serves as its own name, so it still has something to sort by.
QString fileName(const QString& path)
{
    const QStringList parts = components(path);
    return parts.isEmpty() ? path : parts.last();
}

// The second comparison only settles names that are equal after case folding. README, Readme and
// readme tie on the first and then come out in that order, because "E" is below "e" and "R" below
// "r". Without it, case twins would keep whatever order they arrived in.
bool nameLess(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return a.toUcs4() < b.toUcs4();
}

// Folders shared by every item, compared part by part with exact case. The last part of each path
// is left out as the file name, so a lone "a/b.txt" gives "a", and "a/b/x" with "a/c/y" also gives
// "a". One path without a folder makes the root empty.
QString commonRoot(const QList<PathOutlineItem>& items)
{
    if (items.isEmpty())
        return {};
    QStringList run = components(items.front().path);
    if (!run.isEmpty())
        run.removeLast();
    for (const PathOutlineItem& item : items) {
        QStringList other = components(item.path);
        if (!other.isEmpty())
            other.removeLast();
        qsizetype shared = 0;
        while (shared < run.size() && shared < other.size() && run[shared] == other[shared])
            ++shared;
        // The run can only shrink, so after the loop it is a prefix of every item's folders.
        run = run.mid(0, shared);
    }
    return run.join(QLatin1Char('/'));
}

void sortByFileName(QList<PathOutlineItem>& items)
{
    // Stability matters for files with the same name, such as the same path listed twice: they
    // keep their input order.
    std::stable_sort(items.begin(), items.end(),
        [](const PathOutlineItem& a, const PathOutlineItem& b) { return nameLess(fileName(a.path), fileName(b.path)); });
}

// One folder of the tree. The root has an empty name and path and gets no row of its own.
struct Node {
    QString name;
    // Parts joined by single slashes, so doubled slashes in the input do not reach folder ids.
    QString path;
    // Exact keys keep "src" and "Src" as separate folders. The map's own order is not the display
    // order, so emitFolder sorts again.
    std::map<QString, std::unique_ptr<Node>> folders; // keyed by exact name
    QList<PathOutlineItem> files;

    // Counts files at any depth below, not just those directly inside.
    int count() const
    {
        int total = int(files.size());
        for (const auto& [name, folder] : folders)
            total += folder->count();
        return total;
    }
};

// Writes the contents of a folder, not its own row: subfolders first, each followed by its
// contents, then the files. Rows go one level below the given depth, which is why the root is
// passed -1 to put the top rows at 0.
void emitFolder(const Node& node, int depth, const QSet<QString>& collapsed, PathOutlineResult& result)
{
    std::vector<const Node*> folders;
    for (const auto& [name, folder] : node.folders)
        folders.push_back(folder.get());
    std::stable_sort(folders.begin(), folders.end(), [](const Node* a, const Node* b) { return nameLess(a->name, b->name); });
    for (const Node* folder : folders) {
        QString shown = folder->name;
        const Node* target = folder;
        // A folder holding nothing but one subfolder is merged with it into one row. If "a" holds
        // only "b" and "b" holds a file, the row is shown as "a/b". The walk stops at the first
        // folder with files or with several subfolders.
        if (target->files.isEmpty()) {
            while (target->folders.size() == 1) {
                target = target->folders.begin()->second.get();
                shown += QLatin1Char('/') + target->name;
                if (!target->files.isEmpty())
                    break;
            }
        }
        // The id comes from the deepest merged folder, so the row "a/b" is folded by "dir:a/b" and
        // not by "dir:a".
        const QString id = QStringLiteral("dir:") + target->path;
        result.directoryIDs.insert(id);
        result.rows.append(PathOutlineRow { id, PathOutlineRow::Kind::directory, depth + 1, {}, target->path, shown,
            target->count() });
        // A folded folder still has its row, id and full count, but folders inside it add neither
        // rows nor ids.
        if (!collapsed.contains(id))
            emitFolder(*target, depth + 1, collapsed, result);
    }
    QList<PathOutlineItem> files = node.files;
    sortByFileName(files);
    for (const PathOutlineItem& file : files)
        result.rows.append(PathOutlineRow::file(file.id, file.path, depth + 1));
}

PathOutlineResult build(QList<PathOutlineItem> items, ReviewListMode mode, const QSet<QString>& collapsed,
    const std::function<bool(const PathOutlineItem&)>& isIncluded)
{
    PathOutlineResult result;
    // The root is taken from all items before filtering, so a filter cannot change how the
    // remaining paths are shortened.
    result.commonRoot = commonRoot(items);
    if (!result.commonRoot.isEmpty()) {
        const QString prefix = result.commonRoot + QLatin1Char('/');
        for (PathOutlineItem& item : items) {
            // The raw text must match, so some paths stay whole. With "a/x" and "/a/y" the root is
            // "a"; the first becomes "x", while the second keeps its leading slash and folder.
            if (item.path.startsWith(prefix))
                item.path = item.path.mid(prefix.size());
        }
    }
    // An empty function means that everything is kept.
    if (isIncluded) {
        QList<PathOutlineItem> kept;
        for (const PathOutlineItem& item : items) {
            if (isIncluded(item))
                kept.append(item);
        }
        items = kept;
    }
    switch (mode) {
    case ReviewListMode::flat:
        for (const PathOutlineItem& item : items)
            result.rows.append(PathOutlineRow::file(item.id, item.path, 0));
        break;
    case ReviewListMode::grouped: {
        QList<PathOutlineItem> loose;
        std::map<QString, QList<PathOutlineItem>> groups;
        QStringList keys; // first-seen order, sorted stably below
        for (const PathOutlineItem& item : items) {
            QStringList parts = components(item.path);
            // Paths with no folder left, including "/", are listed before the groups at depth 0.
            if (parts.size() < 2) {
                loose.append(item);
                continue;
            }
            parts.removeLast();
            // Joining the parts again puts "a//b/x" and "a/b/y" in the same group, "a/b".
            const QString key = parts.join(QLatin1Char('/'));
            if (!groups.contains(key))
                keys.append(key);
            groups[key].append(item);
        }
        sortByFileName(loose);
        for (const PathOutlineItem& item : loose)
            result.rows.append(PathOutlineRow::file(item.id, item.path, 0));
        // The whole key is compared as one string, with "/" as an ordinary character. The keys
        // "a/b", "a.c" and "a" therefore sort as "a", "a.c", "a/b".
        std::stable_sort(keys.begin(), keys.end(), nameLess);
        for (const QString& key : keys) {
            const QString id = QStringLiteral("dir:") + key;
            result.directoryIDs.insert(id);
            result.rows.append(
                PathOutlineRow { id, PathOutlineRow::Kind::directory, 0, {}, key, key, int(groups[key].size()) });
            // The id is recorded before this check, so unlike in the tree, every group reports its
            // id even when folded.
            if (collapsed.contains(id))
                continue;
            QList<PathOutlineItem> files = groups[key];
            sortByFileName(files);
            for (const PathOutlineItem& item : files)
                result.rows.append(PathOutlineRow::file(item.id, item.path, 1));
        }
        break;
    }
    case ReviewListMode::tree: {
        Node root;
        for (const PathOutlineItem& item : items) {
            QStringList parts = components(item.path);
            // A path such as "/" has no place in the tree and gets no row, though flat and grouped
            // modes do list it.
            if (parts.isEmpty())
                continue;
            parts.removeLast();
            Node* folder = &root;
            QStringList walked;
            for (const QString& part : parts) {
                walked.append(part);
                // The lookup inserts a null pointer for a new name, which is filled at once; later
                // files in that folder reuse the node.
                auto& child = folder->folders[part];
                if (!child)
                    child = std::make_unique<Node>(Node { part, walked.join(QLatin1Char('/')), {}, {} });
                folder = child.get();
            }
            folder->files.append(item);
        }
        emitFolder(root, -1, collapsed, result);
        break;
    }
    }
    return result;
}

} // namespace model

// Covers the root and the folder ids as well as the rows, which a comparison of rows alone would
// miss.
QString describe(const PathOutlineResult& result)
{
    QStringList lines { QStringLiteral("root=") + result.commonRoot };
    for (const PathOutlineRow& row : result.rows) {
        if (row.isDirectory())
            lines.append(QStringLiteral("%1 [%2 %3] %4").arg(row.depth).arg(row.name).arg(row.fileCount).arg(row.id));
        else
            lines.append(QStringLiteral("%1 %2 %3").arg(row.depth).arg(row.id, row.path));
    }
    QStringList ids = result.directoryIDs.values();
    // A QSet has no fixed order, so equal sets could otherwise give different text.
    ids.sort();
    lines.append(QStringLiteral("dirs=") + ids.join(QLatin1Char(',')));
    return lines.join(QLatin1Char('\n'));
}

// Makes 0 to 13 items, so empty lists are tried too. Ids are unique even when paths repeat, which
// lets a filter keep one of two equal paths.
QList<PathOutlineItem> randomItems(std::mt19937& random)
{
    // Case twins, names that sort differently by code unit and by code point (U+E000 against a
    // non-BMP letter), numbers, dots and spaces.
    static const QStringList names { QStringLiteral("src"), QStringLiteral("Src"), QStringLiteral("SRC"),
        QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("lib"), QStringLiteral("x"),
        QStringLiteral("docs"), QStringLiteral("Docs"), QStringLiteral("file10.txt"), QStringLiteral("file2.txt"),
        QStringLiteral("b.txt"), QStringLiteral("C.txt"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00c9t\u00e9"),
        QStringLiteral("\U0001F600.md"), QStringLiteral("\uE000.md"), QStringLiteral("."), QStringLiteral(".."),
        QStringLiteral(" sp ace"), QStringLiteral("README"), QStringLiteral("readme"), QStringLiteral("Readme") };
    const auto pick = [&](const QStringList& from) { return from[int(random() % from.size())]; };
    // Often every path lies under one shared folder, so that a common root is taken away.
    QStringList shared;
    // No shared folder in five cases out of nine, otherwise one or two.
    const int sharedDepth = int(random() % 3 == 0 ? 0 : random() % 3);
    for (int i = 0; i < sharedDepth; ++i)
        shared.append(pick(names));
    QList<PathOutlineItem> items;
    const int count = int(random() % 14);
    for (int i = 0; i < count; ++i) {
        // About one item in five ignores the shared folders, which usually leaves a shorter root
        // or none.
        QStringList parts = random() % 5 == 0 ? QStringList() : shared;
        const int depth = int(random() % 5);
        for (int d = 0; d < depth; ++d)
            parts.append(pick(names));
        QString path;
        for (const QString& part : parts) {
            path += part;
            path += random() % 9 == 0 ? QStringLiteral("//") : QStringLiteral("/");
        }
        path += pick(names);
        // Four results in twelve bend the path: a leading slash, a trailing slash, a bare "/", or
        // a copy of an earlier path. The copy needs an earlier item, so the first one keeps its
        // own path.
        switch (random() % 12) {
        case 0: path.prepend(QLatin1Char('/')); break;
        case 1: path += QLatin1Char('/'); break;
        case 2: path = QStringLiteral("/"); break;
        case 3:
            if (!items.isEmpty())
                path = items[int(random() % items.size())].path; // the same path twice
            break;
        default: break;
        }
        items.append({ QStringLiteral("i%1").arg(i), path });
    }
    return items;
}

} // namespace

TEST(PathOutlineSweep, EveryArrangementAgreesWithAPlainModel)
{
    constexpr unsigned startValue = 20261217u;
    std::mt19937 random(startValue);
    for (int round = 0; round < 400; ++round) {
        const QList<PathOutlineItem> items = randomItems(random);
        // Which items a filter keeps, by id, fixed for the round.
        QSet<QString> kept;
        for (const PathOutlineItem& item : items) {
            if (random() % 3 != 0)
                kept.insert(item.id);
        }
        for (const ReviewListMode mode : { ReviewListMode::flat, ReviewListMode::grouped, ReviewListMode::tree }) {
            // Built once without folds or filter, then asked for both the unfiltered and the
            // filtered rows below.
            const PathOutlineIndex index(items, mode);
            // Folded folders: some of the real ones and one that names no row.
            const PathOutlineResult open = PathOutline::build(items, mode, {}, {});
            QSet<QString> collapsed { QStringLiteral("dir:nowhere") };
            for (const QString& id : open.directoryIDs) {
                if (random() % 3 == 0)
                    collapsed.insert(id);
            }
            for (const bool filtered : { false, true }) {
                QStringList asked;
                QStringList modelAsked;
                // Each builder gets its own log, so the calls made to the filter can be compared
                // as well as the rows.
                const auto test = [&](QStringList& log) -> std::function<bool(const PathOutlineItem&)> {
                    if (!filtered)
                        return {};
                    return [&kept, &log](const PathOutlineItem& item) {
                        log.append(item.id + QLatin1Char(' ') + item.path);
                        return kept.contains(item.id);
                    };
                };
                const PathOutlineResult expected = model::build(items, mode, collapsed, test(modelAsked));
                const PathOutlineResult built = PathOutline::build(items, mode, collapsed, test(asked));
                QStringList input;
                for (const PathOutlineItem& item : items)
                    input.append(item.id + QLatin1Char('=') + item.path);
                const std::string context = QStringLiteral("start value %1, round %2, mode %3, filtered %4\ninput %5")
                                                .arg(startValue)
                                                .arg(round)
                                                .arg(int(mode))
                                                .arg(filtered)
                                                .arg(input.join(QLatin1Char(' ')))
                                                .toStdString();
                ASSERT_EQ(describe(built).toStdString(), describe(expected).toStdString()) << context;
                ASSERT_EQ(built.rows, expected.rows) << context;
                // This must come before the index is queried, because that query may append to the
                // same log.
                EXPECT_EQ(asked, modelAsked) << "the filter is asked once per item, in order, with shortened paths\n"
                                             << context;
                // A kept arrangement answers each filter and fold as a fresh build does.
                ASSERT_EQ(describe(index.rows(collapsed, test(asked))).toStdString(), describe(expected).toStdString())
                    << "kept arrangement\n"
                    << context;
            }
        }
    }
}

// File i lies i % 9 folders below "repo". For i = 13 that is four, giving
// repo/d1/d2/d0/d3/file13.c. File 0 lies directly in "repo", so the common root is exactly "repo".
TEST(PathOutlineSweep, AThousandFilesInDeepFoldersEachShowOnce)
{
    // Every file of a large review appears exactly once in every arrangement, and the folder
    // counts of the tree add up to the files below them.
    QList<PathOutlineItem> items;
    for (int i = 0; i < 1000; ++i) {
        QString path = QStringLiteral("repo");
        for (int d = 0; d < i % 9; ++d)
            path += QStringLiteral("/d%1").arg((i / (d + 1)) % 4);
        items.append({ QStringLiteral("f%1").arg(i), path + QStringLiteral("/file%1.c").arg(i) });
    }
    for (const ReviewListMode mode : { ReviewListMode::flat, ReviewListMode::grouped, ReviewListMode::tree }) {
        const PathOutlineResult result = PathOutline::build(items, mode, {}, {});
        ASSERT_EQ(describe(result).toStdString(), describe(model::build(items, mode, {}, {})).toStdString());
        QSet<QString> seen;
        for (const PathOutlineRow& row : result.rows) {
            // The set's size would not reveal a repeated row, so repeats are checked here before
            // inserting, and the size check after the loop catches missing files.
            if (!row.isDirectory())
                EXPECT_TRUE(Q_LIKELY(!seen.contains(row.id))) << row.id.toStdString();
            if (!row.isDirectory())
                seen.insert(row.id);
        }
        EXPECT_EQ(seen.size(), 1000) << int(mode);
    }
}
