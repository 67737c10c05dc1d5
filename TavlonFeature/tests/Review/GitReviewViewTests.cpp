// The review window offscreen, its widgets found by object name, against real git repositories.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <atomic>

#include <QtGui/QHelpEvent>
#include <QtWidgets/QToolTip>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Comparison/ComparisonBottomBar.h"
#include "Chrome/ABHeaderRow.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Chrome/MenuActionRecords.h"
#include "ReviewTestSupport.h"
#include "../Support/ShownToolTip.h"
#include "Git/GitPathBytes.h"
#include "TrashEntries.h"
#include "ReviewWindow/ChangedFileSidebar.h"
#include "ReviewWindow/CommitSidebar.h"
#include "ReviewWindow/ConversationRow.h"
#include "ReviewWindow/GitReviewView.h"
#include "ReviewWindow/ReviewDetailPane.h"
#include "ReviewWindow/ReviewHeaderBar.h"
#include "ReviewWindow/ReviewPlaceholder.h"
#include "ReviewWindow/ReviewRowDelegate.h"
#include "ReviewWindow/RepositorySidebar.h"
#include "ReviewWindow/ReviewRowModel.h"
#include "History/FileHistoryRail.h"
#include "Review/PatchReview.h"
#include "../Windows/FakeAlertPresenter.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::FakeAlertPresenter;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;

namespace {

// A review view over a fixture's model, shown offscreen.
struct ViewFixture : ReviewFixture {
    // Declared before the view, which is given its address, so it is destroyed after the view.
    FakeAlertPresenter alerts;
    std::unique_ptr<GitReviewView> view;

    // Needs a review opened first, since it dereferences the model. The assignment builds the new
    // view before it destroys an old one, so tests that show a second review call closeView() in
    // between.
    GitReviewView& show()
    {
        view = std::make_unique<GitReviewView>(*model, settings, GitReviewView::Options { &alerts, nullptr });
        // A fixed size keeps row positions predictable and leaves room for the minimum widths of
        // both panes, 240 + 420 = 660.
        view->resize(1200, 700);
        view->show();
        return *view;
    }
    void closeView() { view.reset(); }
    // The view goes while the model and settings it was built on, held by the base, still exist.
    ~ViewFixture() { view.reset(); }

    QListView* list() const { return view->fileSidebar()->list(); }
    // Clicks the list row showing the id.
    void clickRow(const QString& id) const
    {
        // An id that has no row fails here. A gtest assertion returns from this helper alone, so
        // the calling test carries on and usually fails at its next check.
        const QModelIndex index = view->fileSidebar()->rowModel()->indexOf(id);
        ASSERT_TRUE(index.isValid()) << id.toStdString();
        // visualRect() is in viewport coordinates, so the centre of a row scrolled out of sight
        // would lie outside the viewport and the click would miss it.
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
    }
    // Reads the selection of the list widget, not the model's selectedID(). The two differ while
    // the conversation is on show: the model keeps its id and the list has no selected row.
    std::optional<QString> listSelection() const
    {
        const QModelIndexList selected = list()->selectionModel()->selectedIndexes();
        if (selected.isEmpty())
            return std::nullopt;
        return view->fileSidebar()->rowModel()->rowAt(selected.front())->id;
    }
    // The list takes over the model's rows some time after a scan is applied. This waits until
    // both hold equal rows and returns false on a timeout, so callers assert it before they click
    // or read rows.
    bool rowsSettled() const
    {
        return waitUntil([this] { return view->fileSidebar()->rowModel()->rows() == model->reviewRows().rows; });
    }
};

// Leaves seven changes: six committed files whose second line differs, and src/g.txt, which is
// written after the commit and so stays untracked. They share the folder "src", which the
// sidebar's common folder line depends on.
void makeSevenChanges(const GitRepository& repository)
{
    for (const char* name : { "src/a.txt", "src/b.txt", "src/c.txt", "src/d.txt", "src/e.txt", "src/f.txt" })
        repository.write(QString::fromLatin1(name), "one\ntwo\n");
    repository.commitAll(QStringLiteral("first"));
    for (const char* name : { "src/a.txt", "src/b.txt", "src/c.txt", "src/d.txt", "src/e.txt", "src/f.txt" })
        repository.write(QString::fromLatin1(name), "one\nthree\n");
    repository.write(QStringLiteral("src/g.txt"), "new\n");
}

} // namespace

TEST(GitReviewView, SummaryAndEmptyTexts)
{
    // The outcomes are handed to applyScan() directly, so no repository has to exist at this path.
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    struct Case {
        QList<GitFileChange> changes;
        QString summary;
    };
    // Mixed statuses are broken down after the total: three modified files and one added give "4
    // files · 3 modified · 1 added". When the files are all modified the total stands alone, and
    // one file gets the singular.
    const Case cases[] = {
        { { change("a"), change("b"), change("c"), change("d", GitChangeStatus::added) },
            "4 files \u00B7 3 modified \u00B7 1 added" },
        { { change("a") }, "1 file" },
        { { change("a"), change("b") }, "2 files" },
        { { change("a", GitChangeStatus::untracked), change("b", GitChangeStatus::deleted),
              change("c", GitChangeStatus::typeChanged) },
            "3 files \u00B7 1 untracked \u00B7 1 deleted \u00B7 1 type changed" },
    };
    for (const Case& c : cases) {
        // A new outcome replaces the one before it, so a single model serves the whole table.
        model.applyScan(outcome(c.changes));
        EXPECT_EQ(GitReviewView::summaryText(model), c.summary);
    }
    EXPECT_EQ(GitReviewView::emptyMessage(GitDiffScope::staged()), QStringLiteral("Nothing is staged."));
    EXPECT_EQ(GitReviewView::emptyMessage(GitDiffScope::vsRef("main")), QStringLiteral("The working tree matches main."));
    EXPECT_EQ(GitReviewView::emptyMessage(GitDiffScope::workingTree()), QStringLiteral("The working tree matches HEAD."));
    // The title has room for the file's name alone; the message below it gives the whole path.
    EXPECT_EQ(GitReviewView::discardTitle(change("docs/guide/intro.md")), QStringLiteral("Discard changes to intro.md?"));
    EXPECT_TRUE(GitReviewView::discardMessage(change("docs/guide/intro.md"))
                    .startsWith(QStringLiteral("docs/guide/intro.md will be restored from HEAD.")));
    // An untracked file has no version in HEAD to restore, so its message speaks of the Trash
    // instead.
    EXPECT_EQ(GitReviewView::discardMessage(change("n.txt", GitChangeStatus::untracked)),
        QStringLiteral("n.txt isn't tracked by git, so it will be moved to the Trash."));
}

TEST(GitReviewView, ShowsItsStatesAndRescansWhenShownAgain)
{
    GitRepository repository;
    // The one file is committed and left as it is, so a review of the staged changes finds nothing
    // and ends on the placeholder.
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.commitAll(QStringLiteral("first"));
    ViewFixture f;
    // A scan may outlive the test on the pool: it counts through state it shares.
    const auto scanCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& scans = *scanCount;
    // The counting scanner is set before the view is shown, because showing the view starts the
    // first scan. The count is then 1 after the first show and 2 after the view is hidden and
    // shown again.
    f.openRepository(repository.path(), GitDiffScope::staged())
        .setScanner([scanCount](const GitReviewViewModel::ScanInputs& inputs) {
            ++*scanCount;
            return GitReviewViewModel::scanSource(inputs);
        });
    GitReviewView& view = f.show();
    // Checked before settle(), while no scan has delivered a result.
    EXPECT_EQ(view.content()->currentWidget()->objectName(), QStringLiteral("tavlon.review.loading"));
    ASSERT_TRUE(f.settle());
    // The page follows the model's state a little later, so the test waits for it even though the
    // scan has settled.
    ASSERT_TRUE(waitUntil([&] { return view.content()->currentWidget() == view.placeholder(); }));
    EXPECT_EQ(view.placeholder()->title(), QStringLiteral("No changes"));
    EXPECT_EQ(view.placeholder()->message(), QStringLiteral("Nothing is staged."));
    EXPECT_FALSE(view.header()->summaryLabel()->isVisibleTo(&view)); // only while ready
    EXPECT_TRUE(view.header()->rescanButton()->isVisibleTo(&view));

    // Hidden and shown again, as a tab switch does: one more scan.
    view.hide();
    view.show();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(scans.load(), 2);

    TempFolder outside;
    // The old view goes before another review is opened, so it doesn't outlive the model it shows.
    f.closeView();
    f.openRepository(outside.path());
    GitReviewView& failed = f.show();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(waitUntil([&] { return failed.content()->currentWidget() == failed.placeholder(); }));
    EXPECT_EQ(failed.placeholder()->title(), QStringLiteral("Couldn't read changes"));
    EXPECT_EQ(failed.placeholder()->message(), QStringLiteral("This folder isn't a git repository."));
}

