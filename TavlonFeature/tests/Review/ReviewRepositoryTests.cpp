// Repository browsing of a review and the file-history rail, against real git; live updates with
// an injected poll interval; the opened-notification broadcast.
#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <atomic>

#include "Comparison/FileDiffViewModel.h"
#include "Git/GitRepositoryWatcher.h"
#include "History/FileHistoryRail.h"
#include "Review/ReviewNotificationBroadcast.h"
#include "Reveal/SystemWorkspace.h"
#include "ReviewWindow/RepositorySidebar.h"
#include "ReviewTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::GitRepository;
using Browsed = GitReviewViewModel::BrowsedFileState::Kind;

namespace {

class FakeNotifier : public ReviewNotifying {
public:
    void record(const RepositoryChange& change) override { recorded.append(change); }
    void reset() override { ++resets; }
    bool isMuted() const override { return muted; }
    void setMuted(bool value) override { muted = value; }
    QList<RepositoryChange> recorded;
    int resets = 0;
    bool muted = false;
};

// Installs a notifier factory for the test's lifetime; every notifier made is kept for the test.
struct NotifierFactory {
    QList<FakeNotifier*> made;
    NotifierFactory()
    {
        GitReviewViewModel::notifierFactory() = [this](const GitReviewViewModel&) {
            auto notifier = std::make_unique<FakeNotifier>();
            made.append(notifier.get());
            return notifier;
        };
    }
    ~NotifierFactory() { GitReviewViewModel::notifierFactory() = nullptr; }
};

} // namespace

TEST(ReviewRepository, BrowsesTrackedFilesWithTheirNewestChange)
{
    GitRepository repository;
    repository.write(QStringLiteral("lib/kept.txt"), "one\n");
    repository.write(QStringLiteral("lib/changed.txt"), "a\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("lib/kept.txt"), "two\n");
    repository.commitAll(QStringLiteral("second"));
    repository.write(QStringLiteral("lib/changed.txt"), "b\n");
    repository.write(QStringLiteral("lib/staged-only.txt"), "new\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("lib/staged-only.txt") });
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    model.setSidebarMode(GitReviewViewModel::SidebarMode::repository);
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingTrackedPaths() && !model.trackedPaths().isEmpty(); }));
    EXPECT_EQ(model.repositoryRows().commonRoot, QStringLiteral("lib"));
    EXPECT_EQ(model.changedPaths(), (QSet<QString> { "lib/changed.txt", "lib/staged-only.txt" }));

    // A changed file shows the very comparison of the changed-file list, and offers the rail once.
    model.selectRepositoryPath(QStringLiteral("lib/changed.txt"));
    EXPECT_EQ(model.browsedState().kind, Browsed::ready);
    EXPECT_EQ(model.browsedState().model, model.cachedDetailModel(QStringLiteral("lib/changed.txt")));
    EXPECT_TRUE(f.settings.showsFileHistory());
    f.settings.setShowsFileHistory(false);

    // A file outside the review: its newest commit against the one before; the second selection
    // while the first loads wins.
    model.selectRepositoryPath(QStringLiteral("lib/staged-only.txt"));
    model.selectRepositoryPath(QStringLiteral("lib/kept.txt"));
    EXPECT_EQ(model.browsedState().kind, Browsed::loading);
    ASSERT_TRUE(waitUntil([&] { return model.browsedState().kind == Browsed::ready; }));
    const auto browsed = model.browsedState().model;
    EXPECT_EQ(browsed->session().origins, (SideOrigins { SideOrigin::materialized, SideOrigin::materialized }));
    EXPECT_EQ(browsed->historyLocation(), (GitFileLocation { repository.path(), QStringLiteral("lib/kept.txt") }));
    EXPECT_FALSE(f.settings.showsFileHistory()); // offered once per review
    model.selectRepositoryPath(QStringLiteral("lib/changed.txt"));
    model.selectRepositoryPath(QStringLiteral("lib/kept.txt"));
    EXPECT_EQ(model.browsedState().model, browsed); // no new git read

    // The filter keeps the selection and matches below the common root.
    model.setRepositoryFilter(QStringLiteral("CHANGED "));
    QStringList listed;
    for (const PathOutlineRow& row : model.repositoryRows().rows)
        if (!row.isDirectory())
            listed.append(row.itemID);
    EXPECT_EQ(listed, (QStringList { "lib/changed.txt", "lib/kept.txt" }));

    // A tracked file without a commit (only in the index), seen from a review it is not part of.
    GitReviewViewModel& range = f.openRepository(repository.path(), GitDiffScope::range("HEAD", "HEAD"));
    range.selectRepositoryPath(QStringLiteral("lib/staged-only.txt"));
    ASSERT_TRUE(waitUntil([&] { return range.browsedState().kind == Browsed::unavailable; }));
    EXPECT_EQ(range.browsedState().message,
        QStringLiteral("This file has no commits behind it yet, so there is no history to read."));

    // History comparisons open as tabs of their own, never recorded.
    const qsizetype recents = f.recents->items().size();
    range.openRepositoryFile(QStringLiteral("lib/kept.txt"));
    ASSERT_TRUE(waitUntil([&] { return f.store.tabs().size() == 2; })) << f.store.tabs().size();
    EXPECT_EQ(f.recents->items().size(), recents);
}

