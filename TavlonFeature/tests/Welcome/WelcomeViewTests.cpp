// The welcome screen in a real window: drops, the panel, the buttons, Paste, and the recents.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "App/FolderComparisons.h"
#include "Folder/FolderCompareView.h"
#include "Folder/FolderCompareViewModel.h"
#include "Jobs/ExternalJobRouter.h"
#include "Jobs/MergeInputStore.h"
#include "Sessions/ScratchComparison.h"
#include "Welcome/RecentComparisonsList.h"
#include "Welcome/RecentRow.h"
#include "Welcome/WelcomeImages.h"
#include "../Support/ShownToolTip.h"
#include "WelcomeTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Adds test files, lookups by object name and real mouse clicks to the window fixture. The lookups
// search the welcome screen in front at that moment and give null when a comparison is shown, so a
// widget has to be fetched again after a tab change.
class WelcomeViewTest : public WelcomeWindowTest {
protected:
    QString folder(const QString& name) const
    {
        QDir().mkpath(files.filePath(name));
        return files.filePath(name);
    }
    // The files share the same text, because these tests look at paths and not at differences.
    QString file(const QString& name) const { return files.write(name, "text\n"); }

    QLabel* headline() const { return find<QLabel>(QStringLiteral("tavlon.welcome.dropZone.headline")); }
    QLabel* detail() const { return find<QLabel>(QStringLiteral("tavlon.welcome.dropZone.detail")); }
    QPushButton* button(const char* name) const { return find<QPushButton>(QString::fromLatin1(name)); }
    // A failed assertion here leaves only this helper, not the calling test, which goes on with
    // its next line.
    void click(QWidget* widget) const
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
};

// Drops and the panel -----------------------------------------------------------------------

TEST_F(WelcomeViewTest, TwoDroppedFoldersOpenOneFolderComparisonAndLeaveNothingStaged)
{
    showWindow();
    const QString left = folder(QStringLiteral("old"));
    const QString right = folder(QStringLiteral("new"));
    // Held from before the drop, because welcome() gives null once the comparison is in front. The
    // guarded pointer also tells whether the old screen still exists.
    const QPointer<WelcomeView> screen = welcome();

    EXPECT_TRUE(dropPaths({ left, right }));

    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(opened().first(), ComparisonRequest::forItems(left, right));
    EXPECT_TRUE(opened().first().isFolderDiff());
    // Opening from the welcome screen also records the pair, as the newest entry.
    EXPECT_EQ(fixture.recents->items().first().request, opened().first());
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->drop().pending);
    EXPECT_FALSE(screen->rejection());
    EXPECT_EQ(window->windowTitle(), store->activeSession()->title());
}

