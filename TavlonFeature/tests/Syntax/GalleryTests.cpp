/*
 * Checks how gallery catalogs and items are fetched, limited, cached and read. Most loader tests
 * start a GalleryServer, give it an answer for a path and call fetch or download, which turn the
 * loader's callbacks into plain return values by waiting for them. The outcome is then compared by
 * error kind, by content or by the list of requests the server saw. The catalog test at the end
 * needs no server and decodes its text directly.
 */
#include <gtest/gtest.h>

#include "Support/ApplicationFolders.h"
#include "Syntax/GalleryCatalog.h"
#include "Syntax/GalleryLoader.h"
#include "Syntax/GalleryServer.h"
#include "TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

using namespace tavlon;
using tavlon::testing::CachesHere;
using tavlon::testing::GalleryServer;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

// Runs until the callback has filled the result or the limit is reached. On a timeout the
// expectation fails and the empty optional is returned, so the caller must supply a value of its
// own.
template <class T> std::optional<T> wait(std::optional<T>& result)
{
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    return result;
}

std::expected<GalleryCatalog, GalleryError> fetch(GalleryLoader& loader, GalleryCatalog::Kind kind)
{
    std::optional<std::expected<GalleryCatalog, GalleryError>> result;
    loader.fetchCatalog(kind, [&result](auto outcome) { result = std::move(outcome); });
    // A missing answer becomes a transferFailed error, so the test goes on with a proper failure
    // and never reads an empty optional. None of the tests expects this kind, which keeps a
    // timeout from passing as a wanted error.
    return wait(result).value_or(std::unexpected(GalleryError { GalleryError::Kind::transferFailed, "no answer" }));
}

std::expected<QByteArray, GalleryError> download(GalleryLoader& loader, const GalleryCatalog::Item& item)
{
    std::optional<std::expected<QByteArray, GalleryError>> result;
    loader.downloadItem(item, [&result](auto outcome) { result = std::move(outcome); });
    return wait(result).value_or(std::unexpected(GalleryError { GalleryError::Kind::transferFailed, "no answer" }));
}

// The bytes are the size a catalog declares for the item; left out, only the download itself can
// show that an item is too large.
GalleryCatalog::Item item(const QString& file, std::optional<qint64> bytes = std::nullopt)
{
    GalleryCatalog::Item made;
    made.id = QStringLiteral("x");
    made.name = QStringLiteral("X");
    made.summary = QStringLiteral("s");
    made.file = file;
    made.bytes = bytes;
    return made;
}

// Besides two good items this holds what decoding has to put up with: unknown fields at both
// levels, a null date, and a homepage that is dropped without losing its item.
const QByteArray themesCatalog = R"({
  "schema": 1, "kind": "themes", "updated": null, "extra": {"ignored": true},
  "items": [
    {"id": "nord", "name": "Nord", "summary": "Arctic", "file": "themes/nord.json", "appearance": "dark",
     "homepage": "https://example.org/nord", "unknown": 1},
    {"id": "paper", "name": "Paper", "summary": "Light", "file": "themes/paper.json", "appearance": "light",
     "homepage": "file:///etc/passwd"}
  ]
})";

} // namespace

TEST(GalleryLoaderTest, BaseAddressesResolveInsideTheBase)
{
    for (const QString& value :
        { QStringLiteral("http://127.0.0.1:8123/g"), QStringLiteral("http://127.0.0.1:8123/g/") }) {
        const QUrl base = GalleryLoader::baseURL(value);
        EXPECT_EQ(base.toString(), QStringLiteral("http://127.0.0.1:8123/g/"));
        EXPECT_EQ(base.resolved(QUrl(QStringLiteral("themes.json"))).toString(),
            QStringLiteral("http://127.0.0.1:8123/g/themes.json"));
        EXPECT_EQ(GalleryLoader::itemURL(base, item(QStringLiteral("t/a.json")))->toString(),
            QStringLiteral("http://127.0.0.1:8123/g/t/a.json"));
    }
    EXPECT_EQ(GalleryLoader::baseURL(QStringLiteral("http://exa mple.com/")), GalleryLoader::defaultBaseURL());
    EXPECT_EQ(GalleryLoader::baseURL(QStringLiteral("no scheme at all")), GalleryLoader::defaultBaseURL());
    EXPECT_EQ(GalleryLoader::baseURL(std::nullopt), GalleryLoader::defaultBaseURL());
    EXPECT_EQ(GalleryLoader::defaultBaseURL().scheme(), QStringLiteral("https"));
    EXPECT_TRUE(GalleryLoader::defaultBaseURL().path().endsWith(u'/'));
}

