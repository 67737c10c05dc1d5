/*
 * Turns a stored comparison into the plain values a row shows, and holds the text rules behind
 * them. RecentRowModel::from() picks the title, symbol and subtitle; the folder subtitle passes
 * through containingFolder() and then tildeAbbreviated(). The functions keep no state, and
 * relativeDateText() takes the current time as an argument, so equal input gives equal text within
 * one time zone.
 */
#include "Welcome/RecentRowModel.h"

#include "Sessions/RecentComparisons.h"

namespace tavlon {

namespace {

// The folder that holds `path` ("/" for an item at the root); a trailing "/" of a folder is
// not a component.
QString containingFolder(QString path)
{
    // Stops at one character, so "/" itself survives. "/a/b/" becomes "/a/b" and yields "/a"; "/a"
    // has its only slash at 0 and yields "/", as does a path with no slash.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QString iconSymbol(const ComparisonRequest& request)
{
    struct Symbol {
        QString operator()(const ComparisonRequest::FileDiff&) const { return QStringLiteral("doc.on.doc"); }
        QString operator()(const ComparisonRequest::Merge&) const { return QStringLiteral("arrow.triangle.merge"); }
        QString operator()(const ComparisonRequest::FolderDiff&) const { return QStringLiteral("folder"); }
        QString operator()(const ComparisonRequest::GitChanges&) const
        {
            return QStringLiteral("arrow.triangle.branch");
        }
        QString operator()(const ComparisonRequest::PairsReview&) const
        {
            return QStringLiteral("list.bullet.rectangle");
        }
    };
    // The visitor has one overload per kind and no catch-all, so a new kind in the request does
    // not compile until it gets a symbol here.
    return std::visit(Symbol {}, request.value);
}

RecentRowModel RecentRowModel::from(const RecentComparison& recent, const QString& home)
{
    RecentRowModel row;
    row.title = recent.request.title();
    row.date = recent.date;
    row.iconSystemName = iconSymbol(recent.request);
    // Missing labels and labels without a summary both fall through to the next choices.
    if (const std::optional<QString> summary = recent.labels ? recent.labels->summary() : std::nullopt)
        row.subtitle = *summary;
    else if (recent.isSnapshot)
        row.subtitle = QStringLiteral("Saved comparison");
    else
        row.subtitle = tildeAbbreviated(containingFolder(recent.request.sideURLs().first), home);
    return row;
}

QString tildeAbbreviated(const QString& path, const QString& home)
{
    // With an empty home the prefix tested below would be just "/", and "/etc" would come out as
    // "~/etc".
    if (home.isEmpty())
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString relativeDateText(const QDateTime& date, const QDateTime& now)
{
    // Positive when the date lies before now. Qt returns 0 if either date is invalid, which then
    // reads as "now".
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 distance = past ? seconds : -seconds;
    // "3 hours ago" / "in 3 hours"; a count of one for days and longer has a name of its own.
    const auto counted = [past](qint64 count, const char* unit) {
        const QString units = QString::fromLatin1(unit) + (count == 1 ? QString() : QStringLiteral("s"));
        return past ? QStringLiteral("%1 %2 ago").arg(count).arg(units)
                    : QStringLiteral("in %1 %2").arg(count).arg(units);
    };
    const auto named = [past, &counted](qint64 count, const char* unit, const char* last, const char* next) {
        if (count == 1)
            return QString::fromLatin1(past ? last : next);
        return counted(count, unit);
    };

    if (distance == 0)
        return QStringLiteral("now");
    if (distance < 60)
        return counted(distance, "second");
    // Division drops the remainder: 119 seconds are "1 minute ago", and 7199 seconds "1 hour ago".
    if (distance < 3600)
        return counted(distance / 60, "minute");
    if (distance < 86400)
        return counted(distance / 3600, "hour");

    // Put in time order, so that the month count below is never negative; `past` alone chooses the
    // wording.
    const QDateTime earlier = (past ? date : now).toLocalTime();
    const QDateTime later = (past ? now : date).toLocalTime();
    qint64 months
        = qint64(later.date().year() - earlier.date().year()) * 12 + later.date().month() - earlier.date().month();
    // The difference of month numbers counts a month that is not yet full, so at most one is taken
    // back. From 31 January to 1 March it is 2, but two months after 31 January is 31 March, so 1
    // remains.
    if (months > 0 && earlier.addMonths(int(months)) > later)
        --months;
    if (months >= 12)
        return named(months / 12, "year", "last year", "next year");
    if (months >= 1)
        return named(months, "month", "last month", "next month");
    // At least 1 here, since shorter distances have returned above. Ten days give 10 / 7 = 1, so
    // "last week".
    const qint64 days = distance / 86400;
    if (days >= 7)
        return named(days / 7, "week", "last week", "next week");
    return named(days, "day", "yesterday", "tomorrow");
}

} // namespace tavlon