TEST_F(WelcomeViewTest, AStagedFileAndOneChosenWithCompareOpenWithTheStagedFileLeft)
{
    showWindow();
    const QString left = file(QStringLiteral("left.txt"));
    const QString right = file(QStringLiteral("right.txt"));
    EXPECT_FALSE(button("tavlon.welcome.compare")->isEnabled());
    // Disabled, it has the style's greyed look, not the accent's white on colour.
    const auto looks = [&] {
        // A palette keeps separate colours for enabled and disabled widgets, so they are read from
        // the group matching the button's present state. Called again after the drop, the same
        // lambda reads the other group.
        QPushButton* compare = button("tavlon.welcome.compare");
        const QPalette::ColorGroup group = compare->isEnabled() ? QPalette::Active : QPalette::Disabled;
        return std::pair { compare->palette().color(group, QPalette::Button), compare->palette().color(group, QPalette::ButtonText) };
    };
    // Copied before the drop, so that the enabled colour can be compared with the disabled one
    // below.
    const auto [disabledButton, disabledText] = looks();
    EXPECT_NE(disabledText, QColor(Qt::white));
    EXPECT_EQ(disabledButton, welcome()->palette().color(QPalette::Disabled, QPalette::Button));

    EXPECT_TRUE(dropPaths({ left }));
    EXPECT_EQ(looks().second, QColor(Qt::white));
    EXPECT_NE(looks().first, disabledButton);
    EXPECT_EQ(dropZone()->face(), WelcomeDropZone::Face::staged);
    EXPECT_EQ(headline()->text(), "left.txt");
    EXPECT_TRUE(button("tavlon.welcome.compare")->isEnabled());
    EXPECT_TRUE(opened().isEmpty());

    // Each entry answers one panel and lists the paths chosen in it. Here one panel returns one
    // file, which joins the staged one.
    panels.openAnswers = { { right } };
    click(button("tavlon.welcome.compare"));

    ASSERT_EQ(panels.openPanels.size(), 1);
    const OpenPanel& panel = panels.openPanels.first();
    EXPECT_EQ(panel.prompt, "Compare");
    // The one panel offers files and folders together and several at once, so it can supply a
    // whole pair or just the missing item.
    EXPECT_TRUE(panel.canChooseFiles && panel.canChooseFolders && panel.allowsMultipleSelection);
    EXPECT_TRUE(panel.message.isEmpty() && !panel.startFolder);
    ASSERT_EQ(opened().size(), 1);
    // The dropped file is on the left because it was staged first, and the one from the panel goes
    // right.
    EXPECT_EQ(opened().first(), ComparisonRequest::fileDiff(left, right));
}

TEST_F(WelcomeViewTest, ThreePickedItemsAreRefusedAndOpenNothing)
{
    showWindow();
    // One answer with three paths, as if three items were selected in a single panel.
    panels.openAnswers = { { file("a"), file("b"), file("c") } };
    click(dropZone());

    EXPECT_EQ(panels.openPanels.size(), 1);
    EXPECT_TRUE(opened().isEmpty());
    // Nothing was staged beforehand, so the zone changes from waiting straight to refused.
    EXPECT_EQ(dropZone()->face(), WelcomeDropZone::Face::refused);
    EXPECT_EQ(headline()->text(), "Can't compare those");
    EXPECT_EQ(detail()->text(), "Drop just one or two items to compare.");
}

TEST_F(WelcomeViewTest, ACancelledPanelChangesNeitherTheStagedItemNorTheMessage)
{
    showWindow();
    const QString staged = file("staged.txt");
    // Sets up both things a cancelled panel must leave alone: the file stays staged, and the
    // folder dropped after it brings up the mix message.
    dropPaths({ staged });
    dropPaths({ folder("dir") });
    ASSERT_EQ(welcome()->rejection(), WelcomeDropModel::mixMessage);

    click(dropZone()); // no answer queued: the panel is cancelled
    // The queue is still empty, so this second panel is cancelled too. The count of two below
    // proves that both clicks did open one.
    click(button("tavlon.welcome.compare"));

    EXPECT_EQ(panels.openPanels.size(), 2);
    EXPECT_EQ(welcome()->rejection(), WelcomeDropModel::mixMessage);
    ASSERT_TRUE(welcome()->drop().pending);
    EXPECT_EQ(welcome()->drop().pending->path, staged);
    // A refusal with an item staged still offers the clear button; clearing empties both.
    QToolButton* clear = find<QToolButton>(QStringLiteral("tavlon.welcome.dropZone.clear"));
    // The button is looked up once and kept, as clearing stays on the same welcome screen.
    ASSERT_TRUE(clear->isVisible());
    click(clear);
    EXPECT_EQ(panels.openPanels.size(), 2) << "the clear button is not a click on the zone";
    EXPECT_EQ(dropZone()->face(), WelcomeDropZone::Face::waiting);
    EXPECT_FALSE(clear->isVisible());
    EXPECT_FALSE(welcome()->drop().pending);
}

