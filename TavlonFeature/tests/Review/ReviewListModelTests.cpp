// The changed-file list of a review: rows, position, filter, navigation across files, reveal and
// opening in a tab, over hand-made change lists and small real files.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include "Comparison/FileDiffViewModel.h"
#include "ReviewTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::GitRepository;
using Mode = GitReviewViewModel::SidebarMode;

namespace {

QList<GitFileChange> seven()
{
    return { change("src/a.txt"), change("src/b.txt"), change("src/c.txt"), change("src/lib/d.txt"),
        change("src/lib/e.txt", GitChangeStatus::added), change("src/lib/deep/f.txt"),
        change("src/g.txt", GitChangeStatus::deleted) };
}

// Writes both sides of a change below the fixture's folder; the right side differs in `blocks`
// separate places.
GitFileChange fileChange(const ReviewFixture& f, const QString& path, int blocks)
{
    QByteArray left;
    QByteArray right;
    for (int line = 0; line < 40; ++line) {
        left += "line " + QByteArray::number(line) + "\n";
        right += (line % 10 == 5 && line / 10 < blocks ? "changed " : "line ") + QByteArray::number(line) + "\n";
    }
    GitFileChange made = change(path);
    made.leftURL = f.folder.write(QStringLiteral("old/") + path, left);
    made.rightURL = f.folder.write(QStringLiteral("new/") + path, right);
    return made;
}

bool loaded(FileDiffViewModel& model)
{
    model.load();
    return waitUntil([&] { return !model.isLoading() && model.state().kind() != ComparisonState::Kind::loading; });
}

} // namespace

TEST(ReviewListModel, PositionFollowsTheVisibleChanges)
{
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    model.applyScan(outcome({ change("only.txt") }));
    EXPECT_EQ(model.selectionPosition(), std::nullopt); // one change: no position

    f.settings.setReviewListMode(ReviewListMode::flat);
    model.applyScan(outcome(seven()));
    model.selectChange(QStringLiteral("src/b.txt"));
    EXPECT_EQ(model.selectionPosition(), (std::pair { 2, 7 }));

    // Collapsing the folder of the selection moves neither the position nor the order.
    f.settings.setReviewListMode(ReviewListMode::tree);
    const QStringList order = ids(model.visibleChanges());
    const auto position = model.selectionPosition();
    model.toggleDirectory(QStringLiteral("dir:lib"));
    EXPECT_EQ(ids(model.visibleChanges()), order);
    EXPECT_EQ(model.selectionPosition(), position);
    EXPECT_FALSE(rowIDs(model.reviewRows()).contains(QStringLiteral("src/lib/d.txt")));
    EXPECT_EQ(model.reviewRows().commonRoot, QStringLiteral("src"));
}

TEST(ReviewListModel, AFilterKeepsTheSelectionAndRefreshesTheSearchOnlyOnChange)
{
    ReviewFixture f;
    f.settings.setReviewListMode(ReviewListMode::flat);
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    int refreshes = 0;
    model.refreshSearch = [&] { ++refreshes; };
    model.applyScan(outcome(seven()));
    EXPECT_EQ(refreshes, 1); // a new list is searched again
    model.applyScan(outcome(seven()));
    EXPECT_EQ(refreshes, 1); // the same list with nothing revised is not
    refreshes = 0;
    model.selectChange(QStringLiteral("src/b.txt"));

    const ReviewFilter onlyAdded { QString(), QSet<GitChangeStatus> { GitChangeStatus::added } };
    model.setFilter(onlyAdded);
    model.setFilter(onlyAdded);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(ids(model.visibleChanges()), (QStringList { "src/b.txt", "src/lib/e.txt" }));

    const ReviewFilter hidingAll { QStringLiteral("nothing matches this"), std::nullopt };
    model.setFilter(hidingAll);
    EXPECT_EQ(ids(model.visibleChanges()), QStringList { "src/b.txt" }); // the selection stays listed
    EXPECT_EQ(model.selectionPosition(), std::nullopt);
    model.navigateChanges(true);
    EXPECT_EQ(model.selectedID(), QStringLiteral("src/b.txt"));

    // Clearing the text while a status set stays is still a change.
    model.setFilter({ QStringLiteral("lib"), QSet<GitChangeStatus> { GitChangeStatus::added } });
    const int before = refreshes;
    model.setFilter(onlyAdded);
    EXPECT_EQ(refreshes, before + 1);
}

