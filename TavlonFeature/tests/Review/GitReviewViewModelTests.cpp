// The review model and its scan, against real git in temporary repositories and a small manifest.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>

#include <atomic>
#include <mutex>

#include "Comparison/FileDiffViewModel.h"
#include "ReviewTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;
using Kind = GitReviewViewModel::State::Kind;

namespace {

// Three modified files and one added one, committed and then changed.
void makeFourChanges(const GitRepository& repository)
{
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.write(QStringLiteral("b.txt"), "b\n");
    repository.write(QStringLiteral("c.txt"), "c\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a.txt"), "a2\n");
    repository.write(QStringLiteral("b.txt"), "b2\n");
    repository.write(QStringLiteral("c.txt"), "c2\n");
    repository.write(QStringLiteral("d.txt"), "d\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("d.txt") });
}

QString manifest(const TempFolder& folder, const QJsonObject& object)
{
    return folder.write(QStringLiteral("review/manifest.json"), QJsonDocument(object).toJson());
}

} // namespace

TEST(GitReviewViewModel, StartsFromItsRequest)
{
    ReviewFixture f;
    PullRequestContext pullRequest { QStringLiteral("owner/name"), 7, QStringLiteral("abc"), std::nullopt };
    GitReviewViewModel& withPullRequest
        = f.open(ComparisonRequest::gitChanges(QStringLiteral("/work/repo"), GitDiffScope::staged(), pullRequest));
    EXPECT_TRUE(withPullRequest.isViewingConversation());
    EXPECT_EQ(withPullRequest.conversationState().kind, GitReviewViewModel::ConversationState::Kind::loading);
    EXPECT_EQ(withPullRequest.scope(), GitDiffScope::staged());
    EXPECT_EQ(withPullRequest.state().kind, Kind::loading);
    EXPECT_FALSE(withPullRequest.isPairsReview());

    GitReviewViewModel& plain = f.openRepository(QStringLiteral("/work/repo"), GitDiffScope::range("a", "b"));
    EXPECT_FALSE(plain.isViewingConversation());
    EXPECT_EQ(plain.conversationState().kind, GitReviewViewModel::ConversationState::Kind::unavailable);
    EXPECT_TRUE(plain.hasCommitList());
    EXPECT_TRUE(plain.canBrowseRepository());

    // Any other request reviews the working tree of its left side.
    GitReviewViewModel& other = f.open(ComparisonRequest::fileDiff(QStringLiteral("/work/x/l.txt"), "/work/y/r.txt"));
    EXPECT_EQ(other.repo(), QStringLiteral("/work/x/l.txt"));
    EXPECT_EQ(other.scope(), GitDiffScope::workingTree());
}

TEST(GitReviewViewModel, APairsReviewLivesInTheManifestsFolderAndKeepsItsScope)
{
    ReviewFixture f;
    const QString left = f.folder.write(QStringLiteral("l.txt"), "one\n");
    const QString right = f.folder.write(QStringLiteral("r.txt"), "two\n");
    const QString path = manifest(f.folder,
        { { "title", "Patch" }, { "subtitle", "from a tool" }, { "labelA", "Before" }, { "labelB", "After" },
            { "pairs", QJsonArray { QJsonObject { { "left", left }, { "right", right }, { "name", "r.txt" } } } } });
    GitReviewViewModel& model = f.open(ComparisonRequest::pairsReview(path));
    EXPECT_TRUE(model.isPairsReview());
    EXPECT_EQ(model.repo(), f.folder.filePath(QStringLiteral("review")));
    EXPECT_FALSE(model.canBrowseRepository()); // until its files' repository is found
    model.switchScope(GitDiffScope::staged());
    EXPECT_EQ(model.scope(), GitDiffScope::workingTree());

    ASSERT_TRUE(f.scan());
    EXPECT_EQ(model.state().kind, Kind::ready);
    EXPECT_EQ(model.manifestTitle(), QStringLiteral("Patch"));
    EXPECT_EQ(model.manifestSubtitle(), QStringLiteral("from a tool"));
    EXPECT_EQ(model.manifestLabels(), ComparisonLabels::make(QStringLiteral("Before"), QStringLiteral("After")));
    ASSERT_EQ(model.changes().size(), 1);
    EXPECT_EQ(model.detailLabels(), ComparisonLabels::make(QStringLiteral("Before"), QStringLiteral("After")));
}

