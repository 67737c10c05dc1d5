#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QString>

namespace tavlon {

struct ComparisonRequest;
struct RecentComparison;

// What one row of the welcome screen's recent comparisons shows: the request's own title, a
// line saying where it lives (its captions, "Saved comparison", or the folder of its left side)
// and a symbol for its kind.
struct RecentRowModel {
    QString title;
    QString subtitle;
    QString iconSystemName;
    QDateTime date;

    // `home` is the user's home folder, which subtitles shorten to "~".
    static RecentRowModel from(const RecentComparison& recent, const QString& home = QDir::homePath());

    bool operator==(const RecentRowModel&) const = default;
};

// The symbol of a request's kind: two files, a merge, two folders, a git review, a manifest.
QString iconSymbol(const ComparisonRequest& request);

// The path with the home folder written "~": the home folder itself, or anything inside it.
// "/home/ann2" is not inside "/home/ann".
QString tildeAbbreviated(const QString& path, const QString& home = QDir::homePath());

// When something happened, as a person says it: "now", "5 minutes ago", "3 hours ago",
// "yesterday", "4 days ago", "last week", "last month", "2 years ago" (and "in …", "tomorrow"
// for a date after `now`). Days, weeks, months and years count in the calendar.
QString relativeDateText(const QDateTime& date, const QDateTime& now);

} // namespace tavlon