TEST(GitReviewView, TheSidebarListsFilesAndFoldersAndTheDetailFollowsTheSelection)
{
    GitRepository repository;
    makeSevenChanges(repository);
    ViewFixture f;
    // Without folder rows the list holds one row for each file, and the row's id is the file's
    // path.
    f.settings.setReviewListMode(ReviewListMode::flat);
    GitReviewViewModel& model = f.openRepository(repository.path());
    GitReviewView& view = f.show();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.rowsSettled());
    EXPECT_EQ(view.content()->currentWidget(), view.readyPage());
    EXPECT_EQ(view.header()->summaryLabel()->text(), QStringLiteral("7 files \u00B7 6 modified \u00B7 1 untracked"));
    // Every change is in "src": the line names it and rows show paths below it.
    EXPECT_TRUE(view.fileSidebar()->commonRootLine()->isVisibleTo(&view));
    EXPECT_EQ(view.fileSidebar()->commonRootLabel()->text(), QStringLiteral("src"));
    EXPECT_EQ(view.splitter()->widget(0)->minimumWidth(), 240);
    EXPECT_EQ(view.splitter()->widget(0)->maximumWidth(), 460);
    EXPECT_EQ(view.splitter()->widget(1)->minimumWidth(), 420);

    f.clickRow(QStringLiteral("src/b.txt"));
    EXPECT_EQ(model.selectedID(), QStringLiteral("src/b.txt"));
    // The pane would follow the selection by itself in a later turn of the event loop; refreshing
    // it by hand makes the result available at once.
    view.detailPane()->refresh();
    ASSERT_NE(view.detailPane()->comparison(), nullptr);
    // The position comes from the order of the list: src/b.txt is second among a to g.
    EXPECT_EQ(view.detailPane()->fileProgressText(), QStringLiteral("File 2 of 7"));
    FileDiffViewModel* shown = &view.detailPane()->comparison()->model();
    // The model on show is the very object in the review's cache. That makes comparing addresses
    // meaningful after the detour over src/c.txt: an equal address means the file was not given a
    // second model.
    EXPECT_EQ(shown, model.cachedDetailModel(QStringLiteral("src/b.txt")).get());
    f.clickRow(QStringLiteral("src/c.txt"));
    view.detailPane()->refresh();
    f.clickRow(QStringLiteral("src/b.txt"));
    view.detailPane()->refresh();
    EXPECT_EQ(&view.detailPane()->comparison()->model(), shown); // the same model, a fresh view
    // Its syntax menu offers the languages a two-file comparison offers, not only "Automatic".
    auto* languages = view.detailPane()->comparison()->findChild<SyntaxLanguageMenu*>(
        QStringLiteral("tavlon.diff.language"));
    ASSERT_NE(languages, nullptr);
    languages->rebuild();
    QStringList titles;
    for (const QAction* action : languages->languageMenu()->actions())
        titles.append(action->text());
    EXPECT_TRUE(titles.contains(QStringLiteral("Python"))) << titles.join(u',').toStdString();
    // A loose lower bound, so that adding or dropping a few languages doesn't break the test.
    EXPECT_GT(titles.size(), 40);

    // The menus reach the review from the window, a comparison shown or not.
    const FocusedActions* records = FocusedActions::find(&view);
    ASSERT_NE(records, nullptr);
    ASSERT_TRUE(waitUntil([&] { return records->records().reloadFromDisk.has_value(); }));
    EXPECT_EQ(records->records().reloadFromDisk->title, QStringLiteral("Rescan Repository"));
    EXPECT_TRUE(records->records().diffNavigation.has_value());
    // The record's callback starts the scan before it returns, so isScanning() is already true on
    // the next line.
    records->records().reloadFromDisk->reload();
    EXPECT_TRUE(model.isScanning());
    ASSERT_TRUE(f.settle());

    // Grouped: a folder row; a click folds it and leaves the selection.
    f.settings.setReviewListMode(ReviewListMode::grouped);
    // The shared folder "src" is left out of folder ids, so the files in src/y are grouped under
    // "dir:y". The rename is last in that group.
    model.applyScan(outcome({ change("src/x/a.txt"), change("src/y/b.txt"), change("src/y/c.txt", GitChangeStatus::renamed, "src/y/old.txt") }));
    ASSERT_TRUE(f.rowsSettled());
    model.selectChange(QStringLiteral("src/x/a.txt"));
    // The first click folds the folder and the second unfolds it. The selected file lies in the
    // other folder, src/x, and a folder row doesn't take the selection away from it.
    f.clickRow(QStringLiteral("dir:y"));
    EXPECT_EQ(model.selectedID(), QStringLiteral("src/x/a.txt"));
    EXPECT_EQ(model.collapsedDirectories(), QSet<QString> { "dir:y" });
    f.clickRow(QStringLiteral("dir:y"));
    EXPECT_TRUE(model.collapsedDirectories().isEmpty());
    auto* delegate = static_cast<ReviewRowDelegate*>(f.list()->itemDelegate());
    // The last row is the renamed file only because "dir:y" was unfolded again above; while
    // folded, the folder would hide its files.
    const ReviewRow renamed = model.reviewRows().rows.back();
    ASSERT_TRUE(renamed.change);
    EXPECT_EQ(delegate->fileContent(renamed).renamedFrom, QStringLiteral("src/y/old.txt"));
    // In grouped mode the folder row already names the directory, so the file's row leaves it out.
    // The same row gives "src/y" once the setting is flat, which shows that the delegate reads the
    // list mode when it is asked.
    EXPECT_FALSE(delegate->fileContent(renamed).showsDirectory);
    f.settings.setReviewListMode(ReviewListMode::flat);
    EXPECT_EQ(delegate->fileContent(renamed).directory, QStringLiteral("src/y"));
}