TEST(ReviewListModel, RowsAreRebuiltOnlyWhenTheirInputsChangeAndAnnouncedOnce)
{
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    int announced = 0;
    QObject::connect(&model, &GitReviewViewModel::rowsChanged, [&] { ++announced; });
    model.applyScan(outcome(seven()));
    model.toggleDirectory(QStringLiteral("dir:lib"));
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 1); // one signal for a scan and a fold in one turn
    const ReviewOutlineResult* rows = &model.reviewRows();
    model.selectChange(QStringLiteral("src/c.txt"));
    QCoreApplication::processEvents();
    EXPECT_EQ(&model.reviewRows(), rows); // the selection alone rebuilds nothing without a filter
    EXPECT_EQ(announced, 1);

    // The arrangement is one application-wide setting: every review follows it.
    int secondAnnounced = 0;
    GitReviewViewModel third(*f.store.activeSession(), f.settings, f.store);
    QObject::connect(&third, &GitReviewViewModel::rowsChanged, [&] { ++secondAnnounced; });
    model.setListMode(ReviewListMode::flat);
    QCoreApplication::processEvents();
    EXPECT_EQ(third.listMode(), ReviewListMode::flat);
    EXPECT_EQ(secondAnnounced, 1);
    EXPECT_EQ(announced, 2);
}

TEST(ReviewListModel, RevealExpandsExactlyTheFoldersAboveTheChange)
{
    ReviewFixture f;
    f.settings.setReviewListMode(ReviewListMode::tree);
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    model.applyScan(outcome({ change("src/a.txt"), change("src/lib/d.txt"), change("src/lib/deep/f.txt"),
        change("src/other/x.txt") }));
    // Below the common root "src": lib, lib/deep, other.
    model.toggleDirectory(QStringLiteral("dir:lib"));
    model.toggleDirectory(QStringLiteral("dir:lib/deep"));
    model.toggleDirectory(QStringLiteral("dir:other"));
    model.showConversation();
    model.setSidebarMode(Mode::repository);

    model.reveal(change("src/lib/deep/f.txt"));
    EXPECT_EQ(model.collapsedDirectories(), QSet<QString> { "dir:other" });
    EXPECT_EQ(model.selectedID(), QStringLiteral("src/lib/deep/f.txt"));
    EXPECT_EQ(model.sidebarMode(), Mode::files);
    EXPECT_FALSE(model.isViewingConversation());

    // A change that is not listed is still selected, and nothing unfolds.
    model.reveal(change("elsewhere/z.txt"));
    EXPECT_EQ(model.selectedID(), QStringLiteral("elsewhere/z.txt"));
    EXPECT_EQ(model.selectedChange(), std::nullopt);
    EXPECT_EQ(model.collapsedDirectories(), QSet<QString> { "dir:other" });

    model.toggleDirectory(QStringLiteral("dir:other"));
    model.reveal(change("src/a.txt"));
    EXPECT_TRUE(model.collapsedDirectories().isEmpty());
}

