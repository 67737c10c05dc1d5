/*
 * Tests the feed decoder, the color parser, the catalog with its cache, and the widgets, from raw
 * JSON to what is shown or opened. The catalog tests run against a local HTTP server and a
 * temporary folder; each sets a response, starts a load and waits for it to end before it looks at
 * the result. Loads are asynchronous, so a check made without that wait would see the earlier
 * state. The widget tests find rows and labels by object name, which makes those names part of
 * what the tests rely on.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>

#include "AppsCatalog.h"
#include "ImageFiles.h"
#include "LocalHttpServer.h"
#include "OrbAppsViews.h"
#include "TestSupport.h"

using namespace orb;
using tavlon::testing::LocalHttpServer;
using tavlon::testing::waitUntil;

namespace {

// One feed covers several rules: a key nobody knows, optional keys left out in the first entry and
// given as null in the second, and a subtitle that has to come from the description.
const QByteArray twoApps = R"json({"schema": 1, "unknown": [1, 2],
  "apps": [
    {"slug": "tavlon", "name": "Tavlon", "url": "https://hollowmere.dev/tavlon"},
    {"slug": "lumen", "name": "Lumen", "tagline": null, "description": "Lights", "url": "https://hollowmere.dev/lumen",
     "icon": null, "color": "#1A2B3C"}
  ]})json";

// googletest builds a new fixture for each test, so no cache file and no request count carries
// over. Catalogs and views are locals of the test bodies and are gone before the folder and the
// server are.
class CatalogTest : public ::testing::Test {
protected:
    // Only names the path: the "cache" folder is not created here, so the catalog has to make it
    // before it can write.
    QString cacheFile() const { return folder_.filePath(QStringLiteral("cache/orb-apps.json")); }
    QUrl feed() const { return server_.url(QStringLiteral("/apps.json")); }
    void serve(int status, const QByteArray& body) { server_.setResponse(QStringLiteral("/apps.json"), { status, body }); }
    // Returns true at once when no load is running, so it belongs after the call that starts one.
    // False means that 20 seconds were not enough.
    bool settle(AppsCatalog& catalog) { return waitUntil([&] { return !catalog.isLoading(); }, 20000); }

    QTemporaryDir folder_;
    LocalHttpServer server_;
};

} // namespace

TEST(AppsFeed, DecodesStrictly)
{
    const auto feed = AppsFeed::decode(twoApps);
    ASSERT_TRUE(feed.has_value());
    ASSERT_EQ(feed->apps.size(), 2);
    EXPECT_EQ(feed->apps[1].subtitle(), QStringLiteral("Lights"));
    EXPECT_FALSE(feed->apps[1].icon.has_value());
    EXPECT_TRUE(feed->apps[0].color.isEmpty());
    // Puts the fragment straight after the name, which is why each fragment starts with its own
    // comma; the empty one leaves the entry without a "url".
    const auto withURL = [](const char* url) {
        return QByteArray(R"({"schema": 1, "apps": [{"slug": "x", "name": "X")") + url + "}]}";
    };
    for (const char* bad : { "", R"(, "url": null)", R"(, "url": 7)", R"(, "url": "not a url with spaces")",
             R"(, "url": "https://x.dev", "icon": 3)", R"(, "url": "https://x.dev", "tagline": 1)" })
        EXPECT_FALSE(AppsFeed::decode(withURL(bad)).has_value()) << bad;
    EXPECT_TRUE(AppsFeed::decode(withURL(R"(, "url": "https://x.dev", "icon": "https://x.dev/i.png")")).has_value());
    EXPECT_FALSE(AppsFeed::decode("<html>Not Found</html>").has_value());
    // A schema no 64-bit integer holds is refused, not cast out of range.
    for (const char* schema : { "4.4e36", "-4.4e36", "9223372036854775808", "1e400", "1.5" })
        EXPECT_FALSE(AppsFeed::decode(QByteArray(R"({"apps": [], "schema": )") + schema + "}").has_value()) << schema;
    // The lower limit itself fits a 64-bit integer and must come through exactly, while
    // 9223372036854775808, one above the upper limit, is refused above.
    EXPECT_EQ(AppsFeed::decode(R"({"apps": [], "schema": -9223372036854775808})")->schema,
        std::numeric_limits<qint64>::min());

    // The doubled list is tavlon, lumen, tavlon, lumen. Leaving out "TAVLON" must drop both
    // matches, not just the first, and keep both lumen entries.
    const QList<AppsFeed::Entry> kept = AppsFeed::excluding(feed->apps + feed->apps, QStringLiteral("TAVLON"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].slug, QStringLiteral("lumen"));
}

TEST(AppsFeed, HexColors)
{
    const QColor expected(0x1A, 0x2B, 0x3C);
    // A leading space and a trailing tab are accepted, as is a missing "#".
    for (const char* same : { "#1A2B3C", "1a2b3c", " #1A2B3C\t" })
        EXPECT_EQ(hexColor(QString::fromUtf8(same)), expected) << same;
    // Three and eight digits and color names are forms QColor itself can parse, but the feed's
    // format does not include them. A trailing line break is refused although a tab is not.
    for (const char* none : { "#123", "#1A2B3C4D", "##1A2B3C", "", "red", "1A2B3C\n" })
        EXPECT_EQ(hexColor(QString::fromUtf8(none)), std::nullopt) << none;
}

TEST(AppsFeed, TheFeedAddressComesFromTheEnvironmentOnce)
{
    EXPECT_EQ(AppsCatalog::feedURL(QString()), QUrl(QStringLiteral("https://hollowmere.dev/apps.json")));
    EXPECT_EQ(AppsCatalog::feedURL(QStringLiteral("http://127.0.0.1:9/a.json")), QUrl(QStringLiteral("http://127.0.0.1:9/a.json")));
    qputenv("ORB_APPS_FEED_URL", "http://127.0.0.1:9/first.json");
    const QUrl first = AppsCatalog::defaultFeedURL();
    qputenv("ORB_APPS_FEED_URL", "http://127.0.0.1:9/second.json");
    // Compares two calls and names no address, so it holds even if an earlier call in the same
    // process had already settled the value.
    EXPECT_EQ(AppsCatalog::defaultFeedURL(), first);
    qunsetenv("ORB_APPS_FEED_URL");
}

TEST_F(CatalogTest, LoadsCachesAndKeepsWhatItHas)
{
    // Offline and empty: the failure shows.
    {
        AppsCatalog catalog(cacheFile());
        // The test counts on nothing listening at port 1, so that the connection fails without
        // leaving the machine.
        catalog.reload(QUrl(QStringLiteral("http://127.0.0.1:1/apps.json")));
        ASSERT_TRUE(settle(catalog));
        EXPECT_TRUE(catalog.loadError().has_value());
        EXPECT_FALSE(catalog.hasLoaded());
    }
    // An error page fails as undecodable; a valid feed under 500 is accepted and cached byte for byte.
    AppsCatalog catalog(cacheFile());
    serve(404, "<html>Not Found</html>");
    catalog.reload(feed());
    ASSERT_TRUE(settle(catalog));
    EXPECT_TRUE(catalog.loadError()->contains(QStringLiteral("can't be read")));
    serve(500, twoApps);
    catalog.loadIfNeeded(feed());
    ASSERT_TRUE(settle(catalog));
    // The first request got the 404 page, the second is this one; a failed load must not count as
    // the one that was needed.
    EXPECT_EQ(server_.requestCount(QStringLiteral("/apps.json")), 2) << "loadIfNeeded fetches after a failure";
    EXPECT_EQ(catalog.apps().size(), 2);
    EXPECT_FALSE(catalog.loadError().has_value());
    QFile cached(cacheFile());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), twoApps);
    // If a load had started, isLoading() would be true right after the call, so no wait is needed
    // to see that none did.
    catalog.loadIfNeeded(feed());
    EXPECT_FALSE(catalog.isLoading()) << "nothing more after a success";

    // A bad feed later keeps the list and the cache.
    serve(200, R"({"schema": 1, "apps": [{"slug": "x", "name": "X", "url": 7}]})");
    catalog.reload(feed());
    ASSERT_TRUE(settle(catalog));
    EXPECT_EQ(catalog.apps().size(), 2);
    // With a list to show, the failure is not reported, which keeps the views on their entries.
    EXPECT_FALSE(catalog.loadError().has_value());

    // A new catalog starts from the cache and, offline, keeps it without a message.
    AppsCatalog restarted(cacheFile());
    // Checked before any load is started, so the two entries can only come from the cache file.
    EXPECT_EQ(restarted.apps().size(), 2);
    restarted.reload(QUrl(QStringLiteral("http://127.0.0.1:1/apps.json")));
    ASSERT_TRUE(settle(restarted));
    EXPECT_FALSE(restarted.loadError().has_value());
}

TEST_F(CatalogTest, ASecondReloadWhileOneRunsAsksNothing)
{
    server_.setResponse(QStringLiteral("/apps.json"), { 200, twoApps, "application/json", true });
    AppsCatalog catalog(cacheFile());
    catalog.reload(feed());
    // The second reload must fall inside the first load, so the test waits until the server has
    // seen the first request.
    ASSERT_TRUE(waitUntil([&] { return server_.requestCount(QStringLiteral("/apps.json")) == 1; }, 20000));
    catalog.reload(feed());
    // Gives an unwanted second request time to reach the server before the requests are counted.
    QTest::qWait(100);
    EXPECT_EQ(server_.requestCount(QStringLiteral("/apps.json")), 1);
    EXPECT_TRUE(catalog.isLoading());
}

TEST_F(CatalogTest, TheViewsShowTheListTheFailureOrTheBusyIndicator)
{
    QList<QUrl> opened;
    // Records the addresses instead of opening a browser. The function refers to the local list,
    // so it is taken out again at the end of the test.
    setWebAddressOpener([&](const QUrl& url) { opened.append(url); });
    AppsCatalog catalog(cacheFile());
    serve(404, "<html>Not Found</html>");
    OrbAppsView view(QStringLiteral("tavlon"), feed(), catalog);
    // Building the view starts no load; the one that fails below is started by show().
    EXPECT_EQ(view.layout(), OrbAppsView::Layout::busy);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.layout() == OrbAppsView::Layout::failure; }, 20000));

    // Only the current application listed: the (empty) list after a success, never a spinner for good.
    serve(200, R"json({"schema": 1, "apps": [{"slug": "Tavlon", "name": "Tavlon", "url": "https://hollowmere.dev/tavlon"}]})json");
    // The feed writes the slug as "Tavlon" and the view was given "tavlon", so this also covers
    // leaving out the current application whatever the letter case.
    catalog.reload(feed());
    ASSERT_TRUE(settle(catalog));
    EXPECT_EQ(view.layout(), OrbAppsView::Layout::list);
    OrbAppsMenu menu(QStringLiteral("tavlon"), QStringLiteral("More Apps"), catalog);
    QStringList items;
    for (QAction* action : menu.actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList { "-", "Visit HollowMere Website" }));

    serve(200, twoApps);
    catalog.reload(feed());
    ASSERT_TRUE(settle(catalog));
    auto* row = view.findChild<AppRow*>(QStringLiteral("orb.apps.row.lumen"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(view.findChild<AppRow*>(QStringLiteral("orb.apps.row.tavlon")), nullptr);
    EXPECT_EQ(row->toolTip(), QStringLiteral("Open Lumen on hollowmere.dev"));
    EXPECT_EQ(row->tint(), QColor(0x1A, 0x2B, 0x3C));
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://hollowmere.dev/lumen")) });
    openWebAddress(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(opened.size(), 1) << "only web addresses open";
    setWebAddressOpener({});
}

// An icon's bytes are decoded only when its blocks lie in them: a PNG of 155 bytes whose text chunk
// declares 1.9 GB, before or after its image data, is refused without the reader allocating it.
TEST(AppRow, AnIconIsDecodedOnlyWhenItsBlocksLieInIt)
{
    namespace images = tavlon::testing::images;
    // The counterpart to the refusals below: a text chunk that does lie within the bytes must not
    // cost the icon.
    EXPECT_EQ(AppRow::decodedIcon(images::pngHolding("tEXt", QByteArray("Title\0icon", 10))).size(), QSize(16, 16));
    EXPECT_TRUE(AppRow::decodedIcon(images::written("png", 2000, 10)).isNull()) << "larger than an icon";
    for (const bool afterImageData : { false, true }) {
        QPixmap icon;
        const long peakKiB = tavlon::testing::residentPeakIncreaseKiB(
            [&] { icon = AppRow::decodedIcon(images::pngDeclaring("tEXt", 1'929'969'701, afterImageData)); });
        EXPECT_TRUE(icon.isNull());
        // A negative result would also pass the upper limit below, so it is ruled out first.
        ASSERT_GE(peakKiB, 0) << "the peak could not be measured";
        // The limit is 100 MiB. Allocating the declared length would add about 1,884,736 KiB, more
        // than eighteen times that.
        EXPECT_LT(peakKiB, 100 * 1024) << "the declared length was allocated";
    }
}

TEST_F(CatalogTest, FeedTextsShowAsTextInTheFailureTheTooltipAndTheMenu)
{
    // A feed refused for an entry whose slug is markup: the failure quotes the slug as text.
    AppsCatalog catalog(cacheFile());
    serve(200, R"json({"schema": 1, "apps": [{"slug": "<img src='file:///etc/hosts'><b>x</b>", "name": "X",
        "url": "not a url"}]})json");
    OrbAppsView view(QStringLiteral("tavlon"), feed(), catalog);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.layout() == OrbAppsView::Layout::failure; }, 20000));
    auto* failure = view.findChild<QLabel*>(QStringLiteral("orb.apps.failureText"));
    ASSERT_TRUE(failure->text().contains(QStringLiteral("<b>x</b>"))) << failure->text().toStdString();
    // text() returns the string as it was set, whatever the format, so the check above can't tell
    // how it is drawn; this one does.
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);

    // Names with markup and with "&": the row's tooltip and the menu item show them as written.
    serve(200, R"json({"schema": 1, "apps": [
        {"slug": "tj", "name": "Tom & Jerry", "url": "https://hollowmere.dev/tj"},
        {"slug": "markup", "name": "<i>Slanted</i>", "url": "https://hollowmere.dev/m"}]})json");
    catalog.reload(feed());
    ASSERT_TRUE(settle(catalog));
    ASSERT_EQ(catalog.apps().size(), 2);
    auto* plain = view.findChild<AppRow*>(QStringLiteral("orb.apps.row.tj"));
    auto* markup = view.findChild<AppRow*>(QStringLiteral("orb.apps.row.markup"));
    ASSERT_TRUE(plain && markup);
    EXPECT_EQ(plain->toolTip(), QStringLiteral("Open Tom & Jerry on hollowmere.dev"));
    QTextDocument shown;
    // Reads the tooltip as the rich text it has become: the tags must come out as characters.
    shown.setHtml(markup->toolTip());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Open <i>Slanted</i> on hollowmere.dev"))
        << "the tooltip shows the name's characters, not its markup";

    // The item's own text is "Tom && Jerry". With a single "&" the mark would be taken out, and
    // the name would lose its ampersand.
    OrbAppsMenu menu(QStringLiteral("tavlon"), QStringLiteral("More Apps"), catalog);
    QStringList items;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator())
            items.append(action->iconText()); // the text shown, access-key marks taken out
    }
    EXPECT_EQ(items, (QStringList { "Tom & Jerry", "<i>Slanted</i>", "Visit HollowMere Website" }));
}