// The side a file does not have is shown empty: no caption naming our stand-in file, no reveal
// button and no read-only mark; the side that exists keeps all of them.
TEST(GitReviewView, TheMissingSideOfAnAddedUntrackedOrDeletedFileShowsNoCaptionOrButtons)
{
    GitRepository repository;
    repository.write(QStringLiteral("src/kept.txt"), "one\n");
    repository.write(QStringLiteral("src/gone.txt"), "old\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("src/kept.txt"), "two\n");
    repository.write(QStringLiteral("src/staged.txt"), "staged\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("src/staged.txt") });
    repository.write(QStringLiteral("src/loose.txt"), "untracked\n");
    // Deleted from the working tree alone, with the index left as it was, so the scan has to
    // notice a deletion that was never staged.
    QFile::remove(repository.path() + QStringLiteral("/src/gone.txt"));

    ViewFixture f;
    f.settings.setReviewListMode(ReviewListMode::flat);
    f.openRepository(repository.path());
    GitReviewView& view = f.show();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.rowsSettled());

    // "missing" is the side the file has no version for, and no value means that it has both.
    struct Case {
        const char* path;
        std::optional<DiffPane> missing;
    };
    // The left side is the old version and the right side the new one. Files that were added or
    // are untracked have no old version, and a deleted file has no new one.
    const Case cases[] = {
        { "src/staged.txt", DiffPane::left },
        { "src/loose.txt", DiffPane::left },
        { "src/gone.txt", DiffPane::right },
        { "src/kept.txt", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        f.clickRow(QString::fromLatin1(c.path));
        view.detailPane()->refresh();
        FileDiffView* comparison = view.detailPane()->comparison();
        ASSERT_NE(comparison, nullptr);
        // The header is read once the comparison is ready, because its captions depend on what was
        // loaded.
        ASSERT_TRUE(waitUntil([&] { return comparison->model().state().kind() == ComparisonState::Kind::ready; }));
        comparison->refresh();
        auto* header = comparison->findChild<ABHeaderRow*>(QStringLiteral("tavlon.diff.header"));
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(header->isVisible());
        for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
            const QString word = pane == DiffPane::left ? QStringLiteral("left") : QStringLiteral("right");
            // An optional without a value equals neither pane, so for src/kept.txt this is false
            // on both sides and the full header is expected twice.
            const bool missing = c.missing == pane;
            auto* name = header->findChild<QLabel*>(QStringLiteral("tavlon.diff.name.") + word);
            auto* reveal = header->findChild<QToolButton*>(QStringLiteral("tavlon.diff.reveal.") + word);
            auto* lock = header->findChild<QLabel*>(QStringLiteral("tavlon.diff.readOnly.") + word);
            ASSERT_TRUE(name && reveal && lock);
            // Comparing with the flag checks both directions: the caption is empty on the missing
            // side and filled on the one that exists. The reveal button's check below works the
            // same way.
            EXPECT_EQ(name->text().isEmpty(), missing) << word.toStdString() << ": " << name->text().toStdString();
            EXPECT_EQ(reveal->isVisible(), !missing) << word.toStdString();
            // The read-only mark is checked for being hidden on a missing side. On an existing
            // side the test asks only that the widget is there.
            if (missing) {
                EXPECT_FALSE(lock->isVisible()) << word.toStdString();
                EXPECT_TRUE(header->half(pane)->toolTip().isEmpty());
            }
        }
        if (c.missing)
            EXPECT_EQ(header->content().emptySide, c.missing);
    }
}

TEST(GitReviewView, TheFilterBarFiltersByNameAndStatus)
{
    ViewFixture f;
    f.settings.setReviewListMode(ReviewListMode::flat);
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    // One change for each of three statuses, so a filter's effect shows in the number of visible
    // changes.
    model.applyScan(outcome({ change("a.txt", GitChangeStatus::added), change("m.txt"),
        change("d.txt", GitChangeStatus::deleted) }));
    GitReviewView& view = f.show();
    QLineEdit* field = view.findChild<QLineEdit*>(QStringLiteral("tavlon.review.filterField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Filter File Name"));
    auto* clear = view.findChild<QToolButton*>(QStringLiteral("tavlon.review.clearFilter"));
    EXPECT_FALSE(clear->isVisibleTo(&view));
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_TRUE(clear->isVisibleTo(&view)); // blanks show the clear button, yet filter nothing
    EXPECT_EQ(model.visibleChanges().size(), 3);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(model.filter().text, QString());

    auto* added = view.findChild<QToolButton*>(QStringLiteral("tavlon.review.statusFilter.added"));
    auto* modified = view.findChild<QToolButton*>(QStringLiteral("tavlon.review.statusFilter.modified"));
    ASSERT_TRUE(added && modified);
    EXPECT_EQ(added->toolTip(), QStringLiteral("Show only added"));
    QTest::mouseClick(added, Qt::LeftButton);
    QTest::mouseClick(modified, Qt::LeftButton);
    // The status buttons add up instead of replacing one another. A second click on each takes its
    // status out again.
    EXPECT_EQ(model.filter().statuses, (QSet<GitChangeStatus> { GitChangeStatus::added, GitChangeStatus::modified }));
    EXPECT_EQ(added->toolTip(), QStringLiteral("Stop showing only added"));
    QTest::mouseClick(added, Qt::LeftButton);
    QTest::mouseClick(modified, Qt::LeftButton);
    EXPECT_EQ(model.filter().statuses, std::nullopt); // no status left: every status again
}

TEST(GitReviewView, TheConversationRowLeavesAndBringsBackTheSelection)
{
    ViewFixture f;
    PullRequestContext pullRequest { QStringLiteral("owner/name"), 7, QStringLiteral("abc"), std::nullopt };
    GitReviewViewModel& model = f.open(ComparisonRequest::gitChanges(QStringLiteral("/work/repo"), {}, pullRequest));
    model.applyScan(outcome({ change("a.txt"), change("b.txt") }));
    GitReviewView& view = f.show();
    ASSERT_TRUE(f.rowsSettled());
    ConversationRow* row = view.findChild<ConversationRow*>(QStringLiteral("conversation-row"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isShowing());
    // The model has a selected change after the scan, yet the list must not mark its row while the
    // conversation fills the detail pane.
    EXPECT_EQ(f.listSelection(), std::nullopt); // no file looks selected under the conversation
    view.detailPane()->refresh();
    // Nothing has delivered a conversation in this test, so the pane stays on its loading page.
    EXPECT_EQ(view.detailPane()->currentPage()->objectName(), QStringLiteral("tavlon.review.conversationLoading"));

    f.clickRow(QStringLiteral("b.txt"));
    EXPECT_FALSE(model.isViewingConversation());
    EXPECT_EQ(f.listSelection(), QStringLiteral("b.txt"));
    view.detailPane()->refresh();
    ASSERT_NE(view.detailPane()->comparison(), nullptr);

    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(model.isViewingConversation());
    // Going to the conversation keeps the model's selected file; the list alone drops its mark.
    EXPECT_EQ(model.selectedID(), QStringLiteral("b.txt"));
    EXPECT_EQ(f.listSelection(), std::nullopt);
    // A click on the same file shows it again.
    f.clickRow(QStringLiteral("b.txt"));
    EXPECT_FALSE(model.isViewingConversation());
}

// Each sidebar's conversation row shows the count of a loaded conversation and follows it; the
// repository list's row once showed no count at all.
TEST(GitReviewView, EverySidebarsConversationRowCountsTheComments)
{
    ViewFixture f;
    PullRequestContext pullRequest { QStringLiteral("owner/name"), 7, QStringLiteral("abc"), std::nullopt };
    GitReviewViewModel& model = f.open(ComparisonRequest::gitChanges(QStringLiteral("/work/repo"), {}, pullRequest));
    model.applyScan(outcome({ change("a.txt") }));
    GitReviewView& view = f.show();
    ASSERT_TRUE(f.rowsSettled());
    // Stands in for a finished load of the conversation: the state goes straight into the model
    // with the given number of comments.
    const auto loaded = [&model](int comments) {
        GitReviewViewModel::ConversationState state;
        state.kind = GitReviewViewModel::ConversationState::Kind::loaded;
        state.commentCount = comments;
        model.setConversationState(state);
    };
    // Takes a null sidebar as well, because a sidebar may not be there yet right after its mode is
    // set; the wait below keeps asking until the row exists.
    const auto rowOf = [](QWidget* sidebar) {
        return sidebar ? sidebar->findChild<ConversationRow*>(QStringLiteral("conversation-row")) : nullptr;
    };
    loaded(3);
    using Mode = GitReviewViewModel::SidebarMode;
    for (const Mode mode : { Mode::files, Mode::history, Mode::repository }) {
        SCOPED_TRACE(static_cast<int>(mode));
        model.setSidebarMode(mode);
        // Asks the view again at each call, so a sidebar made during the wait is found. The casts
        // give the conditional operator one common type, as the three sidebars are different
        // classes.
        const auto sidebar = [&]() -> QWidget* {
            return mode == Mode::files ? static_cast<QWidget*>(view.fileSidebar())
                : mode == Mode::history ? static_cast<QWidget*>(view.commitSidebar())
                                        : static_cast<QWidget*>(view.repositorySidebar());
        };
        ASSERT_TRUE(waitUntil([&] { return rowOf(sidebar()) != nullptr; }));
        ConversationRow* row = rowOf(sidebar());
        EXPECT_EQ(row->commentCount(), std::optional(3));
        // Adding the mode's value changes the count to something other than 3; a mode with the
        // value 0 gives 4. No events are processed before the check, so the row has to follow the
        // model's change directly. The count goes back to 3 for the next sidebar.
        loaded(4 + static_cast<int>(mode));
        EXPECT_EQ(row->commentCount(), std::optional(4 + static_cast<int>(mode)));
        loaded(3);
    }
}

TEST(GitReviewView, TheFileMenuWritesAndTheDiscardAsksFirst)
{
    GitRepository repository;
    // The nested path lets the test tell the dialog's title, which uses "intro.md", from its
    // message, which uses the whole path.
    repository.write(QStringLiteral("docs/guide/intro.md"), "intro\n");
    const QString head = repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("docs/guide/intro.md"), "changed\n");
    ViewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    GitReviewView& view = f.show();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.rowsSettled());
    const GitFileChange intro = model.changes().front();

    QMenu menu;
    // Filling a menu without opening it lets the test read and trigger its actions directly.
    view.fileSidebar()->fillFileMenu(menu, intro);
    QStringList titles;
    for (QAction* action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // Separators count as actions too, so "Unstage" has index 4 and "Discard Changes…" index 6.
    // The lines below rely on these positions.
    EXPECT_EQ(titles, (QStringList { "Open in New Tab", "Open Git File History", "-", "Stage", "Unstage", "-",
                          "Discard Changes\u2026" }));
    EXPECT_FALSE(menu.actions()[4]->isEnabled()); // unstage of an unstaged file

    // Escape leaves everything as it was.
    menu.actions()[6]->trigger();
    ASSERT_TRUE(f.alerts.hasOpenDialog());
    EXPECT_EQ(f.alerts.opened.last().messageText, QStringLiteral("Discard changes to intro.md?"));
    EXPECT_TRUE(f.alerts.opened.last().informativeText.startsWith(QStringLiteral("docs/guide/intro.md will be")));
    // An empty answer stands for closing the dialog without choosing a button. It has to clear the
    // pending discard and leave the change listed.
    f.alerts.answerOpenDialog(QString());
    EXPECT_EQ(model.pendingDiscard(), std::nullopt);
    EXPECT_EQ(model.changes().size(), 1);

    // A merge in progress: the items are disabled, the reason ends the menu, and a discard asked
    // for anyway closes the dialog and shows why in the alert.
    repository.write(QStringLiteral(".git/MERGE_HEAD"), head.toUtf8() + "\n");
    // Git marks a merge in progress with a MERGE_HEAD file that holds a commit's hash. HEAD's own
    // hash is enough here, so no real merge has to be made.
    ASSERT_TRUE(f.scan(true));
    const QString sentence = QStringLiteral("A merge is in progress. Finish or abort it before staging.");
    // The reason may reach the model later than the scan's result, so it is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return model.writeRefusalReason() == sentence; }, 30000));
    QMenu refused;
    view.fileSidebar()->fillFileMenu(refused, model.changes().front());
    const QList<QAction*> actions = refused.actions();
    EXPECT_EQ(actions.last()->text(), sentence);
    EXPECT_FALSE(actions.last()->isEnabled());
    for (QAction* action : actions)
        if (action->text() == QStringLiteral("Stage") || action->text() == QStringLiteral("Discard Changes\u2026"))
            EXPECT_FALSE(action->isEnabled());
    // Goes round the disabled menu item and asks the model directly, as the refusal has to hold
    // there too.
    model.setPendingDiscard(model.changes().front());
    ASSERT_TRUE(f.alerts.hasOpenDialog());
    // Answering closes the question and opens the error alert in the same call, which is why the
    // next line can expect an open dialog without waiting.
    f.alerts.answerOpenDialog(QStringLiteral("Discard Changes"));
    ASSERT_TRUE(f.alerts.hasOpenDialog());
    EXPECT_EQ(f.alerts.opened.last().messageText, QStringLiteral("Couldn't change the index"));
    EXPECT_EQ(f.alerts.opened.last().informativeText, sentence);
    f.alerts.answerOpenDialog(QStringLiteral("OK"));
    EXPECT_EQ(model.writeError(), std::nullopt);
    // A path after a bare colon names the file's version in the index. It must still be the
    // committed text, while the working file keeps the edit.
    EXPECT_EQ(QString::fromUtf8(repository.git({ "show", ":docs/guide/intro.md" })), QStringLiteral("intro\n"));
    QFile kept(repository.path() + QStringLiteral("/docs/guide/intro.md"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("changed\n")); // nothing of the user's lost
}

namespace {

// A repository with one commit whose discards go to a Trash of the test's own, reviewed in a view
// that asks with the application's own dialogs.
struct OwnDialogsFixture : ReviewFixture {
    // Comes first because the initializer of the next member asks it for a path.
    TempFolder data;
    // On the freedesktop layout the Trash is the folder "Trash" under XDG_DATA_HOME. Pointing that
    // variable into the temporary folder keeps discarded files out of the real Trash and lets
    // tests read them back.
    tavlon::testing::ScopedEnvironment environment { "XDG_DATA_HOME",
        QFile::encodeName(data.filePath(QStringLiteral("share"))) };
    GitRepository repository;
    std::unique_ptr<GitReviewView> view;

    // The commit gives the repository a HEAD, which restoring a tracked file needs, and a clean
    // file for tests to change.
    OwnDialogsFixture()
    {
        repository.write(QStringLiteral("kept.txt"), "kept\n");
        repository.commitAll(QStringLiteral("first"));
    }
    ~OwnDialogsFixture() { view.reset(); }
    // Given as bytes because some tests trash files whose names are not valid UTF-8.
    QByteArray trash() const { return QFile::encodeName(data.filePath(QStringLiteral("share/Trash"))); }
    // Opens the repository's review in the view and waits for its changes.
    GitReviewViewModel& show()
    {
        GitReviewViewModel& model = openRepository(repository.path());
        view = std::make_unique<GitReviewView>(model, settings, GitReviewView::Options {});
        view->resize(1200, 700);
        view->show();
        // A gtest ASSERT can't be used in a function that returns a value, so a scan that fails to
        // settle is recorded here and the test goes on.
        EXPECT_TRUE(settle());
        return model;
    }
    // The question the view shows, once it is up.
    QMessageBox* question() const
    {
        // Stays null when no box turns up within five seconds, so callers check it before use.
        // findChild() gives a single box, so a test in which an earlier box may still exist needs
        // a search of its own, as askedAgain does below.
        QMessageBox* box = nullptr;
        waitUntil([&] { return (box = view->findChild<QMessageBox*>()) && box->isVisible(); }, 5000);
        return box;
    }
    // Compares the whole label. A text that fits no button clicks nothing, and the test then fails
    // at its next wait or check.
    static void click(QMessageBox& box, const QString& text)
    {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == text)
                button->click();
    }
};

} // namespace

TEST(GitReviewView, TheRealDiscardDialogKeepsTheFileOnReturnAndTrashesAFileNeverCommitted)
{
    OwnDialogsFixture f;
    const QString name = QStringLiteral("n\u00E9w file.txt");
    // Staged with one text and edited afterwards, so the test can tell which version the Trash
    // receives: the edited one, as the last part checks.
    f.repository.write(name, "added\n");
    f.repository.git({ QStringLiteral("add"), name });
    f.repository.write(name, "added\nand edited\n");
    const auto status = [&] { return QString::fromUtf8(f.repository.git({ QStringLiteral("status"), QStringLiteral("--porcelain") })); };
    const QString before = status();
    // "A" says that the index has a file HEAD lacks, and "M" that the working file differs from
    // the index. Git quotes the name and writes é as its two UTF-8 bytes in octal, \303\251.
    ASSERT_EQ(before, QStringLiteral("AM \"n\\303\\251w file.txt\"\n"));

    GitReviewViewModel& model = f.show();
    ASSERT_EQ(model.changes().size(), 1);
    const GitFileChange added = model.changes().front();
    ASSERT_EQ(added.status, GitChangeStatus::added);

    model.setPendingDiscard(added);
    QMessageBox* box = f.question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(),
        name + QStringLiteral(" has never been committed, so it will be taken out of the index and moved to the Trash."));
    // The default button is what Return presses, so it has to be the one that changes nothing.
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    // The key goes to the widget that has the focus in the box, or to the box itself when none has
    // it.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !model.pendingDiscard(); }, 5000));
    EXPECT_EQ(status(), before); // Return answered Cancel: nothing changed

    model.setPendingDiscard(added);
    // The first question has been answered, so the pointer is fetched anew instead of being used
    // again.
    box = f.question();
    ASSERT_NE(box, nullptr);
    OwnDialogsFixture::click(*box, QStringLiteral("Discard Changes"));
    ASSERT_TRUE(f.settle());
    // An empty status means the file has left both the index and the working tree.
    EXPECT_EQ(status(), QString());
    // The Trash keeps the items themselves in its "files" folder. This one is under its own name,
    // as nothing else there has that name.
    QFile trashed(f.data.filePath(QStringLiteral("share/Trash/files/") + name));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), QByteArray("added\nand edited\n"));
    EXPECT_EQ(model.writeError(), std::nullopt);
}

