/*
 * Checks the gallery browser, from the plain functions that filter items and word the labels up to
 * the sheet opened from the syntax pane. In the sheet tests a canned catalogue goes from the test
 * server through a loader into the view, which turns it into rows that are looked up by object
 * name. Clicking Install sends an item on to the theme store, or ends in an alert. Loads and
 * installs finish later on the event loop, so the tests wait for a state before they read widgets,
 * and they flush deferred deletions so that replaced rows are not found.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include "Preferences/GalleryBrowserView.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SyntaxSettingsView.h"
#include "Syntax/GalleryLoader.h"
#include "Syntax/GalleryServer.h"

using namespace tavlon;
using tavlon::testing::CachesHere;
using tavlon::testing::GalleryServer;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::waitUntil;
using Kind = GalleryCatalog::Kind;

namespace {

// Derives the summary and file from the name and id, so "Paper" gets "About Paper" and a search
// for "about paper" can match through the summary. Author, base language and extensions stay unset
// for a test to fill in.
GalleryCatalog::Item galleryItem(const char* id, const char* name, std::optional<QString> appearance = std::nullopt)
{
    GalleryCatalog::Item item;
    item.id = QString::fromLatin1(id);
    item.name = QString::fromLatin1(name);
    item.summary = QStringLiteral("About ") + item.name;
    item.file = QStringLiteral("themes/%1.json").arg(item.id);
    item.appearance = std::move(appearance);
    return item;
}

QStringList names(const std::vector<GalleryCatalog::Item>& items)
{
    QStringList list;
    for (const GalleryCatalog::Item& item : items)
        list.append(item.name);
    return list;
}

TEST(GalleryBrowser, WhatIsListedAndWhatTheRowsSay)
{
    GalleryCatalog catalog;
    // One dark item, one light item and one that states no appearance: the dark filter must leave
    // Nord alone, dropping Plain as well as Paper.
    catalog.items = { galleryItem("nord", "Nord", QStringLiteral("dark")),
        galleryItem("paper", "Paper", QStringLiteral("light")), galleryItem("plain", "Plain") };
    catalog.items[1].author = QStringLiteral("Ann Example");
    catalog.items[2].basedOn = QStringLiteral("Python");
    catalog.items[2].extensions = QStringList { QStringLiteral("PYX") };
    const std::optional<GalleryCatalog> held = catalog;
    const std::optional<QString> dark = QStringLiteral("dark");

    EXPECT_EQ(names(visibleGalleryItems(held, Kind::themes, dark, {})), QStringList { "Nord" })
        << "no appearance: hidden";
    EXPECT_EQ(names(visibleGalleryItems(held, Kind::languages, dark, {})).size(), 3) << "languages ignore it";
    // A search of nothing but blanks counts as no search, and without an appearance filter Plain
    // is listed too, so all three remain.
    EXPECT_EQ(names(visibleGalleryItems(held, Kind::themes, std::nullopt, QStringLiteral(" \t "))).size(), 3);
    // The searches reach one item each through different fields: "ann exa" is Paper's author,
    // "python" is what Plain is based on, "pyx" its extension and "about paper" a summary. Upper
    // case sits on the search side in "NORD" and on the item side in "PYX", so case must be
    // ignored both ways.
    for (const char* search : { "NORD", "ann exa", "python", "pyx", "about paper" })
        EXPECT_EQ(visibleGalleryItems(held, Kind::themes, std::nullopt, QString::fromLatin1(search)).size(), 1)
            << search;
    EXPECT_TRUE(visibleGalleryItems(std::nullopt, Kind::themes, std::nullopt, {}).empty());

    // The first argument decides before the search does: while it is false, the "x" plays no part
    // in the message.
    EXPECT_EQ(galleryEmptyMessage(false, QStringLiteral("x")), QStringLiteral("Nothing to show yet."));
    EXPECT_EQ(galleryEmptyMessage(true, {}), QStringLiteral("Nothing published here yet."));
    // The search is quoted untrimmed, with its two spaces on either side, although blanks alone do
    // not count as a search when filtering.
    EXPECT_EQ(galleryEmptyMessage(true, QStringLiteral("  zz ")), QStringLiteral("No matches for “  zz ”."));

    GalleryCatalog::Item go = galleryItem("go", "Go");
    // Without extensions the monogram comes from the name, in capitals. Once there are some, the
    // first one is shown with a dot, and "mod" has no effect.
    EXPECT_EQ(galleryMonogram(go), QStringLiteral("GO"));
    go.extensions = QStringList { QStringLiteral("go"), QStringLiteral("mod") };
    EXPECT_EQ(galleryMonogram(go), QStringLiteral(".go"));
    EXPECT_EQ(galleryMetaLine(go), QString());
    go.author = QStringLiteral("Ann");
    go.license = QStringLiteral("MIT");
    EXPECT_EQ(galleryMetaLine(go), QStringLiteral("by Ann · MIT"));
}

// Three items for three outcomes of an install: a good theme with capitals in its id, one that
// declares 5000000 bytes and is refused for its size, and one whose file does not parse. Tests
// pick items by position (0 and 2), so the order matters. Just the first states an appearance,
// which is why the light filter finds nothing.
const QByteArray catalogJSON = R"({"schema": 1, "kind": "themes", "updated": "2026-12-01", "items": [
    {"id": "Harbor-Night", "name": "Harbor Night", "summary": "Dark and calm", "file": "themes/harbor-night.json",
     "appearance": "dark", "preview": {"background": "#101018", "keyword": "#ff0000", "string": "#00ff00"}},
    {"id": "huge", "name": "Huge", "summary": "Too big", "file": "themes/huge.json", "bytes": 5000000},
    {"id": "broken", "name": "Broken", "summary": "Not a theme", "file": "themes/x.json"}
]})";

struct GalleryFixture : PreferencesFixture {
    GalleryFixture()
    {
        // No answer is set up for huge.json, because its install must be refused before a request
        // goes out.
        server.answer(QStringLiteral("/gallery/themes.json"), { 200, catalogJSON });
        server.answer(QStringLiteral("/gallery/themes/harbor-night.json"),
            { 200, tavlon::testing::themeFile("Harbor Night", "dark", "#101018") });
        server.answer(QStringLiteral("/gallery/themes/x.json"), { 200, "{ not json" });
    }
    // The view works with the fixture's stores, loader and alerts, so a test declares it after the
    // fixture and it is destroyed first.
    std::unique_ptr<GalleryBrowserView> sheet(Kind kind = Kind::themes)
    {
        auto view = std::make_unique<GalleryBrowserView>(kind, themes, languages, loader, alerts);
        view->show();
        return view;
    }
    // Rows replaced by a redraw go on the next turn of the event loop: let them go first.
    template <class Widget> static Widget* find(const QWidget& view, const char* name)
    {
        // Restricted to deferred deletions, so no other posted event is delivered by a mere
        // lookup. Without it, findChild could return an outgoing row that has the same name as its
        // replacement.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.findChild<Widget*>(QStringLiteral("tavlon.gallery.") + QString::fromLatin1(name));
    }
    // The install buttons of all rows share one object name, so the search has to start from the
    // row. The result is null when the row is missing or shows no install button, so wait for the
    // list before clicking.
    static QPushButton* installButton(const QWidget& view, const char* id)
    {
        QWidget* row = find<QWidget>(view, (QByteArray("row.") + id).constData());
        return row ? row->findChild<QPushButton*>(QStringLiteral("tavlon.gallery.install")) : nullptr;
    }

    CachesHere caches;
    GalleryServer server;
    // Must stay below the server: members are built in declaration order and this initialiser
    // calls server.base(). Destruction runs the other way, so the loader goes before the server.
    GalleryLoader loader { server.base() };
};

TEST(GalleryBrowser, OfflineShowsTheCachedListAtOnceOrSaysThereIsNothing)
{
    {
        // Offline without a cache.
        GalleryFixture f;
        // Being offline is imitated with a base path for which the server has no answers, so the
        // fetch fails while the server keeps running.
        GalleryLoader offline(f.server.base(QStringLiteral("/nowhere/")));
        GalleryBrowserView view(Kind::themes, f.themes, f.languages, offline, f.alerts);
        view.show();
        EXPECT_TRUE(f.find<QProgressBar>(view, "spinner")->isVisible()) << "nothing to show while it loads";
        ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }, 10000));
        EXPECT_EQ(f.find<QLabel>(view, "empty")->text(), QStringLiteral("Nothing to show yet."));
        EXPECT_TRUE(f.find<QLabel>(view, "caption")->isVisible());
        EXPECT_EQ(f.find<QLabel>(view, "status")->text(), QStringLiteral("Couldn't reach the gallery."));
        EXPECT_TRUE(f.find<QLabel>(view, "statusIcon")->isVisible());
        EXPECT_GE(
            f.find<QLabel>(view, "caption")->height(), 2 * f.find<QLabel>(view, "caption")->fontMetrics().height())
            << "the caption wraps onto lines of its own";
    }
    GalleryFixture f;
    // A fetch fills the cache; offline, the next sheet shows that list at once.
    {
        // The inner scope closes this sheet before the offline one opens. That one also gets a
        // loader of its own, so its three rows can come from nowhere but the cache.
        auto online = f.sheet();
        ASSERT_TRUE(waitUntil([&] { return !online->isLoading(); }, 10000));
        EXPECT_EQ(f.find<QLabel>(*online, "status")->text(), QStringLiteral("Updated 2026-12-01"));
        EXPECT_EQ(f.find<QListWidget>(*online, "list")->count(), 3);
    }
    GalleryLoader offline(f.server.base(QStringLiteral("/nowhere/")));
    GalleryBrowserView view(Kind::themes, f.themes, f.languages, offline, f.alerts);
    view.show();
    // Checked before the event loop runs again: the cached rows must be there as soon as the sheet
    // is shown, while the fetch is still going.
    EXPECT_TRUE(view.isLoading());
    EXPECT_EQ(f.find<QListWidget>(view, "list")->count(), 3) << "the cached list, no spinner";
    EXPECT_TRUE(f.find<QListWidget>(view, "list")->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }, 10000));
    EXPECT_EQ(f.find<QLabel>(view, "status")->text(), QStringLiteral("Showing the last list Tavlon downloaded."));

    // Searching and filtering never fetch; the empty state names the search as typed.
    const qsizetype requests = f.server.requests.size();
    // No item states "light", so the list empties with no search typed, and the message is the one
    // for an empty list.
    f.find<QToolButton>(view, "appearance.light")->click();
    EXPECT_EQ(f.find<QLabel>(view, "empty")->text(), QStringLiteral("Nothing published here yet."));
    EXPECT_FALSE(f.find<QLabel>(view, "caption")->isVisible());
    f.find<QToolButton>(view, "appearance.all")->click();
    f.find<QLineEdit>(view, "search")->setText(QStringLiteral("zebra"));
    EXPECT_EQ(f.find<QLabel>(view, "empty")->text(), QStringLiteral("No matches for “zebra”."));
    EXPECT_EQ(f.server.requests.size(), requests);
}

TEST(GalleryBrowser, AnOlderLoadEndingLateChangesNothing)
{
    GalleryFixture f;
    // Held requests stay unanswered until released. Opening the sheet starts one load and the
    // reload click a second, hence the two waiting requests.
    f.server.hold(QStringLiteral("/gallery/themes.json"));
    auto view = f.sheet();
    f.find<QPushButton>(*view, "reload")->click();
    ASSERT_TRUE(waitUntil([&] { return f.server.waiting() == 2; }, 10000));
    // The newer load succeeds; then the older one fails.
    f.server.releaseNewest();
    ASSERT_TRUE(waitUntil([&] { return view->catalog().has_value(); }, 10000));
    // Set after the newer request got its answer, so that this 404 goes to the older one still
    // being held.
    f.server.answer(QStringLiteral("/gallery/themes.json"), { 404, "gone" });
    f.server.release(QStringLiteral("/gallery/themes.json"));
    // A load that is rightly ignored leaves nothing to wait for, so a fixed pause gives the late
    // failure time to do harm.
    QTest::qWait(200);
    EXPECT_FALSE(view->loadFailed());
    EXPECT_EQ(f.find<QLabel>(*view, "status")->text(), QStringLiteral("Updated 2026-12-01"));
}

TEST(GalleryBrowser, InstallsArriveAndFailuresAreAlerts)
{
    GalleryFixture f;
    auto view = f.sheet();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }, 10000));

    f.installButton(*view, "Harbor-Night")->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The row is looked up afresh on each poll, since a finished install redraws the list
            // and a pointer kept from before would dangle.
            return f.find<QWidget>(*view, "row.Harbor-Night")
                && f.find<QWidget>(*view, "row.Harbor-Night")
                       ->findChild<QToolButton*>(QStringLiteral("tavlon.gallery.installed"));
        },
        10000));
    EXPECT_TRUE(view->isInstalled(view->catalog()->items[0])) << "the store's id is the gallery's, lower-cased";

    f.installButton(*view, "huge")->click();
    ASSERT_TRUE(waitUntil([&] { return f.alerts.hasOpenDialog(); }, 10000));
    EXPECT_EQ(f.alerts.opened.last().messageText, QStringLiteral("That file is too large to install."));
    EXPECT_FALSE(f.server.requests.contains(QStringLiteral("/gallery/themes/huge.json"))) << "refused before asking";
    // The alert has to be answered before the next install; otherwise the next wait for an open
    // dialog would end at once on this old one.
    f.alerts.answerOpenDialog(QStringLiteral("OK"));

    f.installButton(*view, "broken")->click();
    ASSERT_TRUE(waitUntil([&] { return f.alerts.hasOpenDialog(); }, 10000));
    EXPECT_EQ(f.alerts.opened.last().messageText, QStringLiteral("“x.json” isn't a theme Tavlon can read."));
    EXPECT_EQ(f.alerts.opened.last().informativeText,
        QStringLiteral("Tavlon reads VS Code / shiki theme JSON and TextMate .tmTheme files."));
    f.alerts.answerOpenDialog(QStringLiteral("OK"));
    EXPECT_TRUE(f.installButton(*view, "broken")) << "the row offers Install again";
}

TEST(GalleryBrowser, EachRunningInstallKeepsItsRowBusyAndOutlivesTheSheet)
{
    GalleryFixture f;
    // Replaces the unreadable answer from the fixture, so that the item with the id "broken" can
    // be installed in this test.
    f.server.answer(
        QStringLiteral("/gallery/themes/x.json"), { 200, tavlon::testing::themeFile("Other", "light", "#fff") });
    f.server.hold(QStringLiteral("/gallery/themes/harbor-night.json"));
    f.server.hold(QStringLiteral("/gallery/themes/x.json"));
    auto view = f.sheet();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }, 10000));
    const GalleryCatalog::Item harbor = view->catalog()->items[0];
    const GalleryCatalog::Item other = view->catalog()->items[2];
    // Harbor is asked for twice while its first install is still running. The repeat must be
    // dropped, which shows below as two progress bars and a single request for its file.
    view->install(harbor);
    view->install(other);
    view->install(harbor);
    EXPECT_TRUE(view->isInstalling(harbor.id));
    EXPECT_TRUE(view->isInstalling(other.id));
    // Starting an install redraws the rows, and the bars of outgoing rows would be counted too if
    // they were not deleted first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChildren<QProgressBar*>(QStringLiteral("tavlon.gallery.installing")).size(), 2);
    // Both requests must have reached the server before the sheet is destroyed, or the test would
    // not cover closing in mid-install.
    ASSERT_TRUE(
        waitUntil([&] { return f.server.requests.count(QStringLiteral("/gallery/themes/x.json")) == 1; }, 10000));
    EXPECT_EQ(f.server.requests.count(QStringLiteral("/gallery/themes/harbor-night.json")), 1) << "not fetched twice";

    // The sheet closes while the server still holds the answers: the themes still arrive.
    view.reset();
    f.server.release(QStringLiteral("/gallery/themes/harbor-night.json"));
    f.server.release(QStringLiteral("/gallery/themes/x.json"));
    ASSERT_TRUE(waitUntil([&] { return f.themes.userInstalledChoices().size() == 2; }, 10000));
}

TEST(GalleryBrowser, TheSyntaxPaneOpensASheetForEachKind)
{
    GalleryFixture f;
    SyntaxSettingsView pane({ f.themes, f.languages, f.panels, f.alerts, f.workspace, f.loader });
    pane.show();
    pane.findChild<QPushButton*>(QStringLiteral("tavlon.settings.syntax.browseLanguages"))->click();
    auto* languages = pane.findChild<GalleryBrowserView*>();
    ASSERT_TRUE(languages);
    EXPECT_EQ(languages->windowTitle(), QStringLiteral("Language Gallery"));
    EXPECT_FALSE(f.find<QToolButton>(*languages, "appearance.dark")) << "languages have no appearance";
    f.find<QPushButton>(*languages, "done")->click();
    // Lets the closed language sheet go, so that the next findChild cannot return it in place of
    // the theme sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pane.findChild<QPushButton*>(QStringLiteral("tavlon.settings.syntax.browseThemes"))->click();
    auto* themes = pane.findChild<GalleryBrowserView*>();
    ASSERT_TRUE(themes);
    EXPECT_EQ(themes->windowTitle(), QStringLiteral("Theme Gallery"));
    EXPECT_EQ(themes->size(), QSize(620, 520));
}

} // namespace