TEST(GitReviewViewModel, ScansSelectsAndMarksWhatChangedSinceTheLastScan)
{
    GitRepository repository;
    makeFourChanges(repository);
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    model.setRecentChangeDuration(std::chrono::milliseconds(200));
    ASSERT_TRUE(f.scan());
    EXPECT_EQ(model.state().kind, Kind::ready);
    EXPECT_EQ(ids(model.changes()), (QStringList { "a.txt", "b.txt", "c.txt", "d.txt" }));
    EXPECT_EQ(model.selectedID(), QStringLiteral("a.txt"));
    EXPECT_TRUE(model.recentlyChangedIDs().isEmpty()); // the first scan marks nothing
    const QList<std::pair<GitChangeStatus, int>> counts { { GitChangeStatus::modified, 3 }, { GitChangeStatus::added, 1 } };
    EXPECT_EQ(model.statusCounts(), counts);
    ASSERT_TRUE(model.scanResult() && model.scanResult()->materializationRoot);
    const QString root = *model.scanResult()->materializationRoot;

    model.selectChange(QStringLiteral("c.txt"));
    repository.write(QStringLiteral("b.txt"), "b3\n");
    ASSERT_TRUE(f.scan());
    EXPECT_EQ(model.recentlyChangedIDs(), QSet<QString> { "b.txt" });
    EXPECT_EQ(model.selectedID(), QStringLiteral("c.txt")); // still listed
    EXPECT_EQ(*model.scanResult()->materializationRoot, root); // one folder for the review's life
    EXPECT_TRUE(waitUntil([&] { return model.recentlyChangedIDs().isEmpty(); }));

    repository.write(QStringLiteral("a.txt"), "a4\n");
    ASSERT_TRUE(f.scan());
    EXPECT_EQ(model.recentlyChangedIDs(), QSet<QString> { "a.txt" });
    ASSERT_TRUE(f.scan()); // nothing new: the marks go at once
    EXPECT_TRUE(model.recentlyChangedIDs().isEmpty());

    // A rename has another id: the selection falls back to the first change.
    repository.write(QStringLiteral("c.txt"), "c\nsome\nlines\nthat\nstay\nthe\nsame\n");
    repository.commitAll(QStringLiteral("second"));
    repository.write(QStringLiteral("c.txt"), "c\nsome\nlines\nthat\nstay\nthe\nsame!\n");
    ASSERT_TRUE(f.scan());
    model.selectChange(QStringLiteral("c.txt"));
    repository.git({ QStringLiteral("mv"), QStringLiteral("c.txt"), QStringLiteral("e.txt") });
    ASSERT_TRUE(f.scan());
    EXPECT_TRUE(ids(model.changes()).contains(QStringLiteral("c.txt\u2192e.txt"))) << ids(model.changes()).join(' ').toStdString();
    EXPECT_EQ(model.selectedID(), model.changes().front().id());

    // A scope switch rewrites every side, but it is a new baseline, not a change: nothing is marked.
    repository.git({ QStringLiteral("add"), QStringLiteral("a.txt") });
    model.switchScope(GitDiffScope::staged());
    ASSERT_TRUE(f.scan());
    EXPECT_FALSE(model.scanResult()->revisedIDs.isEmpty());
    EXPECT_TRUE(model.recentlyChangedIDs().isEmpty());
    model.switchScope(GitDiffScope::workingTree());
    ASSERT_TRUE(f.scan());
    EXPECT_TRUE(model.recentlyChangedIDs().isEmpty());
    repository.write(QStringLiteral("b.txt"), "b5\n");
    ASSERT_TRUE(f.scan()); // the next rescan of the scope marks again
    EXPECT_EQ(model.recentlyChangedIDs(), QSet<QString> { "b.txt" });

    f.close();
    EXPECT_FALSE(QFileInfo::exists(root)); // the teardown deletes the review's folder
}

TEST(GitReviewViewModel, FailuresShowTheirTextAndKeepTheLastResult)
{
    TempFolder outside;
    ReviewFixture f;
    GitReviewViewModel& lost = f.openRepository(outside.path());
    ASSERT_TRUE(f.scan());
    EXPECT_EQ(lost.state(), GitReviewViewModel::State::failed("This folder isn't a git repository."));
    // An open that failed from the start is not kept among the recent comparisons.
    f.store.recents().recordRecent(lost.session().request, {}, false);
    lost.rescan();
    EXPECT_EQ(lost.state().kind, Kind::loading); // nothing succeeded yet
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.store.recents().items().isEmpty());

    GitRepository repository;
    makeFourChanges(repository);
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    const std::optional<ReviewScanResult> kept = model.scanResult();
    model.applyScan(std::unexpected(GitReviewViewModel::ScanError { GitChangeScanError::gitFailed("git diff", " \n\t") }));
    EXPECT_EQ(model.state(), GitReviewViewModel::State::failed("git failed: git diff"));
    EXPECT_TRUE(model.changes().isEmpty());
    EXPECT_EQ(model.selectedID(), std::nullopt);
    EXPECT_EQ(model.scanResult(), kept);
    model.rescan();
    EXPECT_EQ(model.state().kind, Kind::failed); // a review that scanned once never shows loading again
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(model.state().kind, Kind::ready);

    using Error = GitReviewViewModel::ScanError;
    struct Case {
        Error error;
        QString text;
    };
    const Case cases[] = {
        { Error { GitChangeScanError::gitUnavailable() }, "Couldn't find git on this system." },
        { Error { GitChangeScanError::gitFailed("git diff", "  fatal: bad revision\n") }, "fatal: bad revision" },
        { Error { PairsManifestError { PairsManifestError::Kind::unsupportedSchema, {}, 2 } },
            "This manifest is written for a newer Tavlon (schema 2). Update Tavlon, or have the tool that wrote it "
            "emit schema 1." },
        { Error { GitScanFileError { "/x/old/a", "No space left on device" } },
            "Couldn't read changes: Couldn't write /x/old/a: No space left on device" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitReviewViewModel::scanErrorMessage(c.error), c.text);
}