// A modified tracked file, discarded from its file menu: another program saves it while the
// question is open, so the answer does not write: the question comes again, naming the change,
// and only its second answer discards. The file then holds HEAD's text, and what the other
// program saved is in the Trash under the file's own entry.
TEST(GitReviewView, ADiscardOfAFileChangedWhileAskedAsksAgainAndKeepsTheFileInTheTrash)
{
    OwnDialogsFixture f;
    const QString file = f.repository.path() + QStringLiteral("/kept.txt");
    // The fixture has already committed "kept\n", so this makes the file a modified one.
    f.repository.write(QStringLiteral("kept.txt"), "kept\nmine\n");
    GitReviewViewModel& model = f.show();
    ASSERT_EQ(model.changes().size(), 1);
    QMenu menu;
    f.view->fileSidebar()->fillFileMenu(menu, model.changes().front());
    for (QAction* action : menu.actions())
        if (action->text() == QStringLiteral("Discard Changes\u2026"))
            action->trigger();
    QMessageBox* box = f.question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(),
        QStringLiteral("kept.txt will be restored from HEAD. The file as it is now is moved to the Trash; staged "
                       "changes that differ from it are gone, and cannot be recovered."));

    // The save has to fall between the question and its answer. The discard compares the file with
    // what it was when the user was asked, and this is the change it must notice.
    f.repository.write(QStringLiteral("kept.txt"), "kept\nsaved by the editor meanwhile\n");
    OwnDialogsFixture::click(*box, QStringLiteral("Discard Changes"));
    // The answered box may be deleted at some point during the wait. A QPointer then becomes null,
    // whereas a plain pointer would keep the old address, which a new box could be given, and the
    // second question would be taken for the first.
    const QPointer<QMessageBox> first(box);
    // Finds a visible box other than the first and stores it in box as well, so box points at the
    // second question once the wait ends. With none found, box is reset to null.
    const auto askedAgain = [&] {
        for (QMessageBox* shown : f.view->findChildren<QMessageBox*>())
            if (shown != first.data() && shown->isVisible())
                return box = shown;
        return box = nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return askedAgain() != nullptr; }, 5000));
    EXPECT_EQ(box->text(), QStringLiteral("Discard changes to kept.txt?"));
    EXPECT_TRUE(box->informativeText().startsWith(
        QStringLiteral("kept.txt changed on disk after you were asked, so nothing was discarded.")));
    // After the first answer the other program's text is still in place and the Trash is still
    // empty, so nothing was moved or written.
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept\nsaved by the editor meanwhile\n"));
    // Closed so that opening it again below reads the file as the discard left it.
    kept.close();
    EXPECT_TRUE(tavlon::testing::trashedItemsByBytes(f.trash()).isEmpty());
    EXPECT_EQ(model.writeError(), std::nullopt);

    // By now box is the second question, set by askedAgain.
    OwnDialogsFixture::click(*box, QStringLiteral("Discard Changes"));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(model.writeError(), std::nullopt);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept\n"));
    // No output means that the index and the working tree both match HEAD again.
    EXPECT_EQ(f.repository.git({ QStringLiteral("status"), QStringLiteral("--porcelain") }), QByteArray());
    // An entry pairs the file's original path with its contents. The contents are the later save,
    // not "mine", since that is what the file held when it was moved.
    EXPECT_EQ(tavlon::testing::trashedItemsByBytes(f.trash()),
        (QList<tavlon::testing::TrashedItem> {
            { QFile::encodeName(QDir(f.repository.path()).absoluteFilePath(QStringLiteral("kept.txt"))),
                "kept\nsaved by the editor meanwhile\n" } }));
    ASSERT_TRUE(waitUntil([&] { return model.changes().isEmpty(); }));
}