TEST_F(WelcomeViewTest, OnlyLocalFilesAreTaken)
{
    showWindow();
    QMimeData text;
    // Text that happens to be a path is not a file: the zone goes by the URLs in the data.
    text.setText(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(dropOnZone(text));
    QMimeData web;
    // QUrl counts a file URL with a host name as local, so the scheme alone cannot decide here.
    // The zone turns down the server share along with the web address.
    web.setUrls({ QUrl(QStringLiteral("https://example.com/a.txt")), QUrl(QStringLiteral("file://server/share/b")) });
    EXPECT_FALSE(dropOnZone(web));
    EXPECT_FALSE(dropZone()->isTargeted());
    EXPECT_EQ(dropZone()->face(), WelcomeDropZone::Face::waiting);

    // Among other things, the local files still count.
    QMimeData mixed;
    // The web address is left out before counting. One item remains, so it is staged and no pair
    // is opened.
    mixed.setUrls({ QUrl(QStringLiteral("https://example.com/a.txt")), QUrl::fromLocalFile(file("local.txt")) });
    EXPECT_TRUE(dropOnZone(mixed));
    EXPECT_EQ(welcome()->drop().pending->path, files.filePath("local.txt"));
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(WelcomeViewTest, AVanishedPathCountsAsAFileAndMixedWithAFolderIsRefused)
{
    showWindow();
    // Neither the file nor its parent folder exists. The drop itself is still accepted, and the
    // refusal comes from the rules: one folder and one item taken for a file.
    EXPECT_TRUE(dropPaths({ folder("dir"), files.filePath("gone/away.txt") }));
    EXPECT_EQ(welcome()->rejection(), WelcomeDropModel::mixMessage);
    EXPECT_EQ(detail()->text(), WelcomeDropModel::mixMessage);
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(WelcomeViewTest, TheThreeFacesAndALongNameCutInTheMiddle)
{
    showWindow();
    struct Face {
        WelcomeDropZone::Face face;
        const char* symbol;
    };
    EXPECT_EQ(WelcomeDropZone::symbol(WelcomeDropZone::Face::waiting), "arrow.down.doc");
    EXPECT_EQ(WelcomeDropZone::symbol(WelcomeDropZone::Face::staged), "doc.badge.plus");
    EXPECT_EQ(WelcomeDropZone::symbol(WelcomeDropZone::Face::refused), "exclamationmark.triangle");
    // Its whole height where the window has the room for the whole column (a shorter one takes
    // from the zone first, then scrolls the column).
    window->resize(window->width(), 900);
    // The new size reaches the layout through events, so the height is waited for and not read at
    // once.
    EXPECT_TRUE(waitUntil([&] { return dropZone()->height() == WelcomeDropZone::zoneHeight; }))
        << dropZone()->height();
    EXPECT_EQ(headline()->text(), "Drop two files or folders");
    EXPECT_EQ(detail()->text(), "Or drop one, then the other. Two folders compare as folders.");

    const QString longName = QStringLiteral("a-very-long-file-name-that-goes-on-and-on-and-on-beyond-the-box-"
                                            "before-it-finally-ends.txt");
    dropPaths({ file(longName) });
    // The zone keeps the full name apart from the label, whose text is cut to the width available.
    EXPECT_EQ(dropZone()->headlineText(), longName);
    const QString shown = headline()->text();
    // The ellipsis stands in the middle, so both the start of the name and its ending with the
    // extension stay readable.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a-very"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("ends.txt"))) << shown.toStdString();
    EXPECT_EQ(detail()->text(), "Now drop the second item to compare.");
}

// A staged item's name that reads as markup shows as written in the panel and in its path's tooltip.
TEST_F(WelcomeViewTest, AStagedNameThatLooksLikeMarkupShowsAsWritten)
{
    showWindow();
    for (const QString& name : { QStringLiteral("<b>x"), QStringLiteral("<img src='y'>"), QStringLiteral("a & b") }) {
        SCOPED_TRACE(name.toStdString());
        // A real file is written under each name, so these names have to be legal on the file
        // system the tests run on.
        const QString path = file(name);
        EXPECT_TRUE(dropPaths({ path }));
        ASSERT_EQ(dropZone()->face(), WelcomeDropZone::Face::staged);
        EXPECT_EQ(headline()->text(), name);
        // A label left on automatic format would read "<b>x" as bold text and hide the tag.
        EXPECT_EQ(headline()->textFormat(), Qt::PlainText);
        // Tooltips guess whether their text is markup, so the comparison uses what would be shown
        // and not the raw string.
        EXPECT_EQ(shownToolTip(headline()->toolTip()), path);
        // Empties the zone for the next name. Otherwise the next drop would pair up with this file
        // and open a comparison.
        click(find<QWidget>(QStringLiteral("tavlon.welcome.dropZone.clear")));
    }
}

TEST_F(WelcomeViewTest, EachBlankTabHasItsOwnWelcomeState)
{
    showWindow();
    // True while the window has its single tab; with a second tab open, the new screen no longer
    // reaches up there.
    EXPECT_TRUE(welcome()->reachesTitlebar());
    dropPaths({ file("first.txt") });
    ASSERT_TRUE(welcome()->drop().pending);
    store->openBlankTab();
    // Now a different object from the one that took the drop, so the file staged there must not
    // appear here.
    ASSERT_TRUE(welcome());
    EXPECT_FALSE(welcome()->reachesTitlebar());
    EXPECT_FALSE(welcome()->drop().pending);
    EXPECT_EQ(dropZone()->face(), WelcomeDropZone::Face::waiting);
    EXPECT_EQ(window->windowTitle(), "Tavlon");
}

// Buttons and keys --------------------------------------------------------------------------

TEST_F(WelcomeViewTest, TheButtonsOpenWhatTheySay)
{
    showWindow();
    const QString a = file("a.txt");
    const QString b = file("b.txt");
    // Two paths in one answer make a complete pair, so no second panel is needed.
    panels.openAnswers = { { a, b } };
    click(button("tavlon.welcome.compareFiles"));
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(opened().last(), ComparisonRequest::fileDiff(a, b));

    // The comparison has replaced the welcome screen, and a blank tab brings back a screen with
    // the buttons.
    store->openBlankTab();
    const QString base = file("base.txt");
    // Merging asks in three separate panels, so there are three answers of one path each: the base
    // first, then a.txt as the local file, then b.txt.
    panels.openAnswers = { { base }, { a }, { b } };
    click(button("tavlon.welcome.mergeFiles"));
    ASSERT_EQ(opened().size(), 2);
    const ComparisonRequest request = opened().last(); // the list is a copy: keep what we look into
    const auto* merge = request.as<ComparisonRequest::Merge>();
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->base, base);
    EXPECT_EQ(merge->output, a) << "a cancelled save panel keeps the local file as the output";

    store->openBlankTab();
    click(button("tavlon.welcome.newComparison"));
    ASSERT_EQ(opened().size(), 3);
    EXPECT_TRUE(ScratchComparison::isScratch(opened().last()));
    // Scratch comparisons are not recorded.
    EXPECT_EQ(fixture.recents->items().size(), 2);
}

TEST_F(WelcomeViewTest, PasteToCompareIsTheEditMenusPasteOnTheWelcomeScreen)
{
    showWindow();
    QPushButton* paste = button("tavlon.welcome.pasteComparison");
    EXPECT_EQ(paste->toolTip(), "Start a comparison with clipboard text on the left (Ctrl+V)");
    EXPECT_EQ(
        button("tavlon.welcome.newComparison")->toolTip(), "Create two empty sides to type or paste into (Ctrl+N)");
    EXPECT_EQ(button("tavlon.welcome.newComparison")->accessibleName(), "New Empty Comparison");
    QAction* pasteItem = commands->action(MenuCommand::paste);
    // The enabled state of menu items is worked out on refresh, so it has to run before the state
    // is read.
    commands->refresh();
    EXPECT_TRUE(pasteItem->isEnabled());

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted text\n"));
    // Sent to the window and not to a widget, so that the key takes the shortcut route to the menu
    // item.
    QTest::keyClick(window->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(opened().size(), 1);
    // The left side is a real file on disk, and its content must match the clipboard, final
    // newline included.
    const QString left = opened().first().sideURLs().first;
    EXPECT_TRUE(ScratchComparison::isScratch(opened().first()));
    QFile written(left);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "pasted text\n");

    // In front of a comparison the item is no longer the welcome screen's.
    commands->refresh();
    EXPECT_FALSE(pasteItem->isEnabled());
    store->openBlankTab();
    commands->refresh();
    EXPECT_TRUE(pasteItem->isEnabled());
    QGuiApplication::clipboard()->clear();
    // Looked up again, since the blank tab shows another welcome screen than the one the first
    // pointer came from.
    click(paste = button("tavlon.welcome.pasteComparison"));
    EXPECT_EQ(opened().size(), 1) << "no text on the clipboard opens nothing";
}

// Recents ------------------------------------------------------------------------------------

TEST_F(WelcomeViewTest, AnEmptyListShowsItsEmptyStateAndFillsWhenAnotherWindowRecords)
{
    showWindow();
    auto* recents = find<RecentComparisonsList>(QStringLiteral("tavlon.welcome.recents"));
    ASSERT_NE(recents, nullptr);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("tavlon.welcome.noRecents"))->isVisible());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("tavlon.welcome.clearRecents"))->isVisible());
    // The empty state holds more than one child label at most by design of its layout; the
    // sentence is in the last one found.
    auto* emptyText = find<QWidget>(QStringLiteral("tavlon.welcome.noRecents"))->findChildren<QLabel*>().last();
    EXPECT_EQ(emptyText->text(), "No recent comparisons yet");

    // Another window's store shares the recents.
    std::unique_ptr<SessionStore> other = fixture.makeStore();
    // Opened in the other store, so this window gets a new row but no new tab: opened() below
    // reads this window's store and stays empty.
    other->open(ComparisonRequest::fileDiff(file("x.txt"), file("y.txt")));

    // The row appears in the list found earlier, without the screen being built again.
    ASSERT_EQ(recents->rows().size(), 1);
    EXPECT_TRUE(recents->rows().first()->isVisible());
    EXPECT_EQ(recents->rows().first()->model().title, "x.txt \u2194 y.txt");
    EXPECT_FALSE(find<QWidget>(QStringLiteral("tavlon.welcome.noRecents"))->isVisible());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("tavlon.welcome.clearRecents"))->isVisible());
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(WelcomeViewTest, ARowOpensItsComparisonAndARowWhoseFileWentIsRemovedWithAnAlert)
{
    // Recorded first, so it ends up below the other pair: the newest entry is the top row.
    const ComparisonRequest kept = ComparisonRequest::fileDiff(file("k1.txt"), file("k2.txt"));
    const ComparisonRequest gone = ComparisonRequest::fileDiff(file("g1.txt"), file("g2.txt"));
    fixture.recents->recordRecent(kept, {}, false);
    fixture.recents->recordRecent(gone, {}, false);
    showWindow();
    auto* recents = find<RecentComparisonsList>(QStringLiteral("tavlon.welcome.recents"));
    ASSERT_EQ(recents->rows().size(), 2);
    // One lost side is enough; g1.txt is still there.
    QFile::remove(files.filePath("g2.txt"));

    click(recents->rows().first());
    EXPECT_TRUE(opened().isEmpty());
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened.first().messageText, "File Not Found");
    EXPECT_EQ(alerts.opened.first().informativeText,
        "One or more of the files no longer exist. The entry was removed from Recents.");
    EXPECT_EQ(alerts.opened.first().buttons, QStringList { "OK" });
    // The alert belongs to the window whose row was clicked.
    EXPECT_EQ(alerts.openedOn, window.get());
    ASSERT_EQ(fixture.recents->items().size(), 1);
    ASSERT_EQ(recents->rows().size(), 1);

    // With the dead entry gone, the first row is now the pair whose files both exist.
    click(recents->rows().first());
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(opened().first(), kept);
}