TEST(ReviewListModel, NavigationSteppsThroughChangesAndFilesWithoutWrapping)
{
    ReviewFixture f;
    f.settings.setReviewListMode(ReviewListMode::flat);
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    GitFileChange failing = change("2-missing.txt"); // its sides do not exist
    GitFileChange binary = change("3-binary.bin");
    binary.leftURL = f.folder.write(QStringLiteral("old/3-binary.bin"), QByteArray("a\0b", 3));
    binary.rightURL = f.folder.write(QStringLiteral("new/3-binary.bin"), QByteArray("a\0c", 3));
    const QList<GitFileChange> changes { fileChange(f, "1-first.txt", 2), failing, binary,
        fileChange(f, "4-last.txt", 3) };
    model.applyScan(outcome(changes));
    ASSERT_EQ(model.selectedID(), QStringLiteral("1-first.txt"));

    // Back from the first change of the first file: nothing.
    auto first = model.detailModel(changes[0]);
    ASSERT_TRUE(loaded(*first));
    first->revealChange(FileDiffViewModel::ChangeEdge::first);
    model.navigateChanges(false);
    EXPECT_EQ(model.selectedID(), QStringLiteral("1-first.txt"));
    EXPECT_EQ(first->currentBlockIndex(), 0);
    // Inside the file first.
    model.navigateChanges(true);
    EXPECT_EQ(first->currentBlockIndex(), 1);

    // A failed file is passed over; a binary one is a stop.
    ASSERT_TRUE(loaded(*model.detailModel(failing)));
    ASSERT_EQ(model.detailModel(failing)->state().kind(), ComparisonState::Kind::failed);
    model.navigateChanges(true);
    EXPECT_EQ(model.selectedID(), QStringLiteral("3-binary.bin"));

    // Forward into a file that has not loaded: its first change once it loads.
    model.navigateChanges(true);
    EXPECT_EQ(model.selectedID(), QStringLiteral("4-last.txt"));
    auto last = model.detailModel(changes[3]);
    ASSERT_TRUE(loaded(*last));
    EXPECT_EQ(last->currentBlockIndex(), 0);
    last->revealChange(FileDiffViewModel::ChangeEdge::last);
    model.navigateChanges(true); // the last change of the last file: nothing
    EXPECT_EQ(model.selectedID(), QStringLiteral("4-last.txt"));
    EXPECT_EQ(last->currentBlockIndex(), 2);

    // Back into the previous file lands on its last change.
    model.selectChange(QStringLiteral("4-last.txt"));
    last->revealChange(FileDiffViewModel::ChangeEdge::first);
    model.navigateChanges(false); // to the binary file
    model.navigateChanges(false); // over the failed one, into the first file
    EXPECT_EQ(model.selectedID(), QStringLiteral("1-first.txt"));
    EXPECT_EQ(first->currentBlockIndex(), 1);
}

TEST(ReviewListModel, SidebarModesLoadWhatTheyList)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a.txt"), "b\n");
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    model.setSidebarMode(Mode::repository);
    EXPECT_TRUE(model.isLoadingTrackedPaths());
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingTrackedPaths(); }));
    EXPECT_EQ(model.trackedPaths(), QStringList { "a.txt" });
    model.setSidebarMode(Mode::files);
    model.setSidebarMode(Mode::repository); // listed already: not forced again
    EXPECT_FALSE(model.isLoadingTrackedPaths());

    const QString head = QString::fromUtf8(repository.git({ "rev-parse", "HEAD" })).trimmed();
    repository.commitAll(QStringLiteral("second"));
    GitReviewViewModel& range = f.openRepository(repository.path(), GitDiffScope::range(head, QStringLiteral("HEAD")));
    range.setSidebarMode(Mode::history);
    ASSERT_TRUE(waitUntil([&] { return !range.isLoadingCommits() && !range.commits().isEmpty(); }));
    range.setSidebarMode(Mode::files);
    range.setSidebarMode(Mode::history); // commits held: nothing is read
    EXPECT_FALSE(range.isLoadingCommits());
}

TEST(ReviewListModel, OpenInNewTabReusesTheTabAndFindsTheReviewsStore)
{
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    const GitFileChange first = change("a.txt");
    model.openInNewTab(first);
    model.openInNewTab(first);
    EXPECT_EQ(f.store.tabs().size(), 2);
    EXPECT_EQ(f.store.activeSession()->request, ComparisonRequest::fileDiff(first.leftURL, first.rightURL));
    EXPECT_EQ(f.recents->items().size(), 1);

    // With the review's tab in no live store, the store it was made with opens the change.
    f.store.closeSession(model.session().id);
    model.openInNewTab(change("b.txt"));
    EXPECT_EQ(f.store.activeSession()->request.as<ComparisonRequest::FileDiff>()->left,
        QStringLiteral("/nonexistent/old/b.txt"));

    model.openFileHistory(first);
    EXPECT_TRUE(f.settings.showsFileHistory());
    EXPECT_EQ(model.selectedID(), QStringLiteral("a.txt"));
}
