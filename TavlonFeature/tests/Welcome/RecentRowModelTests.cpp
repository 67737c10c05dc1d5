/*
 * Checks how a recorded comparison turns into the row that stands for it, and the two text helpers
 * that shorten paths and put dates into words. Rows are built from a fixed record time and an
 * explicit home folder, so the expected strings do not depend on who runs the tests. The subtitle
 * is tested as a chain: captions with text win, then the snapshot wording, then the folder holding
 * the compared item, with home written as a tilde. The helpers are also called directly with
 * values at their boundaries.
 */
#include <gtest/gtest.h>

#include "Sessions/RecentComparisons.h"
#include "TestSupport.h"
#include "Welcome/RecentRowModel.h"

using namespace tavlon;

namespace {

const QString home = QStringLiteral("/home/ann");
const QDateTime recorded = QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC);

// The defaults give a record without captions that is not a snapshot, so its subtitle falls
// through to the folder.
RecentComparison recent(
    const ComparisonRequest& request, std::optional<ComparisonLabels> labels = std::nullopt, bool isSnapshot = false)
{
    return { request, recorded, std::move(labels), isSnapshot };
}

TEST(RecentRowModel, SymbolTitleAndSubtitleOfEachKind)
{
    // A merge request takes a job id; a random one will do, since no expectation reads it.
    const QUuid job = QUuid::createUuid();
    struct Case {
        ComparisonRequest request;
        const char* symbol;
        const char* subtitle;
    };
    // The merge case has its four paths spread over two folders: "~/m" can come only from the
    // local file, not from base, remote or output. "/srv/repo/" gives "/srv", so a trailing slash
    // does not count as a level of its own.
    const Case cases[] = {
        { ComparisonRequest::fileDiff(QStringLiteral("/home/ann/src/a.c"), QStringLiteral("/tmp/b.c")), "doc.on.doc",
            "~/src" },
        { ComparisonRequest::merge(QStringLiteral("/m/base"), QStringLiteral("/home/ann/m/local.c"),
              QStringLiteral("/m/remote"), QStringLiteral("/m/out.c"), job),
            "arrow.triangle.merge", "~/m" },
        // Two folders lying directly in the home folder: the folder holding the left one is home.
        { ComparisonRequest::folderDiff(QStringLiteral("/home/ann/old/"), QStringLiteral("/home/ann/new/")), "folder",
            "~" },
        { ComparisonRequest::gitChanges(QStringLiteral("/srv/repo/"), GitDiffScope::workingTree()),
            "arrow.triangle.branch", "/srv" },
        { ComparisonRequest::pairsReview(QStringLiteral("/home/ann2/pairs.json")), "list.bullet.rectangle",
            "/home/ann2" },
    };
    for (const Case& c : cases) {
        const RecentRowModel row = RecentRowModel::from(recent(c.request), home);
        EXPECT_EQ(row.iconSystemName, QLatin1String(c.symbol));
        EXPECT_EQ(row.subtitle, QLatin1String(c.subtitle)) << c.symbol;
        // Compared with the request's own title, so the wording of titles is not pinned here.
        EXPECT_EQ(row.title, c.request.title());
        EXPECT_EQ(row.date, recorded);
    }
}

TEST(RecentRowModel, CaptionsComeFirstThenSnapshotsThenTheFolder)
{
    const ComparisonRequest pair
        = ComparisonRequest::fileDiff(QStringLiteral("/var/history/X/left/a.txt"), QStringLiteral("/b.txt"));
    const ComparisonLabels captions = ComparisonLabels::make(QStringLiteral("ours"), QStringLiteral("theirs"));
    // Both captions and the snapshot flag are set here, which shows that captions win.
    EXPECT_EQ(RecentRowModel::from(recent(pair, captions, true), home).subtitle, *captions.summary());
    EXPECT_EQ(RecentRowModel::from(recent(pair, std::nullopt, true), home).subtitle, "Saved comparison");
    // Captions with nothing in them give no summary and fall through.
    const ComparisonLabels nothing;
    EXPECT_EQ(RecentRowModel::from(recent(pair, nothing, true), home).subtitle, "Saved comparison");
    // The same history-like path as above, now without the flag: the flag decides about the
    // snapshot wording, not the path.
    EXPECT_EQ(RecentRowModel::from(recent(pair, nothing, false), home).subtitle, "/var/history/X/left");
    // A file at the root lies in "/".
    EXPECT_EQ(
        RecentRowModel::from(recent(ComparisonRequest::fileDiff(QStringLiteral("/a"), QStringLiteral("/b"))), home)
            .subtitle,
        "/");
}

TEST(RecentRowModel, TildeAbbreviatesOnlyTheHomeFolderAndWhatLiesInIt)
{
    EXPECT_EQ(tildeAbbreviated(QStringLiteral("/home/ann"), home), "~");
    EXPECT_EQ(tildeAbbreviated(QStringLiteral("/home/ann/src/app"), home), "~/src/app");
    // Shares the characters of "/home/ann" but is a sibling folder, so the match has to end at a
    // path separator.
    EXPECT_EQ(tildeAbbreviated(QStringLiteral("/home/ann2/src"), home), "/home/ann2/src");
    EXPECT_EQ(tildeAbbreviated(QStringLiteral("/home"), home), "/home");
    // With an empty home folder there is nothing to abbreviate and the path comes back unchanged.
    EXPECT_EQ(tildeAbbreviated(QStringLiteral("/srv/x"), QString()), "/srv/x");
}

TEST(RecentRowModel, RelativeDatesReadAsAPersonSaysThem)
{
    const QDateTime now = QDateTime(QDate(2024, 5, 20), QTime(12, 0), Qt::LocalTime);
    struct Case {
        QDateTime date;
        const char* text;
    };
    // Elapsed time decides below a day, not the calendar: 23 hours 59 minutes before noon is 12:01
    // on the previous date, yet it reads "23 hours ago". Units are cut down, not rounded: 20 days
    // hold two whole weeks, hence "2 weeks ago".
    const Case cases[] = {
        { now, "now" },
        { now.addSecs(-1), "1 second ago" },
        { now.addSecs(-59), "59 seconds ago" },
        { now.addSecs(-60), "1 minute ago" },
        { now.addSecs(-45 * 60), "45 minutes ago" },
        { now.addSecs(-3 * 3600), "3 hours ago" },
        { now.addSecs(-23 * 3600 - 59 * 60), "23 hours ago" },
        { now.addSecs(-25 * 3600), "yesterday" },
        { now.addDays(-2), "2 days ago" },
        { now.addDays(-6), "6 days ago" },
        { now.addDays(-7), "last week" },
        { now.addDays(-20), "2 weeks ago" },
        { now.addMonths(-1), "last month" },
        { now.addMonths(-5), "5 months ago" },
        { now.addMonths(-12), "last year" },
        { now.addYears(-3), "3 years ago" },
        { now.addSecs(2 * 3600), "in 2 hours" },
        { now.addDays(1), "tomorrow" },
        { now.addDays(3), "in 3 days" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeDateText(c.date, now), QLatin1String(c.text)) << c.text;
}

} // namespace