// A folder pair reaches Recent whichever way it was opened: from the welcome screen, or as the
// launcher delivers "tavlon DIR1 DIR2" (a folder job, recorded once its scan has run); its row
// then opens the folders again, in a real folder view.
TEST_F(WelcomeViewTest, AFolderComparisonReachesRecentAndItsRowOpensTheFoldersAgain)
{
    // Adds the real folder view to the factories before the window is built with them; otherwise a
    // placeholder would be shown.
    installFolderComparisons(registry.models(), views);
    showWindow();
    // Outside every temporary location: the pair is recorded as it is, not as a snapshot.
    const TempFolder trees(lastingFolderBase() + QStringLiteral("/recent-folders-XXXXXX"));
    const QString left = trees.filePath(QStringLiteral("before tree"));
    const QString right = trees.filePath(QStringLiteral("after tree"));
    // The trees are built for known counts: notes.txt differs on the two sides, giving one
    // modified file, and added.txt exists only on the right, giving one added file.
    trees.write(QStringLiteral("before tree/notes.txt"), "one\n");
    trees.write(QStringLiteral("after tree/notes.txt"), "two\n");
    trees.write(QStringLiteral("after tree/added.txt"), "new\n");
    const ComparisonRequest folders = ComparisonRequest::forItems(left, right);
    ASSERT_TRUE(folders.isFolderDiff());
    const auto shownFolderView = [&]() -> FolderCompareView* {
        // The window may hold folder views that are not in front, so the visible one is picked.
        for (FolderCompareView* view : window->findChildren<FolderCompareView*>()) {
            if (view->isVisible())
                return view;
        }
        return nullptr;
    };
    const auto scanned = [&] {
        FolderCompareView* view = shownFolderView();
        // Both conditions matter: without a tree no result has arrived, and while scanning the
        // tree may still change.
        return view && view->model().tree() && !view->model().isScanning();
    };

    struct Way {
        const char* name;
        std::function<void()> open;
    };
    // The router takes this store for whatever job it is given, although a folder job has no merge
    // files to keep.
    const MergeInputStore mergeInputs(trees.filePath(QStringLiteral("merge-inputs")));
    const Way ways[] = {
        { "dropped on the welcome screen", [&] { ASSERT_TRUE(dropPaths({ left, right })); } },
        { "a folder job of the launcher",
            [&] {
                JobTicket ticket;
                ticket.id = QUuid::createUuid();
                ticket.mode = JobTicket::Mode::folder;
                ticket.roles = { { left, JobTicket::Role::left }, { right, JobTicket::Role::right } };
                ticket.createdAt = QDateTime::currentDateTimeUtc();
                ExternalJobRouter::route(ticket, *store, mergeInputs);
            } },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Starts from an empty list, so that an entry found later was recorded by this way of
        // opening and not by the previous one.
        fixture.recents->clear();
        ASSERT_TRUE(welcome());
        way.open();
        ASSERT_TRUE(waitUntil(scanned));
        // The model writes its root with a trailing slash, though the path was given without one.
        EXPECT_EQ(shownFolderView()->model().leftRoot(), left + QLatin1Char('/'));
        // An entry may follow the end of the scan by a moment, so it is waited for before the
        // exact count is checked.
        ASSERT_TRUE(waitUntil([&] { return !fixture.recents->items().isEmpty(); }));
        ASSERT_EQ(fixture.recents->items().size(), 1);
        EXPECT_EQ(fixture.recents->items().first().request, folders);
        EXPECT_FALSE(fixture.recents->items().first().isSnapshot);

        // Closed, the window greets again with the pair in its list; the row opens the folders.
        store->closeTab(store->activeTabID().value());
        // The store closes the tab, and the window may need a turn of the event loop to show the
        // welcome screen again.
        ASSERT_TRUE(waitUntil([&] { return welcome() != nullptr; }));
        auto* recents = find<RecentComparisonsList>(QStringLiteral("tavlon.welcome.recents"));
        ASSERT_TRUE(recents);
        ASSERT_EQ(recents->rows().size(), 1);
        EXPECT_EQ(recents->rows().first()->model().title, folders.title());
        EXPECT_TRUE(folders.title().contains(QStringLiteral("before tree")));
        EXPECT_EQ(recents->rows().first()->model().iconSystemName, QStringLiteral("folder"));
        click(recents->rows().first());
        // Exactly one session, equal to the original request: the row keeps the folders themselves
        // and not copies of them.
        ASSERT_EQ(opened(), QList<ComparisonRequest> { folders });
        ASSERT_TRUE(waitUntil(scanned));
        EXPECT_EQ(shownFolderView()->model().summary().modified, 1);
        EXPECT_EQ(shownFolderView()->model().summary().added, 1);
        EXPECT_EQ(fixture.recents->items().size(), 1) << "opened again: still one entry, at the top";
        store->closeTab(store->activeTabID().value());
        // Brings the window back to the state that the next way expects at its start.
        ASSERT_TRUE(waitUntil([&] { return welcome() != nullptr; }));
    }
}

