// The scan part of a review on its own, with only what its review hands it: the real scanner over
// a temporary repository.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QThreadPool>

#include <mutex>

#include "Review/ReviewScan.h"
#include "TestSupport.h"
#include "ReviewPartTestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::drainPool;
using tavlon::testing::waitUntil;

namespace {

// The review a scan stands in: it applies each outcome the way the review does (store, list,
// mark, scanned) and counts them.
struct ScanHost {
    QString repository;
    GitDiffScope scope;
    std::unique_ptr<ReviewScan> scan;
    int applied = 0;
    int changesReplaced = 0;

    ReviewScan& make()
    {
        ReviewScan::Host host;
        host.repository = repository;
        host.scope = scope;
        host.isTornDown = [] { return false; };
        host.apply = [this](const ReviewScan::Result& result) {
            ++applied;
            ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
            scan->storeOutcome(*result);
            scan->setChanges(result->result.changes);
            scan->markScanned(result->result.revisedIDs);
            scan->setHasScanned();
        };
        host.changesDidChange = [this] { ++changesReplaced; };
        scan = std::make_unique<ReviewScan>(std::move(host));
        return *scan;
    }
};

// A scanner that reads on even when its scan was given up, and remembers the folder of each
// result: what a slow scan that finishes after being abandoned delivers.
struct StubbornScanner {
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<QStringList> roots = std::make_shared<QStringList>();

    ReviewScan::Scanner scanner() const
    {
        return [lock = lock, roots = roots](const ReviewScan::Inputs& given) {
            ReviewScan::Inputs inputs = given;
            inputs.cancel = nullptr;
            ReviewScan::Result result = ReviewScan::scanSource(inputs);
            if (result && result->result.materializationRoot) {
                std::lock_guard guard(*lock);
                roots->append(*result->result.materializationRoot);
            }
            return result;
        };
    }
};

QStringList ids(const QList<GitFileChange>& changes)
{
    QStringList list;
    for (const GitFileChange& change : changes)
        list.append(change.id());
    return list;
}

// Commits two files, one with a space and one non-ASCII name, and changes both in the working tree.
void changeTwoCommittedFiles(GitRepository& repository)
{
    repository.write(QStringLiteral("a b.txt"), "one\n");
    repository.write(QStringLiteral("über.txt"), "eins\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a b.txt"), "two\n");
    repository.write(QStringLiteral("über.txt"), "zwei\n");
}

} // namespace

// Only the newest scan is applied: one abandoned for it, or running when the review stops, is
// dropped together with the folder it wrote, while the applied result's folder stays.
TEST(ReviewScanPart, OnlyTheNewestScanIsAppliedAndADroppedOneTakesItsFolder)
{
    GitRepository repository;
    changeTwoCommittedFiles(repository);
    ScanHost host { repository.path() };
    ReviewScan& scan = host.make();
    const StubbornScanner stubborn;
    scan.setScanner(stubborn.scanner());

    scan.rescan();
    scan.abandon();
    EXPECT_FALSE(scan.isScanning());
    scan.rescan();
    ASSERT_TRUE(waitUntil([&] { return !scan.isScanning(); }));
    drainPool();
    EXPECT_EQ(host.applied, 1);
    EXPECT_EQ(ids(scan.changes()), (QStringList { QStringLiteral("a b.txt"), QStringLiteral("über.txt") }));
    ASSERT_TRUE(scan.scanResult() && scan.scanResult()->materializationRoot);
    const QString kept = *scan.scanResult()->materializationRoot;
    ASSERT_EQ(stubborn.roots->size(), 2);
    for (const QString& root : std::as_const(*stubborn.roots))
        EXPECT_EQ(QDir(root).exists(), root == kept) << root.toStdString();

    scan.rescan();
    scan.stop();
    drainPool();
    EXPECT_EQ(host.applied, 1);
    ASSERT_EQ(stubborn.roots->size(), 3);
    // The rescan wrote into the kept folder: dropping its late result leaves that folder alone.
    EXPECT_TRUE(QDir(kept).exists());
    scan.dropResult();
    EXPECT_FALSE(QDir(kept).exists());
}

// A rescan marks the files whose sides it had to write again, for a while; the first scan of the
// review and the first scan of a switched scope are baselines and mark nothing.
TEST(ReviewScanPart, RescansMarkRevisedFilesAndAScopesFirstScanIsABaseline)
{
    GitRepository repository;
    changeTwoCommittedFiles(repository);
    ScanHost host { repository.path() };
    ReviewScan& scan = host.make();
    QList<ReviewScan::Field> announced;
    QObject::connect(&scan, &ReviewScan::changed, [&](ReviewScan::Field field) { announced.append(field); });
    const auto scanned = [&] {
        scan.rescan();
        return waitUntil([&] { return !scan.isScanning(); });
    };

    ASSERT_TRUE(scanned());
    EXPECT_TRUE(scan.hasScanned());
    EXPECT_TRUE(scan.recentlyChangedIDs().isEmpty());
    EXPECT_EQ(host.changesReplaced, 1);

    repository.write(QStringLiteral("über.txt"), "drei\n");
    ASSERT_TRUE(scanned());
    EXPECT_EQ(scan.recentlyChangedIDs(), QSet<QString> { QStringLiteral("über.txt") });
    scan.setRecentChangeDuration(std::chrono::milliseconds(1)); // the running mark's time is up
    ASSERT_TRUE(waitUntil([&] { return scan.recentlyChangedIDs().isEmpty(); }));
    scan.setRecentChangeDuration(std::chrono::minutes(1));

    announced.clear();
    EXPECT_FALSE(scan.switchScope(GitDiffScope::workingTree()));
    EXPECT_TRUE(announced.isEmpty());
    repository.git({ QStringLiteral("add"), QStringLiteral("über.txt") });
    ASSERT_TRUE(scan.switchScope(GitDiffScope::staged()));
    EXPECT_EQ(announced, (QList<ReviewScan::Field> { ReviewScan::Field::scanTask, ReviewScan::Field::scope }));
    ASSERT_TRUE(scanned());
    EXPECT_EQ(ids(scan.changes()), QStringList { QStringLiteral("über.txt") });
    EXPECT_TRUE(scan.recentlyChangedIDs().isEmpty());
    repository.write(QStringLiteral("über.txt"), "vier\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("über.txt") });
    ASSERT_TRUE(scanned());
    EXPECT_EQ(scan.recentlyChangedIDs(), QSet<QString> { QStringLiteral("über.txt") });
    scan.dropResult();
}
