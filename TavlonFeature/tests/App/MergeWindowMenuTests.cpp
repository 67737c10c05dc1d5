// The merge in a real comparison window, reached through the window's menu bar: the Merge menu
// follows the merge in front and acts on it, and the Navigate menu's file history item shows
// and hides the rail beside it.

#include "AppWindowFixture.h"

#include "App/MergeComparisons.h"
#include "App/ReviewComparisons.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"

#include <QtCore/QProcess>
#include <QtWidgets/QMenu>

namespace tavlon::testing {
namespace {

class MergeWindowMenus : public AppWindowTest {
protected:
    // The Merge menu's item by its title.
    QAction* mergeItem(const QString& title) const
    {
        commands->refresh();
        for (QAction* entry : window->menuBar()->actions()) {
            if (!entry->menu() || entry->menu()->objectName() != QLatin1String("tavlon.menu.merge"))
                continue;
            for (QAction* item : entry->menu()->actions()) {
                if (item->iconText() == title)
                    return item;
            }
        }
        return nullptr;
    }
    MergeView* shownMerge() const
    {
        for (MergeView* view : window->findChildren<MergeView*>()) {
            if (view->isVisible())
                return view;
        }
        return nullptr;
    }
};

TEST_F(MergeWindowMenus, TheMergeMenuAndTheFileHistoryItemActOnTheMergeInFront)
{
    // As the application installs them: merges, and the file histories the review installs.
    installMerges(registry.models(), views);
    installReviewComparisons(registry.models(), views);
    TavlonCommands::Hooks hooks;
    hooks.mergeActions = [](QWidget* front) { return MergeCommands::actionsIn(front); };
    showWindow(std::move(hooks));
    // Without a merge in front the Merge menu's items are off, and the menu is not in the bar.
    ASSERT_TRUE(mergeItem(QStringLiteral("Next Unresolved Conflict")));
    EXPECT_FALSE(mergeItem(QStringLiteral("Next Unresolved Conflict"))->isEnabled());
    const auto mergeMenuShows = [&] {
        for (QAction* entry : window->menuBar()->actions()) {
            if (entry->menu() && entry->menu()->objectName() == QLatin1String("tavlon.menu.merge"))
                return entry->isVisible();
        }
        return false;
    };
    EXPECT_FALSE(mergeMenuShows());

    // The output file lies in a repository with one commit, so the merge offers its history.
    const QString output = write(QStringLiteral("repo/out.txt"), "a\nb\nc\n");
    const auto git = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(workspace->filePath(QStringLiteral("repo")));
        process.start(QStringLiteral("git"),
            QStringList { "-c", "user.name=T", "-c", "user.email=t@example.com" } + arguments);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    ASSERT_TRUE(git({ "init", "-q" }) && git({ "add", "out.txt" }) && git({ "commit", "-q", "-m", "first" }));
    store->open(ComparisonRequest::merge(write(QStringLiteral("base.txt"), "a\nb\nc\n"),
                    write(QStringLiteral("local.txt"), "a\nL\nc\n"), write(QStringLiteral("remote.txt"), "a\nR\nc\n"),
                    output, QUuid()),
        {}, false);
    MergeView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = shownMerge()) && view->model().isReady(); }, 20000));

    QAction* next = mergeItem(QStringLiteral("Next Unresolved Conflict"));
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(mergeMenuShows());
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Down));
    QAction* takeLeft = mergeItem(QStringLiteral("Take Left"));
    ASSERT_TRUE(takeLeft && takeLeft->isEnabled());
    takeLeft->trigger();
    EXPECT_EQ(view->model().unresolvedCount(), 0);
    EXPECT_FALSE(mergeItem(QStringLiteral("Next Unresolved Conflict"))->isEnabled());
    EXPECT_TRUE(mergeItem(QStringLiteral("Revert the Whole Merge"))->isEnabled());

    // Navigate › Show File History brings the rail up beside the merge, and takes it away again.
    ASSERT_TRUE(waitUntil([&] { return view->history() != nullptr; }, 30000));
    QWidget* rail = view->findChild<QWidget*>(QStringLiteral("tavlon.merge.historyRail"));
    EXPECT_FALSE(rail->isVisibleTo(view));
    EXPECT_EQ(action(MenuCommand::toggleFileHistory)->iconText(), QStringLiteral("Show File History"));
    choose(MenuCommand::toggleFileHistory);
    EXPECT_TRUE(rail->isVisibleTo(view));
    EXPECT_EQ(action(MenuCommand::toggleFileHistory)->iconText(), QStringLiteral("Hide File History"));
    choose(MenuCommand::toggleFileHistory);
    EXPECT_FALSE(rail->isVisibleTo(view));
}

} // namespace
} // namespace tavlon::testing