TEST(GalleryLoaderTest, CatalogsDecodeStrictlyAndTheGoodOnesAreCached)
{
    CachesHere caches;
    GalleryServer server;
    GalleryLoader loader(server.base());
    // The path depends on the folder override, so it is asked for only after caches has been
    // built.
    const QString cache = *GalleryLoader::cacheFilePath(GalleryCatalog::Kind::themes);

    server.answer(QStringLiteral("/gallery/themes.json"), { 200, themesCatalog });
    const auto catalog = fetch(loader, GalleryCatalog::Kind::themes);
    ASSERT_TRUE(catalog) << catalog.error().description().toStdString();
    EXPECT_EQ(catalog->items.size(), 2u);
    EXPECT_FALSE(catalog->updated.has_value()) << "null reads as absent";
    EXPECT_EQ(catalog->items[0].homepage, QUrl(QStringLiteral("https://example.org/nord")));
    EXPECT_FALSE(catalog->items[1].homepage.has_value()) << "a local file is never a homepage";
    QFile cached(cache);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), themesCatalog) << "byte for byte";
    EXPECT_FALSE(cached.permissions()
        & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther))
        << "the cache is the user's alone";
    cached.close();
    EXPECT_TRUE(GalleryLoader::cachedCatalog(GalleryCatalog::Kind::themes).has_value());

    const std::vector<std::pair<const char*, QByteArray>> rejected {
        { "unknown kind", R"({"schema": 1, "kind": "plugins", "items": []})" },
        { "item without file",
            R"({"schema": 1, "kind": "themes", "items": [{"id": "a", "name": "A", "summary": "s"}]})" },
        { "schema as text", R"({"schema": "1", "kind": "themes", "items": []})" },
        { "bytes as text", R"({"schema": 1, "kind": "themes", "items": [{"id": "a", "name": "A", "summary": "s",
            "file": "a.json", "bytes": "12"}]})" },
        { "not JSON", "<html>" },
    };
    // Each body arrives with status 200, so only the decoding can refuse it. The same path is
    // answered anew every time, and none of the failures may touch the cache written by the good
    // catalog above.
    for (const auto& [name, body] : rejected) {
        server.answer(QStringLiteral("/gallery/themes.json"), { 200, body });
        const auto failed = fetch(loader, GalleryCatalog::Kind::themes);
        ASSERT_FALSE(failed) << name;
        EXPECT_EQ(failed.error().kind, GalleryError::Kind::unreadableCatalog) << name;
    }
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), themesCatalog) << "a bad catalog leaves the old cache";
    cached.close();

    // The body is the good catalog on purpose: the status alone must make the fetch fail.
    server.answer(QStringLiteral("/gallery/themes.json"), { 500, themesCatalog });
    EXPECT_EQ(fetch(loader, GalleryCatalog::Kind::themes).error().kind, GalleryError::Kind::unreachable)
        << "an error status is not a catalog";

    // A themes request answered with a languages catalog is taken as it is.
    const QByteArray languages = R"({"schema": 2, "kind": "languages", "items": []})";
    // The schema number is 2 here and still accepted, while the text "1" was refused above: the
    // type of the field is checked, not this value.
    server.answer(QStringLiteral("/gallery/themes.json"), { 200, languages });
    const auto other = fetch(loader, GalleryCatalog::Kind::themes);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, GalleryCatalog::Kind::languages);
}

TEST(GalleryLoaderTest, ItemsAreCappedBeforeAndWhileTheyArrive)
{
    GalleryServer server;
    GalleryLoader loader(server.base());
    // 4194304 bytes, 4 * 1024 * 1024, is the largest declared size that passes, and one more is
    // refused. The body is only two bytes long, so the declared size is a limit check and not
    // compared with what arrives.
    server.answer(QStringLiteral("/gallery/t/exact.json"), { 200, "{}" });
    EXPECT_EQ(download(loader, item(QStringLiteral("t/exact.json"), 4194304)), QByteArray("{}"));

    server.requests.clear();
    const auto declared = download(loader, item(QStringLiteral("t/big.json"), 4194305));
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error().kind, GalleryError::Kind::tooLarge);
    EXPECT_TRUE(server.requests.isEmpty()) << "refused before any request";

    // Neither item declares a size, so the catalog check cannot help. The first answer sends no
    // Content-Length and is caught only by counting the bytes; the second announces 4194305 in its
    // head.
    server.answer(QStringLiteral("/gallery/t/huge.json"), { 200, QByteArray(4194305, 'x'), false });
    EXPECT_EQ(download(loader, item(QStringLiteral("t/huge.json"))).error().kind, GalleryError::Kind::tooLarge);
    server.answer(QStringLiteral("/gallery/t/long.json"), { 200, QByteArray(4194305, 'x'), true });
    EXPECT_EQ(download(loader, item(QStringLiteral("t/long.json"))).error().kind, GalleryError::Kind::tooLarge);

    server.answer(QStringLiteral("/gallery/t/gone.json"), { 404, "not here" });
    EXPECT_EQ(download(loader, item(QStringLiteral("t/gone.json"))).error().kind, GalleryError::Kind::unreachable)
        << "an error page is never handed on as the item";
}

