/*
 * Shows a FolderCompareView over a model fed with scripted scan events, then checks its table,
 * filter bar, menus, bottom bar, colours and tooltips. ViewFixture adds the view and lookup
 * helpers to the shared Fixture; its deliver() pushes a whole scan and waits until the model has
 * applied it. Events travel from sink to model to widgets, while clicks, keys and header changes
 * travel back from the widgets to the model, where the tests read them. Two tests build their own
 * setup instead: one goes through the window's factories with a real scan, the other needs special
 * folder paths.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>

#include "../../../TavlonCore/tests/RevealTestSupport.h"
#include "App/FolderComparisons.h"
#include "Chrome/MenuActionRecords.h"
#include "Folder/FolderCompareView.h"
#include "Folder/FolderFilterBar.h"
#include "Folder/FolderTableChrome.h"
#include "Folder/FolderTableModel.h"
#include "../Support/ShownToolTip.h"
#include "FolderTestSupport.h"
#include "Settings/DiffSettings.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Syntax/ThemePalette.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

using namespace tavlon;
using namespace tavlon::testing::folder;
using tavlon::testing::FakeWorkspace;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using S = FolderEntryStatus;

namespace {

// A shown folder view over a model the test feeds.
struct ViewFixture : Fixture {
    // The base Fixture is built first, so its temporary folder exists when the settings file is
    // placed in it.
    DiffSettings settings {folder.filePath("settings.json"), std::nullopt};
    FakeWorkspace workspace;
    // Declared last so that it is destroyed first, before the workspace, the settings and the
    // model it was built over.
    std::unique_ptr<FolderCompareView> view;

    explicit ViewFixture(std::optional<bool> external = false) : Fixture(external)
    {
        view = std::make_unique<FolderCompareView>(*model, settings, workspace);
        view->resize(900, 500);
        // No test here calls start(): bringing up the view starts the scan, which is why sink()
        // can be used right after construction.
        view->show();
    }
    // Widgets are found by object name and type, so renaming one in the view breaks these lookups.
    template <class T> T* find(const QString& name) const { return view->findChild<T*>(name); }
    bool visible(const QString& name) const
    {
        // Visibility is asked relative to the view, so it does not depend on the view itself being
        // on screen. A name that is not found counts as not visible.
        QWidget* widget = find<QWidget>(name);
        return widget && widget->isVisibleTo(view.get());
    }
    QStringList roles() const
    {
        // The order of the targets is kept, because the tests compare whole lists.
        QStringList result;
        for (const RevealTarget& target : view->revealTargets())
            result << target.role;
        return result;
    }
    void select(const QStringList& ids)
    {
        FolderTableChrome* table = view->table();
        // clear() drops the current index along with the selection, and select() does not set a
        // new one. A test that needs a current row sets it itself.
        table->selectionModel()->clear();
        for (const QString& id : ids)
            table->selectionModel()->select(view->tableModel()->indexOf(id),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The scan delivered and every status applied.
    void deliver(QList<ScanNode> children, QList<std::pair<QString, S>> statuses, bool finish = true)
    {
        // The number of statuses is given as the number of pairs, so each entry still marked
        // scanning needs one status, apart from folders, whose state comes from their children.
        // One-sided entries already have their final status and are left out.
        sink().push(treeEvent(children, static_cast<int>(statuses.size())));
        for (const auto& [path, status] : statuses)
            sink().push(resolved(path, status));
        if (finish)
            sink().push(::finished());
        // With no statuses the first condition holds from the start, and the wait rests on the
        // scan ending. Without a finish the statuses alone decide.
        EXPECT_TRUE(settle([&] { return model->resolvedCount() == statuses.size() && (!finish || !model->isScanning()); }));
    }
};

} // namespace

TEST(FolderFilterBar, ExclusionsHelp)
{
    // With exclusions off the count is ignored: 5 is passed in, but the text has no number.
    EXPECT_EQ(FolderFilterBar::exclusionsHelpText(false, 5),
        "Exclusions are off for this comparison \u2014 everything but .git, .hg, .svn and .DS_Store is shown");
    // One, none and many each have their own wording, so the singular and the zero case are
    // checked apart from 37.
    EXPECT_EQ(FolderFilterBar::exclusionsHelpText(true, 1), "1 entry excluded by your ignore rules");
    EXPECT_EQ(FolderFilterBar::exclusionsHelpText(true, 0), "Nothing was excluded from this comparison");
    EXPECT_EQ(FolderFilterBar::exclusionsHelpText(true, 37), "37 entries excluded by your ignore rules");

    ViewFixture f;
    auto* button = f.find<QToolButton>("tavlon.folder.exclusions");
    ASSERT_TRUE(button);
    // A one-sided entry with 0 pairs ends the scan without any status, leaving just the excluded
    // count of 37 to wait for.
    f.sink().push(treeEvent({entry("a", S::onlyLeft)}, 0, 37));
    ASSERT_TRUE(f.settle([&] { return f.model->excludedCount() == 37; }));
    EXPECT_EQ(button->text(), "37");
    // Turning exclusions off from the menu rescans with the minimal rules; no count shows.
    QAction* apply = button->menu()->actions().front();
    EXPECT_EQ(apply->text(), "Apply Exclusions");
    // Triggering the action takes the same path as choosing it in the menu, without opening a
    // popup that would block the test.
    apply->trigger();
    EXPECT_FALSE(f.model->applyExclusions());
    // The second sink is there at once, since the rescan starts inside the trigger.
    EXPECT_EQ(f.sinks.size(), 2u);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->toolTip(), FolderFilterBar::exclusionsHelpText(false, 0));
}

TEST(FolderCompareView, TypingAndFilterButtonsDriveTheRows)
{
    ViewFixture f;
    f.deliver({entry("README.md", S::scanning), entry("Thread.c", S::scanning), entry("main.c", S::scanning)},
        {{"README.md", S::identical}, {"Thread.c", S::modified}, {"main.c", S::modified}});
    // README.md is identical and hidden, which leaves Thread.c and main.c.
    EXPECT_EQ(f.view->tableModel()->rowCount(), 2); // Changes Only
    QTest::mouseClick(f.find<QToolButton>("tavlon.folder.filter.all"), Qt::LeftButton);
    EXPECT_EQ(f.model->filter(), FolderFilter::all);
    EXPECT_EQ(f.view->tableModel()->rowCount(), 3);
    auto* search = f.find<QLineEdit>("tavlon.folder.search");
    search->setFocus();
    // The spaces are typed on purpose. Matching ignores them and the letter case, so "read" is
    // found in README.md and inside Thread.c, while main.c drops out.
    QTest::keyClicks(search, " Read ");
    EXPECT_EQ(f.model->searchText(), " Read ");
    EXPECT_EQ(f.view->tableModel()->rowCount(), 2);
    EXPECT_EQ(search->text(), " Read "); // what was typed stays as typed
    // Filter and search apply together: of the two matches README.md is identical, so only
    // Thread.c is left.
    QTest::mouseClick(f.find<QToolButton>("tavlon.folder.filter.changesOnly"), Qt::LeftButton);
    EXPECT_EQ(f.view->tableModel()->rowCount(), 1);
}

TEST(FolderCompareView, RevealTargetsFollowTheSelection)
{
    ViewFixture f;
    f.folder.write("L/m.txt", "a");
    f.folder.write("R/m.txt", "b");
    f.folder.write("R/new.txt", "n");
    // Only m.txt is a pair to compare; new.txt comes with its final status, so one status is
    // enough.
    f.deliver({entry("m.txt", S::scanning), entry("new.txt", S::onlyRight)}, {{"m.txt", S::modified}});
    EXPECT_EQ(f.roles(), (QStringList {"Left Folder", "Right Folder"}));
    f.select({"m.txt"});
    // A file on both sides gives one target per side, placed before the two folders.
    EXPECT_EQ(f.roles(), (QStringList {"Selected (Left)", "Selected (Right)", "Left Folder", "Right Folder"}));
    f.select({"new.txt"});
    // A file on one side gives a single target without a side in its name, and its path must lead
    // to the side that has it, here the right.
    ASSERT_EQ(f.roles(), (QStringList {"Selected", "Left Folder", "Right Folder"}));
    EXPECT_EQ(f.view->revealTargets().front().path(), f.folder.filePath("R/new.txt"));
    f.select({"m.txt", "new.txt"});
    // With two rows selected there is no single file to reveal, so only the folders remain.
    EXPECT_EQ(f.roles(), (QStringList {"Left Folder", "Right Folder"}));
}

TEST(FolderCompareView, CellsMenusAndOpening)
{
    ViewFixture f;
    // Showing everything keeps same.txt in the table, so that its cell, menu and double-click can
    // be checked.
    f.model->setFilter(FolderFilter::all);
    QList<ScanNode> below;
    for (const QString name : {"a", "b", "c"})
        below << entry("dir/" + name, S::onlyRight);
    below << entry("dir/locked", S::error);
    // Two statuses suffice, for same.txt and changed.txt. The entries below "dir" are already
    // decided, and the state of "dir" follows from them.
    f.deliver({entry("dir", S::scanning, true, below), entry("added.txt", S::onlyRight), entry("same.txt", S::scanning),
                  entry("changed.txt", S::scanning)},
        {{"same.txt", S::identical}, {"changed.txt", S::modified}});
    FolderTableModel* table = f.view->tableModel();
    const QModelIndex dir = table->indexOf("dir");
    // The folder sums up what lies below it: a, b and c give "+3" and the unreadable entry gives
    // "!1". Kinds with a count of zero get no badge.
    EXPECT_EQ(dir.data(FolderTableModel::badgesRole).toStringList(), (QStringList {"+3", "!1"}));
    const QModelIndex added = table->indexOf("added.txt");
    // The side where the file is missing shows a dash instead of staying blank.
    EXPECT_EQ(added.siblingAtColumn(FolderTableModel::leftColumn).data().toString(), "\u2014");
    EXPECT_EQ(added.siblingAtColumn(FolderTableModel::statusColumn).data().toString(), "Added");
    EXPECT_EQ(table->indexOf("same.txt").siblingAtColumn(FolderTableModel::statusColumn).data().toString(), "Identical");

    // Fills a fresh menu without showing it, so the entries can be read without a popup waiting
    // for input.
    const auto menuTexts = [&](const QString& id) {
        QMenu menu;
        f.view->fillRowMenu(menu, id);
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << action->text();
        return texts;
    };
    // The entries depend on the row: a one-sided file can only be shown where it lies, a modified
    // pair can be compared, and identical files and folders offer nothing.
    EXPECT_EQ(menuTexts("added.txt"), (QStringList {"Show in File Manager"}));
    EXPECT_EQ(menuTexts("changed.txt"), (QStringList {"Compare File"}));
    EXPECT_TRUE(menuTexts("same.txt").isEmpty());
    EXPECT_TRUE(menuTexts("dir").isEmpty());

    // Double-clicking an identical file or a folder opens nothing; Return on a modified one does.
    const qsizetype tabs = f.store.tabs().size();
    FolderTableChrome* view = f.view->table();
    for (const QString id : {"same.txt", "dir"}) {
        const QRect rect = view->visualRect(table->indexOf(id));
        // Item views take mouse input on their viewport, and visualRect() is in viewport
        // coordinates, so the click goes there and not to the table itself.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
    EXPECT_EQ(f.store.tabs().size(), tabs);
    f.select({"changed.txt"});
    // select() leaves no current row, so it is set here to make selection and current row agree
    // before the key arrives.
    view->setCurrentIndex(table->indexOf("changed.txt"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(f.store.tabs().size(), tabs + 1);
}

TEST(FolderCompareView, BottomBarFollowsTheScan)
{
    ViewFixture identical;
    // One pair is announced but no status sent, which holds the view between the two phases of the
    // scan.
    identical.sink().push(treeEvent({entry("x", S::scanning)}, 1));
    ASSERT_TRUE(identical.settle([&] { return identical.model->tree() != nullptr; }));
    // The first phase is over but nothing is compared yet: 0 / 1.
    EXPECT_TRUE(identical.visible("tavlon.folder.progress"));
    EXPECT_EQ(identical.find<QLabel>("tavlon.folder.progressText")->text(), "0 / 1");
    identical.sink().push(resolved("x", S::identical));
    identical.sink().push(finished());
    ASSERT_TRUE(identical.settle([&] { return !identical.model->isScanning(); }));
    // With no differences at all the bar says so, next to the sign that the scan is complete, and
    // the progress gives way.
    EXPECT_TRUE(identical.visible("tavlon.folder.identical"));
    EXPECT_TRUE(identical.visible("tavlon.folder.scanComplete"));
    EXPECT_FALSE(identical.visible("tavlon.folder.progress"));

    // Nothing is fed, so this is the view as it stands before the first event.
    ViewFixture loading;
    EXPECT_TRUE(loading.visible("tavlon.folder.loading"));
    EXPECT_TRUE(loading.visible("tavlon.folder.progress"));
    EXPECT_EQ(loading.find<QLabel>("tavlon.folder.progressText")->text(), "0 / 0");
    // With no pairs known yet the bar stands at 1000 and not at 0, in line with the full progress
    // the model reports for zero pairs.
    EXPECT_EQ(loading.find<QWidget>("tavlon.folder.progress")->findChild<QProgressBar*>()->value(), 1000);

    ViewFixture failed;
    // A failure arrives in place of a tree, and its message reaches the detail label word for
    // word.
    failed.sink().push(ScanEvent {ScanEvent::Failed {"Both sides of a folder comparison must be directories."}});
    ASSERT_TRUE(failed.settle([&] { return failed.model->state().kind == FolderCompareViewModel::State::Kind::failed; }));
    EXPECT_TRUE(failed.visible("tavlon.folder.failed"));
    EXPECT_EQ(failed.find<QLabel>("tavlon.folder.failed.detail")->text(), "Both sides of a folder comparison must be directories.");
    // The scan is over but did not complete, so neither the completion sign nor the progress may
    // show.
    EXPECT_FALSE(failed.visible("tavlon.folder.scanComplete"));
    EXPECT_FALSE(failed.visible("tavlon.folder.progress"));

    ViewFixture counted;
    // "a" counts as added straight from the tree; "b" and "c" are the two pairs that need a
    // status.
    counted.deliver({entry("a", S::onlyRight), entry("b", S::scanning), entry("c", S::scanning)},
        {{"b", S::modified}, {"c", S::error}});
    EXPECT_EQ(counted.find<QLabel>("tavlon.folder.count.added")->text(), "1 added");
    EXPECT_EQ(counted.find<QLabel>("tavlon.folder.count.unreadable")->text(), "1 unreadable");
    // A count of zero hides its label instead of showing "0 removed".
    EXPECT_FALSE(counted.visible("tavlon.folder.count.removed"));
    EXPECT_FALSE(counted.visible("tavlon.folder.identical"));
}

TEST(FolderCompareView, HeaderClicksSortTheModelButTheInitialOrderIsNeverSent)
{
    ViewFixture f;
    // Set before rows arrive, so that filling the table would reveal a header that sends its own
    // starting order and overwrites the model's.
    f.model->setSort({FolderSortField::rightSize, true});
    f.deliver({entry("a", S::onlyRight)}, {});
    EXPECT_EQ(f.model->sort(), (FolderSort {FolderSortField::rightSize, true}));
    QHeaderView* header = f.view->table()->header();
    // Moving the indicator stands for a header click. Descending order becomes false in the
    // model's sort, whose flag is true for ascending.
    header->setSortIndicator(FolderTableModel::statusColumn, Qt::DescendingOrder);
    EXPECT_EQ(f.model->sort(), (FolderSort {FolderSortField::status, false}));
    // Ten pixels into the section keeps the click clear of the edge, where the header would start
    // a resize instead of a sort.
    const int x = header->sectionViewportPosition(FolderTableModel::leftColumn) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(f.model->sort().field, FolderSortField::leftSize);
}

TEST(FolderCompareView, ExpansionAndSelectionSurviveTicks)
{
    ViewFixture f;
    f.model->setFilter(FolderFilter::all);
    QList<ScanNode> files;
    QList<std::pair<QString, S>> statuses;
    // Twenty files give ten ticks of two statuses each.
    for (int i = 0; i < 20; ++i) {
        files << entry(QString("dir/f%1").arg(i), S::scanning);
        statuses << std::pair {QString("dir/f%1").arg(i), S::identical};
    }
    // The tree is pushed without deliver(), because the folder has to be expanded and a row
    // selected before the first status arrives.
    f.sink().push(treeEvent({entry("dir", S::scanning, true, files), entry("z", S::onlyLeft)}, 20));
    ASSERT_TRUE(f.settle([&] { return f.model->tree() != nullptr; }));
    FolderTableChrome* table = f.view->table();
    const QModelIndex dir = f.view->tableModel()->indexOf("dir");
    table->expand(dir);
    f.select({"dir/f3"});
    for (int tick = 0; tick < 10; ++tick) {
        // Only the path is taken from the list; odd ticks replace the status. Tick 1, for example,
        // makes dir/f2 modified and the selected dir/f3 identical.
        f.sink().push(resolved(statuses[tick * 2].first, tick % 2 ? S::modified : S::identical));
        f.sink().push(resolved(statuses[tick * 2 + 1].first, S::identical));
        // Waiting after each pair of statuses makes the table go through separate updates; pushed
        // together, they could be applied in one.
        ASSERT_TRUE(f.settle([&] { return f.model->resolvedCount() == (tick + 1) * 2; }));
    }
    // The index is looked up again because a plain QModelIndex is not kept up to date when rows
    // change.
    EXPECT_TRUE(table->isExpanded(f.view->tableModel()->indexOf("dir")));
    EXPECT_EQ(f.view->selectedIDs(), (QStringList {"dir/f3"}));
    // A new sort moves rows but keeps both.
    f.model->setSort({FolderSortField::name, false});
    EXPECT_TRUE(table->isExpanded(f.view->tableModel()->indexOf("dir")));
    EXPECT_EQ(f.view->selectedIDs(), (QStringList {"dir/f3"}));
}

TEST(FolderCompareView, RowsArePaintedInTheThemeColours)
{
    ViewFixture f;
    f.model->setFilter(FolderFilter::all);
    // The three identical files become rows 0, 1 and 2, which is what the expected colours below
    // rely on.
    f.deliver({entry("a", S::scanning), entry("b", S::scanning), entry("c", S::scanning)},
        {{"a", S::identical}, {"b", S::identical}, {"c", S::identical}});
    f.select({"c"});
    FolderTableChrome* table = f.view->table();
    QImage image(table->viewport()->size(), QImage::Format_ARGB32);
    table->viewport()->render(&image);
    const auto colourOfRow = [&](const QString& id) {
        const QRect rect = table->visualRect(f.view->tableModel()->indexOf(id));
        // Three pixels from the right edge the row should show bare background, away from the text
        // of the cells.
        return image.pixelColor(table->viewport()->width() - 3, rect.center().y());
    };
    const ThemePalette& theme = ThemePalette::shared();
    // Unselected rows alternate: row 0 has the pane background and row 1 the faint one.
    EXPECT_EQ(colourOfRow("a").rgb(), theme.paneBackground.current().rgb());
    EXPECT_EQ(colourOfRow("b").rgb(), theme.faintBackground.current().rgb());
    EXPECT_EQ(colourOfRow("c").rgb(), FolderTableChrome::rowBackground(2, true).rgb());
    // Row 2 would have the pane background if it were not selected. The two colours must differ,
    // or the check before this one could pass without any selection being painted.
    EXPECT_NE(FolderTableChrome::rowBackground(2, true).rgb(), theme.paneBackground.current().rgb());
}

TEST(FolderCompareView, PublishesRescanWhileShown)
{
    ViewFixture f;
    // The registry is looked up once and kept, so the record can be seen to go away when the view
    // is hidden.
    FocusedActions& registry = FocusedActions::of(f.view.get());
    ASSERT_TRUE(registry.records().reloadFromDisk.has_value());
    EXPECT_EQ(registry.records().reloadFromDisk->title, "Rescan Folders");
    // Running the published action starts the second scan at once, as the new sink shows.
    registry.records().reloadFromDisk->reload();
    EXPECT_EQ(f.sinks.size(), 2u);
    f.view->hide();
    // A hidden view withdraws its action, so that the command cannot rescan folders nobody is
    // looking at.
    EXPECT_FALSE(registry.records().reloadFromDisk.has_value());
}

TEST(FolderComparisons, TheWindowHostShowsARealFolderView)
{
    TempFolder folder;
    // Both files are three bytes long, so their size does not tell them apart and the contents
    // have to be compared.
    folder.write("L/a.txt", "one");
    folder.write("R/a.txt", "two");
    DiffSettings settings(folder.filePath("preferences.json"), std::nullopt);
    // The defaults and the history live in the test's own folder and stay apart from the standard
    // ones.
    auto defaults = UserDefaults::open(folder.filePath("defaults.json"));
    SessionStore store(std::make_shared<RecentComparisons>(*defaults), HistoryStore(folder.filePath("History")));
    DiffViewModelStore models(settings);
    ComparisonViewFactories views;
    // Both the model store and the view factories have to know about folder comparisons before a
    // model or a view is asked for.
    installFolderComparisons(models, views);
    const QUuid id = store.present(ComparisonRequest::folderDiff(folder.filePath("L"), folder.filePath("R")));
    const ComparisonSession session = *store.activeSession();
    ASSERT_EQ(session.id, id);
    // The store hands the model out under a more general type, so the cast also proves that the
    // folder kind was created.
    auto model = std::dynamic_pointer_cast<FolderCompareViewModel>(models.folderModel(session));
    ASSERT_TRUE(model);
    // Declared after the model, so the window and the view inside it are destroyed first.
    QWidget window;
    const ComparisonViewContext context {session, ComparisonViewKind::folder, store, models, settings, nullptr, nullptr, model};
    QWidget* content = views.makeView(context, &window);
    ASSERT_TRUE(content->findChild<FolderCompareView*>());
    ASSERT_TRUE(content->findChild<QWidget*>("tavlon.folder.toolbar"));
    // Showing the window starts the scan here too; this one reads the real files.
    window.show();
    ASSERT_TRUE(waitUntil([&] { return model->tree() && !model->isScanning(); }));
    EXPECT_EQ(model->summary().modified, 1);

    // Themes applied again in the other appearance reach the table.
    auto* table = content->findChild<FolderTableChrome*>();
    ASSERT_TRUE(table);
    // The appearance has to be forced before the themes are applied, because applying them is what
    // passes the colours on to the table.
    const tavlon::testing::ScopedEnvironmentVariable light("TAVLON_FORCE_APPEARANCE", "light");
    SyntaxThemeStore::shared().applyActiveThemes();
    // Compared with the light colour itself and not with current(), which would agree whichever
    // appearance was chosen.
    EXPECT_EQ(table->palette().color(QPalette::Base), ThemePalette::shared().paneBackground.light);
    // Set while the first override is still in force; the two are undone in reverse order at the
    // end of the test.
    const tavlon::testing::ScopedEnvironmentVariable dark("TAVLON_FORCE_APPEARANCE", "dark");
    SyntaxThemeStore::shared().applyActiveThemes();
    EXPECT_EQ(table->palette().color(QPalette::Base), ThemePalette::shared().paneBackground.dark);
    models.prune({});
}

// Names on disk that read as markup or hold "&" show as written in the name column's tooltip.
TEST(FolderCompareView, NamesThatLookLikeMarkupShowAsWrittenInTooltips)
{
    ViewFixture f;
    f.model->setFilter(FolderFilter::all);
    // The names cover a real tag, an image tag, a single and a doubled ampersand, and an opening
    // bracket that is never closed. Each would lose characters if it were read as markup or as a
    // shortcut marker.
    const QStringList names {"<b>x", "<img src='y'>", "a & b", "&&", "<leading.txt"};
    QList<ScanNode> nodes;
    for (const QString& name : names)
        nodes << entry(name, S::onlyRight);
    f.deliver(nodes, {});
    for (const QString& name : names) {
        // At the top level the relative path is the name itself, so the name also serves to find
        // the row.
        const QModelIndex index = f.view->tableModel()->indexOf(name).siblingAtColumn(FolderTableModel::nameColumn);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        // The comparison is with the text as it would be displayed, since the tooltip string
        // itself may hold escapes.
        EXPECT_EQ(shownToolTip(index.data(Qt::ToolTipRole).toString()), name);
    }
}

// The two folders' names head the view; their paths, which may read as markup, show as written in
// the names' tooltips.
TEST(FolderCompareView, FolderPathsThatLookLikeMarkupShowAsWrittenInTheHeader)
{
    TempFolder base;
    const QString left = base.filePath(QStringLiteral("<b>x & y"));
    const QString right = base.filePath(QStringLiteral("<img src='y'>"));
    // Nothing is written into the two folders and no event is fed, so the header has to take its
    // names and paths from the comparison and not from a scan result.
    Fixture fixture(false, IgnoreRuleSet::minimal(), left, right);
    DiffSettings settings {fixture.folder.filePath("settings.json"), std::nullopt};
    FakeWorkspace workspace;
    // Built after the model, the settings and the workspace, so it goes away before them.
    FolderCompareView view(*fixture.model, settings, workspace);
    view.resize(900, 500);
    view.show();
    // Both sides are checked with their own path, which would also catch the two being swapped.
    for (const auto& [name, path] : {std::pair {"tavlon.folder.leftName", left}, std::pair {"tavlon.folder.rightName", right}}) {
        const auto* label = view.findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(shownToolTip(label->toolTip()), path) << name;
    }
}