TEST_F(WelcomeViewTest, ClearEmptiesTheListAndTheHistoryAtOnce)
{
    fixture.recents->recordRecent(ComparisonRequest::fileDiff(file("a"), file("b")), {}, false);
    const QString history = store->history().directory();
    // A snapshot folder that no recent entry refers to. Clearing has to empty the whole history
    // directory, not just remove what the entries name.
    const QString snapshot = history + QStringLiteral("/SNAPSHOT/left");
    QDir().mkpath(snapshot);
    QFile stray(snapshot + QStringLiteral("/a"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    showWindow();

    click(find<QPushButton>(QStringLiteral("tavlon.welcome.clearRecents")));

    EXPECT_TRUE(fixture.recents->items().isEmpty());
    // Hidden entries are listed too, so a leftover dot file would fail this. A directory that was
    // removed altogether also gives an empty list.
    EXPECT_TRUE(QDir(history).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("tavlon.welcome.noRecents"))->isVisible());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("tavlon.welcome.clearRecents"))->isVisible());
}

// Version and pictures ----------------------------------------------------------------------

TEST(WelcomeView, VersionTextWritesADashForWhatIsMissing)
{
    EXPECT_EQ(WelcomeView::versionText(QStringLiteral("1.4"), QStringLiteral("118")), "Version 1.4 (118)");
    EXPECT_EQ(WelcomeView::versionText(QStringLiteral("1.4"), QVariant()), "Version 1.4 (\u2014)");
    // A number is not taken for a version, and an empty string counts as missing, so both places
    // get the dash.
    EXPECT_EQ(WelcomeView::versionText(QVariant(3), QString()), "Version \u2014 (\u2014)");
}

TEST(WelcomeView, ThePicturesAreBuiltInAndTheLogoFallsBackToTheWindowIconThenASymbol)
{
    EXPECT_FALSE(WelcomeImages::backdrop().isNull());
    EXPECT_FALSE(QImage(WelcomeImages::logoPath()).isNull());
    EXPECT_FALSE(WelcomeImages::logo().isNull());
    QPixmap iconPixmap(8, 8);
    iconPixmap.fill(Qt::red);
    const QIcon windowIcon(iconPixmap);
    // Copies of a QIcon share their cache key, so equal keys mean that the window icon itself was
    // returned and not a redrawn picture.
    EXPECT_EQ(WelcomeImages::logoFrom(QImage(), windowIcon).cacheKey(), windowIcon.cacheKey());
    // With neither image nor window icon, the last fallback still has to produce something to
    // draw.
    EXPECT_FALSE(WelcomeImages::logoFrom(QImage(), QIcon()).isNull());
}

} // namespace