// Two untracked names that look alike, the list and the discard question tell them apart, and
// discarding the first through its file menu and the application's own question moves exactly that
// file to the Trash, under an entry that gives back its bytes. The other stays as it was, and stays
// listed; so does a tracked file whose name the first would pass for. The Latin-1 "caf\351.txt"
// beside the UTF-8 "caf\uFFFD.txt" (what U+FFFD makes of the first); a name beginning with a byte
// order mark beside another that does, and the tracked "a.txt" it would read as without its mark.
TEST(GitReviewView, TwoNamesThatLookAlikeAreListedApartAndTheDiscardTakesOnlyItsOwn)
{
    // The names on disk are bytes, because one of them has no exact form as text. The shown texts
    // are strings, quoted where git would quote the name.
    struct Case {
        const char* what;
        QByteArray discarded;
        QByteArray other;
        QStringList shown; // the list, sorted
        QString shownDiscarded;
    };
    // The byte \351 is é in Latin-1 but is not valid UTF-8 on its own, so it is shown as an octal
    // escape. The byte order mark EF BB BF is \357\273\277 in octal. Its literal ends before
    // "a.txt" because a hex escape takes in the hex digits that follow, and "a" and "b" are such
    // digits.
    const QList<Case> cases {
        { "Latin-1 and U+FFFD", "caf\351.txt", "caf\xEF\xBF\xBD.txt",
            { QStringLiteral("\"caf\\351.txt\""), QStringLiteral("caf\uFFFD.txt") }, QStringLiteral("\"caf\\351.txt\"") },
        { "a byte order mark", "\xEF\xBB\xBF" "a.txt", "\xEF\xBB\xBF" "b.txt",
            { QStringLiteral("\"\\357\\273\\277a.txt\""), QStringLiteral("\"\\357\\273\\277b.txt\"") },
            QStringLiteral("\"\\357\\273\\277a.txt\"") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDialogsFixture f;
        const QByteArray root = QFile::encodeName(f.repository.path()) + '/';
        f.repository.write(QStringLiteral("a.txt"), "tracked\n");
        f.repository.commitAll(QStringLiteral("a.txt"));
        for (const QByteArray& name : { c.discarded, c.other }) {
            // Opened with the raw bytes, as a QString could not carry the Latin-1 name unchanged.
            const int descriptor = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(descriptor, 0);
            // The contents are the name's own bytes. Reading a file back later, in the folder or
            // in the Trash, therefore tells which of the two it is.
            ASSERT_EQ(::write(descriptor, name.constData(), size_t(name.size())), name.size());
            ::close(descriptor);
        }

        f.settings.setReviewListMode(ReviewListMode::flat);
        GitReviewViewModel& model = f.show();
        // The tracked a.txt is unchanged, so the two untracked files are the whole list.
        ASSERT_EQ(model.changes().size(), 2);
        const ReviewRowModel* rows = f.view->fileSidebar()->rowModel();
        QStringList shown;
        for (int row = 0; row < rows->rowCount(); ++row)
            shown.append(rows->data(rows->index(row), Qt::DisplayRole).toString());
        // Sorted to match the expected lists, since the order of the rows isn't what is tested.
        shown.sort();
        EXPECT_EQ(shown, c.shown);

        // Matched by its bytes: the path is turned back into what is on disk, so a name that
        // merely looks the same can't be picked.
        const auto change = std::ranges::find_if(
            model.changes(), [&](const GitFileChange& each) { return GitPathBytes::encode(each.path) == c.discarded; });
        ASSERT_NE(change, model.changes().end());
        QMenu menu;
        f.view->fileSidebar()->fillFileMenu(menu, *change);
        // Kept in a variable because actions() returns a new list at each call, and the iterator
        // found below has to be compared with the end of the same list.
        const QList<QAction*> actions = menu.actions();
        const auto discard = std::ranges::find_if(
            actions, [](QAction* action) { return action->text() == QStringLiteral("Discard Changes\u2026"); });
        ASSERT_NE(discard, actions.end());
        (*discard)->trigger();
        QMessageBox* box = f.question();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Discard changes to %1?").arg(c.shownDiscarded));
        EXPECT_EQ(box->informativeText(),
            QStringLiteral("%1 isn't tracked by git, so it will be moved to the Trash.").arg(c.shownDiscarded));
        OwnDialogsFixture::click(*box, QStringLiteral("Discard Changes"));
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(model.writeError(), std::nullopt);

        struct stat info { };
        // lstat() looks at the entry itself without following links. A failure here means that
        // nothing is left under this name.
        EXPECT_NE(::lstat((root + c.discarded).constData(), &info), 0);
        // The neighbour still holds its own name, so the discard took the right file. The tracked
        // a.txt is checked next because the second case's name reads the same without its mark.
        EXPECT_EQ(tavlon::testing::nativeFileBytes(root + c.other), c.other);
        EXPECT_EQ(tavlon::testing::nativeFileBytes(root + "a.txt"), QByteArray("tracked\n"));
        EXPECT_EQ(tavlon::testing::trashedItemsByBytes(f.trash()),
            (QList<tavlon::testing::TrashedItem> { { root + c.discarded, c.discarded } }));
        ASSERT_TRUE(waitUntil([&] { return model.changes().size() == 1; }));
        EXPECT_EQ(GitPathBytes::encode(model.changes().front().path), c.other);
    }
}

TEST(GitReviewView, TheHeaderNamesTheReviewAndItsScope)
{
    struct Truncation {
        int length;
        QString expected;
    };
    // 19 + 2 + 36 = 57 characters, one over the limit of 56. The two "b" mark the part that is
    // expected to go.
    const QString long57 = QString(19, QLatin1Char('a')) + QString(2, QLatin1Char('b')) + QString(36, QLatin1Char('c'));
    EXPECT_EQ(ReviewHeaderBar::middleTruncated(long57.left(56), 56), long57.left(56));
    // Putting one ellipsis in place of the two "b" gives 19 + 1 + 36 = 56, exactly the limit. The
    // tail keeps more than the head.
    EXPECT_EQ(ReviewHeaderBar::middleTruncated(long57, 56),
        QString(19, QLatin1Char('a')) + QStringLiteral("\u2026") + QString(36, QLatin1Char('c')));
    // User-perceived characters: a letter with its combining mark counts once.
    const QString accented = QString(60, QChar(u'e')).replace(0, 1, QStringLiteral("e\u0301"));
    // The text has 61 code units but 60 characters, still over 56, so it is shortened. The first
    // letter and its mark must stay together.
    EXPECT_TRUE(ReviewHeaderBar::middleTruncated(accented, 56).startsWith(QStringLiteral("e\u0301")));

    using PR = PullRequestContext;
    EXPECT_EQ(ReviewHeaderBar::pullRequestAddress(PR { "owner/name", 12, "x", std::nullopt }),
        QUrl(QStringLiteral("https://github.com/owner/name/pull/12")));
    // None of these gives an address. Some have the wrong number of parts, such as "owner" with
    // one and "owner/name/extra" with three; "a b/c" has two, but one of them holds a space.
    for (const QString repo : { QStringLiteral("@evil.example/x"), QStringLiteral("../../x"), QStringLiteral("a b/c"),
             QStringLiteral("owner/name/extra"), QStringLiteral("owner") })
        EXPECT_EQ(ReviewHeaderBar::pullRequestAddress(PR { repo, 1, "x", std::nullopt }), std::nullopt)
            << repo.toStdString();

    ViewFixture f;
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    GitReviewViewModel& range = f.openRepository(QStringLiteral("/work/repo"), GitDiffScope::range(hash, "main"));
    GitReviewView& view = f.show();
    EXPECT_EQ(view.header()->titleLabel()->text(), QStringLiteral("repo"));
    EXPECT_TRUE(view.header()->scopeChip()->isVisibleTo(&view));
    // The 40-digit hash is cut to its first eight digits, while the branch name stays whole.
    EXPECT_EQ(view.header()->scopeChip()->text(), QStringLiteral("01234567 .. main"));
    EXPECT_FALSE(view.header()->scopePicker()->isVisibleTo(&view));
    EXPECT_FALSE(view.header()->liveToggle()->isVisibleTo(&view)); // a range is never live
    range.applyScan(outcome({ change("a.txt") }));
    // Applies the new state at once, so the checks need not wait for the header to follow.
    view.header()->refresh();
    EXPECT_TRUE(view.header()->summaryLabel()->isVisibleTo(&view));
    EXPECT_TRUE(view.header()->sidebarModePicker()->isVisibleTo(&view));
    EXPECT_TRUE(view.header()->listModeButton()->isVisibleTo(&view));
    range.setSidebarMode(GitReviewViewModel::SidebarMode::history);
    view.header()->refresh();
    // The button chooses between the flat and the grouped file list, so it goes when the sidebar
    // shows the history.
    EXPECT_FALSE(view.header()->listModeButton()->isVisibleTo(&view));
    f.closeView();

    GitReviewViewModel& working = f.openRepository(QStringLiteral("/work/repo"));
    GitReviewView& picker = f.show();
    EXPECT_TRUE(picker.header()->scopePicker()->isVisibleTo(&picker));
    EXPECT_TRUE(picker.header()->liveToggle()->isVisibleTo(&picker));
    EXPECT_EQ(picker.header()->liveToggle()->toolTip(), QStringLiteral("Keep this review up to date as the repository changes"));
    QTest::mouseClick(picker.findChild<QToolButton*>(QStringLiteral("tavlon.review.scope.staged")), Qt::LeftButton);
    EXPECT_EQ(working.scope(), GitDiffScope::staged());
    f.closeView();

    // With a title given, the scope chip shows it in place of the text made from the scope.
    ComparisonLabels titled = ComparisonLabels::make(std::nullopt, std::nullopt, QStringLiteral("abc1234 \u2014 Fix it"));
    f.close();
    f.store.present(ComparisonRequest::gitChanges(QStringLiteral("/work/repo"), GitDiffScope::vsRef("main")), titled);
    // The model is built by hand from the session just presented, because the request was given to
    // the store together with its labels.
    f.model = std::make_unique<GitReviewViewModel>(*f.store.activeSession(), f.settings, f.store);
    GitReviewView& chip = f.show();
    EXPECT_EQ(chip.header()->scopeChip()->text(), QStringLiteral("abc1234 \u2014 Fix it"));
}

namespace {

// The rows of a painted file row that hold ink right of its status badge: the name's line.
std::pair<int, int> nameInk(ReviewRowDelegate& delegate, const QListView& list, const QModelIndex& index)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    // Replaces the state taken from the list, so no selection or hover background is painted that
    // would count as ink.
    option.state = QStyle::State_Enabled;
    option.rect = QRect(QPoint(0, 0), QSize(320, delegate.sizeHint(option, index).height()));
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    // On a transparent ground, a pixel's alpha alone tells whether the delegate painted there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    painter.end();
    // Stays -1 when nothing is painted, which the caller checks for.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Starts at 40 to leave out the status badge. The first inked row sets top and each later
        // one moves bottom down, so ink in rows 8 to 20 gives {8, 20}, and a second line of text
        // would push bottom further.
        for (int x = 40; x < image.width(); ++x) {
            // The threshold leaves out the faint edges that smoothing puts around letters.
            if (qAlpha(image.pixel(x, y)) > 64) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return { top, bottom };
}

} // namespace

// A name holding a line feed, or bytes that are not UTF-8, is listed on one line like any other:
// quoted as git quotes it.
TEST(GitReviewView, OddFileNamesAreListedOnOneLine)
{
    GitRepository repository;
    repository.write(QStringLiteral("plain.txt"), "x\n");
    repository.commitAll(QStringLiteral("first"));
    // The same letters without the line feed: its painted height is what the odd name is measured
    // against.
    repository.write(QStringLiteral("twolines.txt"), "new\n");
    repository.write(QStringLiteral("two\nlines.txt"), "new\n");
    {
        // The inner block closes the file before the scan, so its contents are on disk by then.
        // AutoCloseHandle hands the descriptor over to the QFile.
        QFile file;
        const int descriptor = ::open((QFile::encodeName(repository.path()) + "/latin\351.txt").constData(),
            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_TRUE(file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write("caf\351\n");
    }
    ViewFixture f;
    f.settings.setReviewListMode(ReviewListMode::flat);
    GitReviewViewModel& model = f.openRepository(repository.path());
    f.show();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.rowsSettled());
    ASSERT_EQ(model.changes().size(), 3);

    const ReviewRowModel* rows = f.view->fileSidebar()->rowModel();
    const QModelIndex lineFeed = rows->indexOf(QStringLiteral("two\nlines.txt"));
    const QModelIndex plain = rows->indexOf(QStringLiteral("twolines.txt"));
    // Found by its shown text, because its id can't be written down as a plain path the way the
    // other two can.
    QModelIndex latin;
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->data(rows->index(row), Qt::DisplayRole).toString() == QStringLiteral("\"latin\\351.txt\""))
            latin = rows->index(row);
    }
    ASSERT_TRUE(lineFeed.isValid() && plain.isValid() && latin.isValid());
    EXPECT_EQ(rows->data(lineFeed, Qt::DisplayRole).toString(), QStringLiteral("\"two\\nlines.txt\""));
    EXPECT_FALSE(rows->data(lineFeed, Qt::ToolTipRole).toString().contains(u'\n'));
    EXPECT_EQ(rows->data(latin, Qt::AccessibleTextRole).toString(), QStringLiteral("\"latin\\351.txt\""));

    auto* delegate = static_cast<ReviewRowDelegate*>(f.list()->itemDelegate());
    const auto plainInk = nameInk(*delegate, *f.list(), plain);
    const auto lineFeedInk = nameInk(*delegate, *f.list(), lineFeed);
    // If nothing were painted, both results would be -1 and the comparisons below would pass
    // without having measured anything.
    ASSERT_GE(plainInk.first, 0);
    // Two pixels of play allow for the quotes and the backslash, which reach to other heights than
    // the letters do. A second line would be far outside that.
    EXPECT_NEAR(lineFeedInk.first, plainInk.first, 2);
    EXPECT_NEAR(lineFeedInk.second, plainInk.second, 2);

    // The file with the Latin-1 name opens with its contents.
    f.clickRow(rows->data(latin, ReviewRowModel::idRole).toString());
    f.view->detailPane()->refresh();
    ASSERT_NE(f.view->detailPane()->comparison(), nullptr);
    FileDiffViewModel& shown = f.view->detailPane()->comparison()->model();
    shown.load();
    ASSERT_TRUE(waitUntil([&] { return shown.state().kind() == ComparisonState::Kind::ready; }));
    ASSERT_TRUE(shown.rightDocument());
    EXPECT_TRUE(shown.rightDocument()->text.startsWith(QStringLiteral("caf")));
    // Three letters, one character for the byte \351 and the line feed make five. The test doesn't
    // say which character the byte becomes.
    EXPECT_EQ(shown.rightDocument()->text.size(), 5);
}

