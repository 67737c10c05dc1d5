#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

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

// Arranges relative paths flat, grouped under their folders or as a folder tree whose folders
// can be collapsed, below the folder they all share. Pure: safe on any thread.
namespace PathOutline {

// `isIncluded` is asked once per item, in order, with the path already shortened below the
// common root (computed over all items first, so filtering never moves the root).
PathOutlineResult build(const QList<PathOutlineItem>& items, ReviewListMode mode, const QSet<QString>& collapsed,
    const std::function<bool(const PathOutlineItem&)>& isIncluded = {});

QString commonRoot(const QStringList& paths);

// Name order of the lists: ignoring case first, then by code points ("Readme" before "readme").
bool precedesInNameOrder(const QString& a, const QString& b);

} // namespace PathOutline

} // namespace tavlon