// Keys typed faster than the list is rebuilt: the list shows the rows of the last text, and the
// rows come back whole once the text is erased.
TEST(ReviewRepository, TypingIntoTheFilterListsTheRowsOfTheLastText)
{
    GitRepository repository;
    for (const char* name : { "lib/a/one.txt", "lib/a/two.txt", "lib/b/three.txt", "top.txt" })
        repository.write(QString::fromLatin1(name), "x\n");
    repository.commitAll(QStringLiteral("first"));
    ReviewFixture f;
    f.settings.setReviewListMode(ReviewListMode::tree);
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    RepositorySidebar sidebar(model, SystemWorkspace::shared());
    sidebar.show();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingTrackedPaths() && !model.trackedPaths().isEmpty(); }));
    const auto shown = [&] {
        QCoreApplication::processEvents();
        QStringList texts;
        const QAbstractItemModel* rows = sidebar.list()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            texts.append(rows->index(row, 0).data().toString());
        return texts;
    };
    const QStringList everything { "lib", "a", "one.txt", "two.txt", "b", "three.txt", "top.txt" };
    EXPECT_EQ(shown(), everything);

    QTest::keyClicks(sidebar.filterField(), QStringLiteral("THR"));
    EXPECT_EQ(shown(), (QStringList { "lib/b", "three.txt" }));
    QTest::keyClick(sidebar.filterField(), Qt::Key_Backspace);
    QTest::keyClick(sidebar.filterField(), Qt::Key_Backspace);
    QTest::keyClicks(sidebar.filterField(), QStringLiteral("w"));
    EXPECT_EQ(shown(), (QStringList { "lib/a", "two.txt" }));
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(sidebar.filterField(), Qt::Key_Backspace);
    EXPECT_EQ(shown(), everything);
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("4"));
}

TEST(ReviewRepository, AFailedListingIsRetriedByTheNextScanOnly)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a.txt"), "b\n");
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    // The index is unreadable for a moment: the listing fails.
    const QString index = repository.path() + QStringLiteral("/.git/index");
    QFile::rename(index, index + QStringLiteral(".away"));
    repository.write(QStringLiteral(".git/index"), "garbage");
    model.setSidebarMode(GitReviewViewModel::SidebarMode::repository);
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingTrackedPaths(); }));
    EXPECT_EQ(model.trackedPathsError(), QStringLiteral("Couldn't read this repository's file list."));
    QFile::remove(index);
    QFile::rename(index + QStringLiteral(".away"), index);
    model.setSidebarMode(GitReviewViewModel::SidebarMode::files);
    model.setSidebarMode(GitReviewViewModel::SidebarMode::repository);
    EXPECT_FALSE(model.isLoadingTrackedPaths()); // reopening the mode does not retry
    ASSERT_TRUE(f.scan(true));
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingTrackedPaths() && !model.trackedPaths().isEmpty(); }));
    EXPECT_EQ(model.trackedPathsError(), std::nullopt);
}

