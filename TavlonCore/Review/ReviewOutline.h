#pragma once

#include <QtCore/QSet>

#include <optional>

#include "Git/GitFileChange.h"
#include "Review/PathOutline.h"

namespace tavlon {

// The filter of a review's file list: text looked for in the shown path (only its trimmed form
// counts) and, when given, the statuses to keep (an empty set keeps none).
struct ReviewFilter {
    QString text;
    std::optional<QSet<GitChangeStatus>> statuses;

    static ReviewFilter empty() { return {}; }

    bool isActive() const;
    // True when the trimmed text is empty or the path contains it, ignoring case.
    static bool matches(const QString& path, const QString& text);
    bool matches(const QString& path) const { return matches(path, text); }
    bool matches(const GitFileChange& change, const QString& path) const;

    bool operator==(const ReviewFilter&) const = default;
};

// Trimmed of space separators and tabs only: line breaks stay.
QString trimmedReviewFilterText(const QString& text);

// One row of a review's file list: a change, or a folder as in the path outline.
struct ReviewRow {
    QString id;
    PathOutlineRow::Kind kind = PathOutlineRow::Kind::file;
    int depth = 0;
    std::optional<GitFileChange> change; // file rows
    QString path;                        // directory rows
    QString name;
    int fileCount = 0;

    bool isDirectory() const { return kind == PathOutlineRow::Kind::directory; }
    std::optional<QString> directoryPath() const
    {
        return isDirectory() ? std::optional<QString>(path) : std::nullopt;
    }

    bool operator==(const ReviewRow&) const = default;
};

struct ReviewOutlineResult {
    QList<ReviewRow> rows;
    QString commonRoot;
    QSet<QString> directoryIDs;
};

// Arranges a review's changes for its file list: placed by their group path (else their path),
// filtered by the review filter, with the selected change always kept. Pure: safe on any thread.
namespace ReviewOutline {

ReviewOutlineResult build(const QList<GitFileChange>& changes, ReviewListMode mode, const QSet<QString>& collapsed,
    const ReviewFilter& filter, const std::optional<QString>& selectedID);

QString commonRoot(const QList<GitFileChange>& changes);

// The path a change is placed under: its group path when it has one, else its path.
inline QString outlinePath(const GitFileChange& change) { return change.groupPath.value_or(change.path); }

} // namespace ReviewOutline

} // namespace tavlon
