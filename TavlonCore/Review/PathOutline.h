#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "Review/ReviewListMode.h"

namespace tavlon {

// One path to arrange: the caller's identifier and a relative path separated by "/".
struct PathOutlineItem {
    QString id;
    QString path;

    bool operator==(const PathOutlineItem&) const = default;
};

// One row of an arranged list: a file (the item's id and its path below the common root) or a
// folder ("dir:<path>", the text shown and the number of files under it).
struct PathOutlineRow {
    enum class Kind { file, directory };

    QString id;
    Kind kind = Kind::file;
    int depth = 0;
    // A file row: its item's id and shortened path. A directory row: its path, the name shown
    // (a compacted chain "lib/x") and its recursive file count.
    QString itemID;
    QString path;
    QString name;
    int fileCount = 0;

    bool isDirectory() const { return kind == Kind::directory; }
    std::optional<QString> filePath() const;
    std::optional<QString> directoryPath() const;
    static QString directoryID(const QString& path) { return QStringLiteral("dir:") + path; }

    static PathOutlineRow file(const QString& id, const QString& path, int depth);
    static PathOutlineRow directory(const QString& path, const QString& name, int fileCount, int depth);

    bool operator==(const PathOutlineRow&) const = default;
};

struct PathOutlineResult {
    QList<PathOutlineRow> rows;
    QString commonRoot;        // the folder all items share, without leading or trailing "/"
    QSet<QString> directoryIDs; // the ids of the directory rows shown
};

// Relative paths arranged once (their common root, their folders and the name order of each
// folder) for one mode, so that a filter or a folded folder only walks the arrangement: the
// repository list arranges its tracked paths when they are read and again on every filter keystroke.
// Immutable once made: safe to read on any thread.
class PathOutlineIndex {
public:
    PathOutlineIndex() = default;
    PathOutlineIndex(const QList<PathOutlineItem>& items, ReviewListMode mode);

    ReviewListMode mode() const { return mode_; }
    const QString& commonRoot() const { return commonRoot_; }
    qsizetype size() const { return items_.size(); }

    // `isIncluded` is asked once per item, in the caller's order, with the path already shortened
    // below the common root (computed over all items, so filtering never moves the root).
    PathOutlineResult rows(const QSet<QString>& collapsed,
        const std::function<bool(const PathOutlineItem&)>& isIncluded = {}) const;

private:
    // A folder of the tree, or a group of the grouped mode (its whole path as its name); the first
    // one is the root, holding the files that are in no folder and, grouped, the groups.
    struct Folder {
        QString name;
        QString path;
        QString id;
        int parent = -1;
        std::vector<int> subfolders; // in name order
        std::vector<int> files;      // indices into items_, in file-name order
    };

    void arrangeTree();
    void arrangeGrouped();
    void sortFolders(const std::vector<QStringView>& fileNames);
    void emitTree(int folder, int depth, const std::vector<int>& counts, const std::vector<int>& ownCounts,
        const std::vector<char>& included, const QSet<QString>& collapsed, PathOutlineResult& result) const;

    ReviewListMode mode_ = ReviewListMode::flat;
    QString commonRoot_;
    QList<PathOutlineItem> items_; // shortened below the common root, in the caller's order
    std::vector<Folder> folders_;
};

// Arranges relative paths flat, grouped under their folders or as a folder tree whose folders
// can be collapsed, below the folder they all share. Pure: safe on any thread.
namespace PathOutline {

// `isIncluded` is asked once per item, in order, with the path already shortened below the
// common root (computed over all items first, so filtering never moves the root).
PathOutlineResult build(const QList<PathOutlineItem>& items, ReviewListMode mode, const QSet<QString>& collapsed,
    const std::function<bool(const PathOutlineItem&)>& isIncluded = {});

QString commonRoot(const QStringList& paths);

// Name order of the lists: ignoring case first, then by code points ("Readme" before "readme").
bool precedesInNameOrder(QStringView a, QStringView b);

} // namespace PathOutline

} // namespace tavlon