TEST(GalleryLoaderTest, OnlyHttpsOrThisMachineAndSafeInstallNames)
{
    GalleryServer server;
    GalleryLoader loader(server.base());
    // True only for this one error kind; a success or another kind of failure makes the
    // expectation fail.
    const auto unreachable = [&](const QString& file) {
        const auto result = download(loader, item(file));
        return !result && result.error().kind == GalleryError::Kind::unreachable;
    };
    EXPECT_TRUE(unreachable(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(unreachable(QStringLiteral("http://example.com/a.json"))) << "plain HTTP off this machine";
    EXPECT_TRUE(unreachable(QStringLiteral("ftp://127.0.0.1/a.json")));
    // Percent signs are decoded before a name is judged: this one becomes "..", and the ones below
    // hide a slash and a null character. A path that ends in a slash has no name at all.
    EXPECT_TRUE(unreachable(QStringLiteral("t/%2E%2E")));
    EXPECT_TRUE(unreachable(QStringLiteral("t/")));
    EXPECT_TRUE(unreachable(QStringLiteral("t/a%2Fb.json")));
    EXPECT_TRUE(unreachable(QStringLiteral("t/a%00.json")));

    server.answer(QStringLiteral("/gallery/t/moved.json"), { 302, {}, true, "file:///etc/passwd" });
    EXPECT_TRUE(unreachable(QStringLiteral("t/moved.json"))) << "a redirect never reaches a local file";
    server.answer(QStringLiteral("/gallery/t/away.json"), { 302, {}, true, "http://example.com/away.json" });
    EXPECT_TRUE(unreachable(QStringLiteral("t/away.json")));
    // A redirect as such is allowed: this one stays on the same server, so it is followed and the
    // body of the second path comes back.
    server.answer(QStringLiteral("/gallery/t/here.json"), { 302, {}, true, "/gallery/t/exact.json" });
    server.answer(QStringLiteral("/gallery/t/exact.json"), { 200, "{}" });
    EXPECT_EQ(download(loader, item(QStringLiteral("t/here.json"))), QByteArray("{}"));

    GalleryLoader ftp(QUrl(QStringLiteral("ftp://127.0.0.1/gallery/")));
    EXPECT_EQ(fetch(ftp, GalleryCatalog::Kind::languages).error().kind, GalleryError::Kind::unreachable);

    EXPECT_EQ(
        GalleryLoader::installName(item(QStringLiteral("themes/My%20Theme.json"))), QStringLiteral("My Theme.json"));
    // The name is the decoded last segment of the path; the query is no part of it.
    EXPECT_EQ(GalleryLoader::installName(item(QStringLiteral("https://cdn.example/x/nord.json?v=2"))),
        QStringLiteral("nord.json"));
}

TEST(GalleryCatalogTest, FilteringSearchTextAndSwatches)
{
    const auto catalog = GalleryCatalog::decode(R"({"schema": 1, "kind": "themes", "items": [
        {"id": "a", "name": "A", "summary": "s", "file": "a.json", "appearance": "light"},
        {"id": "b", "name": "B", "summary": "s", "file": "b.json", "appearance": "Dark"},
        {"id": "c", "name": "C", "summary": "s", "file": "c.json"},
        {"id": "d", "name": "D", "summary": "s", "file": "d.json", "appearance": "dark"}]})");
    ASSERT_TRUE(catalog);
    // The comparison is exact, so "Dark" does not match, nor does the item without an appearance;
    // only d is left. No wanted appearance means no filter.
    const auto dark = catalog->itemsForAppearance(QStringLiteral("dark"));
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0].id, QStringLiteral("d"));
    EXPECT_EQ(catalog->itemsForAppearance(std::nullopt).size(), 4u);

    GalleryCatalog::Item bare = item(QStringLiteral("x.json"));
    bare.name = QStringLiteral("Name");
    bare.summary = QStringLiteral("Summary");
    bare.id = QStringLiteral("ID");
    // The two blanks at the end belong to the expected text. With extensions, the same text is
    // followed by a blank and the lower-cased words, which makes three blanks before "zed".
    EXPECT_EQ(bare.searchText(), QStringLiteral("name summary id  "));
    bare.extensions = QStringList { QStringLiteral("ZED"), QStringLiteral("z") };
    EXPECT_EQ(bare.searchText(), QStringLiteral("name summary id   zed z"));

    GalleryCatalog::Item::Preview preview;
    preview.background = QStringLiteral("#000000");
    preview.keyword = QStringLiteral("#ff0000");
    // The background is not a swatch, so only the keyword colour is left.
    EXPECT_EQ(preview.swatchColors(), (QList<QColor> { QColor(255, 0, 0) }));
    GalleryCatalog::Item::Preview unreadable;
    // QColor knows "red" by name, but swatches do not take colour names, and "#12" has too few
    // digits; both are left out and not replaced by a default.
    unreadable.keyword = QStringLiteral("red");
    unreadable.string = QStringLiteral("#12");
    EXPECT_TRUE(unreadable.swatchColors().isEmpty());
}