// A repository's file and folder names are outside text: one that looks like markup shows as written
// in every tooltip of the review's lists (Qt would take it as rich text and, for an image tag, read
// the file it names).
TEST(GitReviewView, NamesThatLookLikeMarkupShowAsWrittenInTooltips)
{
    GitRepository repository;
    // The tags are left open because a closing tag holds a slash, which would split the name into
    // further folders.
    const QString folder = QStringLiteral("<i>dir");
    const QString name = folder + QStringLiteral("/<b>bold <img src='hosts'>.txt");
    repository.write(name, "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(name, "two\n");
    ViewFixture f;
    f.settings.setReviewListMode(ReviewListMode::flat);
    GitReviewViewModel& model = f.openRepository(repository.path());
    f.show();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.rowsSettled());
    ASSERT_EQ(model.changes().size(), 1);

    const ReviewRowModel* rows = f.view->fileSidebar()->rowModel();
    QModelIndex index;
    // Stops at the first row that stands for a change and passes over rows without one.
    for (int row = 0; row < rows->rowCount() && !index.isValid(); ++row) {
        if (rows->rowAt(rows->index(row)) && rows->rowAt(rows->index(row))->change)
            index = rows->index(row);
    }
    ASSERT_TRUE(index.isValid());
    // Compares the beginning only, so the tooltip may say more after the name.
    EXPECT_TRUE(shownToolTip(rows->data(index, Qt::ToolTipRole).toString()).startsWith(name))
        << rows->data(index, Qt::ToolTipRole).toString().toStdString();
    // The list's own tooltip, as the pointer resting on the row's name asks for it.
    auto* delegate = static_cast<ReviewRowDelegate*>(f.list()->itemDelegate());
    QStyleOptionViewItem option;
    option.rect = f.list()->visualRect(index);
    // The centre less a quarter of the width is a quarter of the way in from the left: 75 in a row
    // 300 wide. That puts the pointer on the name.
    QHelpEvent help(QEvent::ToolTip, option.rect.center() - QPoint(option.rect.width() / 4, 0),
        f.list()->viewport()->mapToGlobal(option.rect.center()));
    ASSERT_TRUE(delegate->helpEvent(&help, f.list(), option, index));
    EXPECT_TRUE(shownToolTip(QToolTip::text()).startsWith(name)) << QToolTip::text().toStdString();
    // The tooltip is shared by the whole application, so it is put away before the other checks
    // and tests.
    QToolTip::hideText();
    // The folder every changed file is under.
    const auto* commonRoot = f.view->fileSidebar()->findChild<QLabel*>(QStringLiteral("tavlon.review.commonRoot"));
    ASSERT_NE(commonRoot, nullptr);
    // The tooltip belongs to the line that holds the label, hence the parent.
    EXPECT_EQ(shownToolTip(commonRoot->parentWidget()->toolTip()), QStringLiteral("Every changed file is under ") + folder);

    // The list of the repository's files and the folder they all share.
    model.setSidebarMode(GitReviewViewModel::SidebarMode::repository);
    // The tracked paths are loaded in the background after the mode changes. The events processed
    // next let the list take them over.
    ASSERT_TRUE(waitUntil([&] { return !model.isLoadingTrackedPaths() && !model.trackedPaths().isEmpty(); }));
    QCoreApplication::processEvents();
    const QAbstractItemModel* tracked = f.view->repositorySidebar()->list()->model();
    // Rows without a tooltip are passed over. The one that remains is expected to be the part of
    // the path after its first slash, as the shared folder is named in the header instead.
    QStringList tips;
    for (int row = 0; row < tracked->rowCount(); ++row) {
        const QString tip = tracked->index(row, 0).data(Qt::ToolTipRole).toString();
        if (!tip.isEmpty())
            tips.append(shownToolTip(tip));
    }
    // Named from the folder they all share.
    EXPECT_EQ(tips, QStringList { name.section(QLatin1Char('/'), 1) });
    const auto* header = f.view->repositorySidebar()->findChild<QWidget*>(QStringLiteral("tavlon.review.repositoryHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(shownToolTip(header->toolTip()), QStringLiteral("Every tracked file is under ") + folder);
}

// The repository's folder name titles the review and a branch name fills its scope: both show as
// written in the header's tooltips when they read as markup.
TEST(GitReviewView, TheHeaderShowsAFolderAndABranchThatLookLikeMarkupAsWritten)
{
    // The six X are replaced when the folder is made, so the title is compared with the folder's
    // actual name further down.
    GitRepository repository(QDir::tempPath() + QStringLiteral("/<b>x & <img src='y'>-XXXXXX"));
    repository.write(QStringLiteral("a.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    // The doubled ampersand would show as a single one if the text were taken for a label with a
    // keyboard shortcut.
    const QString branch = QStringLiteral("<i>topic&&");
    repository.git({ QStringLiteral("branch"), branch });
    // The branch still points at the first commit, so this edit gives the review something to show
    // against it.
    repository.write(QStringLiteral("a.txt"), "two\n");
    ViewFixture f;
    f.openRepository(repository.path(), GitDiffScope::vsRef(branch));
    f.show();
    ASSERT_TRUE(f.settle());

    const auto* title = f.view->findChild<QLabel*>(QStringLiteral("tavlon.review.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QFileInfo(repository.path()).fileName());
    EXPECT_EQ(shownToolTip(title->toolTip()), title->text());
    const auto* chip = f.view->findChild<QLabel*>(QStringLiteral("tavlon.review.scopeChip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(shownToolTip(chip->toolTip()),
        QStringLiteral("Reviewing vs ") + branch + QStringLiteral(". Open a new review for other scopes."));
}

// A name holding a line feed, a carriage return or a tab is shown as git quotes it wherever a
// review shows a name on one line: the list of a patch review and of a git review, the folder all
// its files share, its list of the repository's files, its question before a discard and its file
// history's caption.
TEST(GitReviewView, NamesHoldingLineBreaksAreShownAsGitQuotesThem)
{
    GitRepository repository;
    // The folder's name holds a tab and the two file names a line feed and a carriage return, so
    // both the folder line and the rows need quoting.
    const QString lineFeed = QStringLiteral("d\tir/new\nline.txt");
    const QString carriageReturn = QStringLiteral("d\tir/cr\rname.txt");
    repository.write(lineFeed, "one\n");
    repository.write(carriageReturn, "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(lineFeed, "two\n");
    repository.write(carriageReturn, "two\n");
    TempFolder reviews;
    // The patch is git's own diff, in which the names are already quoted. The patch review has to
    // read them back and then quote them again for display.
    const auto manifest = PatchReview::materializePatch(
        QString::fromUtf8(repository.git({ "diff" })), QString(), QUuid::createUuid(), reviews.path());
    ASSERT_TRUE(manifest.has_value());

    // Given from the shared folder down and in sorted order. The quotes go around the file name
    // here, not the whole path.
    const QStringList quotedNames { QStringLiteral("\"cr\\rname.txt\""), QStringLiteral("\"new\\nline.txt\"") };
    const auto oneLine = [](const QString& text) {
        return !text.contains(u'\n') && !text.contains(u'\r') && !text.contains(u'\t');
    };
    for (const ComparisonRequest& request :
        { ComparisonRequest::pairsReview(*manifest), ComparisonRequest::gitChanges(repository.path(), {}) }) {
        // Both kinds of review go through the same checks of the list and the discard texts, each
        // with a fixture of its own.
        SCOPED_TRACE(request.as<ComparisonRequest::PairsReview>() ? "patch review" : "git review");
        ViewFixture f;
        f.settings.setReviewListMode(ReviewListMode::flat);
        GitReviewViewModel& model = f.open(request);
        f.show();
        ASSERT_TRUE(f.settle());
        ASSERT_TRUE(f.rowsSettled());
        ASSERT_EQ(model.changes().size(), 2);
        const ReviewRowModel* rows = f.view->fileSidebar()->rowModel();
        QStringList names;
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row);
            names.append(rows->data(index, Qt::DisplayRole).toString());
            // The spoken text and the tooltip need not equal the row's text, so they are tested
            // for the absence of line breaks and tabs.
            for (const int role : { int(Qt::AccessibleTextRole), int(Qt::ToolTipRole) })
                EXPECT_TRUE(oneLine(rows->data(index, role).toString())) << rows->data(index, role).toString().toStdString();
        }
        names.sort();
        EXPECT_EQ(names, quotedNames);
        const QString discard = GitReviewView::discardTitle(model.changes().front());
        EXPECT_TRUE(oneLine(discard) && oneLine(GitReviewView::discardMessage(model.changes().front()))) << discard.toStdString();
        // The rest concerns the repository itself, such as its tracked files, and is checked for
        // the git review.
        if (request.as<ComparisonRequest::PairsReview>())
            continue;

        // The git review's folder line, its question and its list of the repository's files.
        EXPECT_EQ(f.view->findChild<QLabel*>(QStringLiteral("tavlon.review.commonRoot"))->text(), QStringLiteral("\"d\\tir\""));
        for (const GitFileChange& change : model.changes()) {
            // The title quotes the file name alone, while the message quotes the whole path as one
            // string, so the folder's tab appears there as \t.
            if (change.path == lineFeed) {
                EXPECT_EQ(GitReviewView::discardTitle(change), QStringLiteral("Discard changes to \"new\\nline.txt\"?"));
                EXPECT_TRUE(GitReviewView::discardMessage(change).startsWith(QStringLiteral("\"d\\tir/new\\nline.txt\" will")));
            }
        }
        model.setSidebarMode(GitReviewViewModel::SidebarMode::repository);
        ASSERT_TRUE(waitUntil([&] { return !model.isLoadingTrackedPaths() && !model.trackedPaths().isEmpty(); }));
        QCoreApplication::processEvents();
        QStringList listed;
        const QAbstractItemModel* tracked = f.view->repositorySidebar()->list()->model();
        for (int row = 0; row < tracked->rowCount(); ++row) {
            listed.append(tracked->index(row, 0).data().toString());
            EXPECT_TRUE(oneLine(tracked->index(row, 0).data(Qt::ToolTipRole).toString()));
        }
        // Compared without sorting, so this checks the order of the tracked files as well.
        EXPECT_EQ(listed, quotedNames) << listed.join(QLatin1Char('|')).toStdString();
    }

    // The callbacks do nothing, since the caption comes from the location given here.
    auto context = std::make_shared<FileHistoryContext>(GitFileLocation { repository.path(), lineFeed }, [](const FileHistoryLoad&) {});
    FileHistoryRail rail(context, [] { return FileHistoryRail::Subject::merge(); }, [] {});
    EXPECT_EQ(rail.findChild<QLabel*>(QStringLiteral("tavlon.fileHistory.path"))->text(),
        QStringLiteral("\"d\\tir/new\\nline.txt\""));
}

// Picking "Staged" in the window's scope picker shows the index's comparison of the selected
// change, not the working tree's.
TEST(GitReviewView, TheScopePickerShowsTheIndexSideOfTheSelectedChange)
{
    GitRepository repository;
    // The file ends up with three versions: "one" in HEAD, "staged" in the index and "working" on
    // disk. The text on show therefore tells which of them a comparison has read.
    repository.write(QStringLiteral("a.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a.txt"), "staged\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("a.txt") });
    repository.write(QStringLiteral("a.txt"), "working\n");
    ViewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    GitReviewView& view = f.show();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.rowsSettled());
    f.clickRow(QStringLiteral("a.txt"));
    view.detailPane()->refresh();
    ASSERT_NE(view.detailPane()->comparison(), nullptr);
    // Kept to recognise, after the switch, that the pane shows another model and not this one
    // again.
    FileDiffViewModel* working = &view.detailPane()->comparison()->model();
    using Source = FileDiffViewModel::BlameSource;
    // With the working tree in review, the right side can be traced line by line as the file on
    // disk. For the index's version below, that source is unavailable.
    EXPECT_EQ(working->blameSources().right, Source::workingTree());

    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("tavlon.review.scope.staged")), Qt::LeftButton);
    ASSERT_EQ(model.scope(), GitDiffScope::staged());
    ASSERT_TRUE(f.settle());
    // The pane is left to follow the new scope by itself, without refresh(), as it does in the
    // running window. For a moment it may have no comparison, so that is tested first.
    ASSERT_TRUE(waitUntil([&] {
        return view.detailPane()->comparison() && &view.detailPane()->comparison()->model() != working;
    }));
    FileDiffViewModel& index = view.detailPane()->comparison()->model();
    // After the switch the cache gives the new model for the same path, so the entry made for the
    // working tree is no longer used.
    EXPECT_EQ(&index, model.cachedDetailModel(QStringLiteral("a.txt")).get());
    EXPECT_EQ(index.blameSources().right, Source::unavailable());
    // Made while the new scan ran, it reads the index's side once the scan has written it.
    index.load();
    // Waits for the text as well as for the ready state. The document is tested before it is read
    // because there may be none yet.
    EXPECT_TRUE(waitUntil([&] {
        return index.state().kind() == ComparisonState::Kind::ready && index.rightDocument()
            && index.rightDocument()->text == QStringLiteral("staged\n");
    }));
}