// A scan abandoned for a newer one may finish after its successor started: it must neither be
// applied nor clear the successor's handle, or a third scan would start beside the second.
TEST(GitReviewViewModel, AnAbandonedScanNeverTouchesItsSuccessor)
{
    GitRepository repository;
    makeFourChanges(repository);
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    // One gate per scan, made up front: a scan waits at its own gate until the test opens it.
    const QList<std::shared_ptr<QSemaphore>> gates { std::make_shared<QSemaphore>(), std::make_shared<QSemaphore>(),
        std::make_shared<QSemaphore>() };
    // A scan may outlive the test on the pool: it counts through state it shares.
    const auto startedCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& started = *startedCount;
    model.setScanner([startedCount, gates](const GitReviewViewModel::ScanInputs& inputs) {
        const int index = (*startedCount)++;
        gates[std::min(index, 2)]->acquire();
        return GitReviewViewModel::scanSource(inputs);
    });
    // Whatever happens below, no scan is left waiting.
    const auto openAll = qScopeGuard([gates] {
        for (const auto& gate : gates)
            gate->release(10);
    });
    int applied = 0;
    QObject::connect(&model, &GitReviewViewModel::changed, [&](GitReviewViewModel::Field field) {
        if (field == GitReviewViewModel::Field::scanResult)
            ++applied;
    });

    model.rescan();
    ASSERT_TRUE(waitUntil([&] { return started == 1; }));
    model.forceRescan();
    // The first scan finishes while its successor is under way: its outcome is dropped.
    gates[0]->release();
    ASSERT_TRUE(waitUntil([&] { return started == 2; }, 30000));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(model.isScanning());
    EXPECT_EQ(applied, 0);
    model.rescan();
    EXPECT_EQ(started.load(), 2); // no third scan beside the second
    gates[1]->release();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(started.load(), 2);
}

TEST(GitReviewViewModel, ARescanMidScanLeavesOneCompleteFolder)
{
    GitRepository repository;
    makeFourChanges(repository);
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    // A scan may outlive the test on the pool (the repository's watcher can start one): it writes
    // into state it shares, never into this frame.
    struct Roots {
        std::mutex lock;
        QStringList list;
    };
    const auto made = std::make_shared<Roots>();
    std::mutex& lock = made->lock;
    QStringList& roots = made->list;
    model.setScanner([made](const GitReviewViewModel::ScanInputs& inputs) {
        auto result = GitReviewViewModel::scanSource(inputs);
        if (result && result->result.materializationRoot) {
            const std::lock_guard guard(made->lock);
            made->list.append(*result->result.materializationRoot);
        }
        return result;
    });
    model.rescan();
    model.forceRescan();
    ASSERT_TRUE(f.settle());
    // The first scan is cancelled by the second: it either ended before the cancel reached it (its
    // folder then goes when its outcome is dropped) or it removed the folder it had begun itself.
    const QString current = *model.scanResult()->materializationRoot;
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard guard(lock);
        return roots.contains(current);
    }));
    // The abandoned scan's folder goes when its outcome is dropped.
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& root : roots)
            if (root != current && QFileInfo::exists(root))
                return false;
        return true;
    }));
    EXPECT_EQ(QFile(current + QStringLiteral("/new/a.txt")).size(), 3);
    EXPECT_TRUE(QFileInfo::exists(current + QStringLiteral("/new/d.txt")));
}

TEST(GitReviewViewModel, SwitchingScopeRescansButTheSameScopeKeepsTheRunningScan)
{
    GitRepository repository;
    makeFourChanges(repository);
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    // A scan may outlive the test on the pool: it counts through state it shares.
    const auto startedCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& started = *startedCount;
    model.setScanner([startedCount](const GitReviewViewModel::ScanInputs& inputs) {
        ++*startedCount;
        return GitReviewViewModel::scanSource(inputs);
    });
    model.rescan();
    model.switchScope(GitDiffScope::workingTree());
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(model.changes().size(), 4);

    model.switchScope(GitDiffScope::staged());
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(started.load(), 2);
    EXPECT_EQ(ids(model.changes()), QStringList { "d.txt" });
}