TEST(FileHistoryRail, ShowsItsStatesAndOffersWhatItsSubjectAllows)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("f.txt"), "two\n");
    repository.commitAll(QStringLiteral("second"));
    std::vector<FileHistoryLoad> presented;
    auto context = std::make_shared<FileHistoryContext>(GitFileLocation { repository.path(), QStringLiteral("f.txt") },
        [&](const FileHistoryLoad& load) { presented.push_back(load); });
    bool closed = false;
    FileHistoryRail merge(context, [] { return FileHistoryRail::Subject::merge(); }, [&] { closed = true; });
    merge.show();
    ASSERT_TRUE(waitUntil([&] { return context->commits().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(merge.rows().size(), 3); // one year heading, two commits
    QMenu menu;
    merge.fillMenu(menu, context->commits().front());
    QStringList titles;
    for (QAction* action : menu.actions())
        if (!action->isSeparator())
            titles.append(action->text());
    EXPECT_EQ(titles, (QStringList { "Compare with Previous in New Tab", "Open Changeset", "Copy SHA" }));

    // A filter of blanks shows the clear button and filters nothing.
    QTest::keyClicks(merge.filterField(), QStringLiteral("  "));
    EXPECT_TRUE(merge.clearButton()->isVisibleTo(&merge));
    EXPECT_EQ(context->filteredCommits().size(), 2);
    QTest::mouseClick(merge.clearButton(), Qt::LeftButton);
    EXPECT_EQ(context->filter(), QString());
    QTest::mouseClick(merge.findChild<QToolButton*>(QStringLiteral("tavlon.fileHistory.close")), Qt::LeftButton);
    EXPECT_TRUE(closed);

    // Beside a comparison: the revision on a side carries its chip.
    const auto revision = context->materialize(context->commits().back().sha);
    ASSERT_TRUE(revision);
    const FileHistoryRail::Subject subject { FileHistoryContext::Comparison {
        *revision, repository.path() + QStringLiteral("/f.txt"), { SideOrigin::materialized, SideOrigin::userNamed } } };
    EXPECT_EQ(FileHistoryRail::chip(subject, context->commits().back()), QStringLiteral("A"));
    EXPECT_EQ(FileHistoryRail::chip(subject, context->commits().front()), std::nullopt);
    FileHistoryRail beside(context, [subject] { return subject; }, [] {});
    QMenu full;
    beside.fillMenu(full, context->commits().front());
    EXPECT_EQ(full.actions().size(), 10); // eight items and two dividers
    beside.activate(context->commits().front());
    ASSERT_TRUE(waitUntil([&] { return !presented.empty(); }));
    EXPECT_FALSE(presented.back().inNewTab);
    EXPECT_EQ(presented.back().request.as<ComparisonRequest::FileDiff>()->right, repository.path() + QStringLiteral("/f.txt"));

    // An error replaces the list.
    auto broken = std::make_shared<FileHistoryContext>(GitFileLocation { QStringLiteral("/nonexistent/repo"), "f.txt" },
        [](const FileHistoryLoad&) {});
    FileHistoryRail failed(broken, [] { return FileHistoryRail::Subject::merge(); }, [] {});
    failed.show();
    ASSERT_TRUE(waitUntil([&] { return broken->errorMessage().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.stateTitle()->text(), QStringLiteral("Couldn't read this file's history."));
    EXPECT_NE(failed.content()->currentWidget(), failed.list()->parentWidget());
}

TEST(ReviewLive, AWatchedReviewRescansAndFollowsItsScope)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a.txt"), "b\n");
    NotifierFactory notifiers;
    ReviewFixture f;
    GitReviewViewModel& model = f.open(ComparisonRequest::gitChanges(repository.path(), {}), true);
    model.setWatchInterval(std::chrono::milliseconds(50));
    ASSERT_TRUE(f.scan());
    ASSERT_EQ(model.changes().size(), 1);

    // What changed while off shows as soon as live updates go on, and is not notified: the
    // watcher's first reading is its baseline.
    repository.write(QStringLiteral("b.txt"), "while off\n");
    model.startWatchingIfRequested();
    EXPECT_TRUE(model.isWatching());
    EXPECT_TRUE(model.isScanning());
    ASSERT_NE(model.watcher(), nullptr);
    // Both settle before the next change, so that only the watcher can bring it in.
    ASSERT_TRUE(waitUntil([&] { return !model.isScanning() && model.watcher()->settled().has_value(); }));
    EXPECT_EQ(model.changes().size(), 2);
    EXPECT_TRUE(notifiers.made.isEmpty());

    // A change while live: the watcher reports it, the review rescans and the notifier records it.
    repository.write(QStringLiteral("c.txt"), "new\n");
    ASSERT_TRUE(waitUntil([&] { return model.changes().size() == 3; }, 15000));
    ASSERT_EQ(notifiers.made.size(), 1);
    EXPECT_FALSE(notifiers.made.front()->recorded.isEmpty());

    model.switchScope(GitDiffScope::staged());
    EXPECT_TRUE(model.isWatching());
    EXPECT_EQ(model.watcher()->scope(), GitDiffScope::staged());
    model.switchScope(GitDiffScope::range("HEAD", "HEAD"));
    EXPECT_FALSE(model.isWatching());
    EXPECT_EQ(model.watcher(), nullptr);
    EXPECT_EQ(notifiers.made.front()->resets, 1);

    // The watch request acts once: a user's Off survives the review being shown again.
    GitReviewViewModel& again = f.open(ComparisonRequest::gitChanges(repository.path(), {}), true);
    again.startWatchingIfRequested();
    again.setWatching(false);
    again.startWatchingIfRequested();
    EXPECT_FALSE(again.isWatching());
    // A range review ignores the request.
    GitReviewViewModel& range = f.open(ComparisonRequest::gitChanges(repository.path(), GitDiffScope::range("HEAD", "HEAD")), true);
    range.startWatchingIfRequested();
    EXPECT_FALSE(range.isWatching());
    EXPECT_FALSE(range.canWatch());
}

// A file rewritten inside an untracked folder: the folder's own time stays put, but the review
// lists the file on its own, so the live review reads it again and marks it, as a fresh scan would.
TEST(ReviewLive, AFileRewrittenInAnUntrackedFolderIsReadAgain)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.commitAll(QStringLiteral("first"));
    const QString notes = repository.write(QStringLiteral("notes/deeper/todo.txt"), "one\n");
    NotifierFactory notifiers;
    ReviewFixture f;
    GitReviewViewModel& model = f.open(ComparisonRequest::gitChanges(repository.path(), {}), true);
    model.setWatchInterval(std::chrono::milliseconds(50));
    ASSERT_TRUE(f.scan());
    model.startWatchingIfRequested();
    ASSERT_NE(model.watcher(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !model.isScanning() && model.watcher()->settled().has_value(); }));
    ASSERT_EQ(model.changes().size(), 1);
    const QString id = model.changes().front().id();
    EXPECT_TRUE(model.recentlyChangedIDs().isEmpty());

    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("two\n");
    file.close();
    ASSERT_TRUE(waitUntil([&] { return model.recentlyChangedIDs().contains(id); }, 15000));
    EXPECT_EQ(model.changes().size(), 1);
}

TEST(ReviewLive, ALivePairsReviewRescansWhenItsManifestChanges)
{
    NotifierFactory notifiers;
    ReviewFixture f;
    const QString left = f.folder.write(QStringLiteral("l.txt"), "one\n");
    const QString right = f.folder.write(QStringLiteral("r.txt"), "two\n");
    const auto manifest = [&](int pairs) {
        QJsonArray list;
        for (int i = 0; i < pairs; ++i)
            list.append(QJsonObject { { "left", left }, { "right", right }, { "name", QStringLiteral("p%1").arg(i) } });
        return f.folder.write(QStringLiteral("m/manifest.json"), QJsonDocument(QJsonObject { { "pairs", list } }).toJson());
    };
    GitReviewViewModel& model = f.open(ComparisonRequest::pairsReview(manifest(1)));
    ASSERT_TRUE(f.scan());
    model.setWatching(true);
    EXPECT_NE(model.manifestMonitor(), nullptr);
    // The rescan of switching on ends first: the next one can only come from the monitor.
    ASSERT_TRUE(f.settle());
    manifest(2);
    ASSERT_TRUE(waitUntil([&] { return model.changes().size() == 2; }, 15000));
    EXPECT_TRUE(notifiers.made.isEmpty()); // a pairs review never notifies
}

TEST(ReviewLive, AnOpenedNotificationRevealsItsFileInItsOwnReview)
{
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    model.applyScan(outcome({ change("a.txt"), change("src/b.txt") }));
    f.store.openBlankTab();
    const QUuid mine = model.session().id;

    ReviewNotificationBroadcast::shared().post(QUuid::createUuid(), QStringLiteral("src/b.txt"));
    EXPECT_NE(f.store.activeSessionID(), mine); // another session's: ignored
    ReviewNotificationBroadcast::shared().post(mine, QStringLiteral("gone.txt"));
    EXPECT_EQ(f.store.activeSessionID(), mine); // only the tab comes forward
    EXPECT_EQ(model.selectedID(), QStringLiteral("a.txt"));
    model.showConversation();
    ReviewNotificationBroadcast::shared().post(mine, QStringLiteral("src/b.txt"));
    EXPECT_EQ(model.selectedID(), QStringLiteral("src/b.txt"));
    EXPECT_FALSE(model.isViewingConversation());

    // The tab moved to a second window: that window's store brings it forward.
    SessionStore second(f.recents, HistoryStore(f.folder.filePath(QStringLiteral("History2"))));
    const std::optional<QUuid> tab = f.store.tabs().front().id;
    f.store.moveTab(*tab, &second);
    second.openBlankTab();
    ReviewNotificationBroadcast::shared().post(mine, std::nullopt);
    EXPECT_EQ(second.activeSessionID(), mine);
}
