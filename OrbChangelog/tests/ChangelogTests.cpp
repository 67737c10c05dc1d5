/*
 * Follows a changelog from its JSON bytes to the window that shows it: decoding, inline Markdown,
 * loading over HTTP, the view's states and links, and when the presenter opens its window. The
 * feeds are wrapped by one helper, so a test writes only its list of versions. Loading and part of
 * the showing happen in the event loop, so tests wait on a condition before they read the result.
 * Widgets are looked up by object name and used without a null check, so renaming an
 * "orb.changelog" object crashes the tests here instead of failing them.
 */
#include <gtest/gtest.h>

#include <random>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

#include "ChangelogFeed.h"
#include "ChangelogLoader.h"
#include "ChangelogView.h"
#include "ChangelogWindowPresenter.h"
#include "InlineMarkdown.h"
#include "LinkTestSupport.h"
#include "LocalHttpServer.h"
#include "OrbLinks/LinkGuard.h"
#include "TestSupport.h"

using namespace orb;
using tavlon::testing::LocalHttpServer;
using tavlon::testing::waitUntil;

namespace {

// Joins the bytes as they are, with no escaping, so the argument has to be a complete JSON array.
// The "extra" key is one the feed doesn't define as required: every feed built here also shows
// that an unknown key doesn't stop decoding.
QByteArray feedJson(const QByteArray& versions)
{
    return R"({"schema": 1, "app": "tavlon", "extra": true, "versions": )" + versions + "}";
}

// Holds three entries, the last repeating version 1.3 under another build, which is what the
// "Latest" count relies on. The second date is not in ISO form, and the items mix formatting, a
// web link and a file link.
const QByteArray twoReleases = feedJson(R"json([
    {"version": "1.3", "build": 13, "date": "2025-03-04", "sections": [
        {"name": "New", "type": "new", "items": ["**Bold** and `code`", "[web](https://example.org/x)", "[file](file:///x.desktop)"]}]},
    {"version": "1.2", "build": 12, "date": "March 2025", "sections": []},
    {"version": "1.3", "build": 11, "date": "2025-01-01", "sections": []}])json");

} // namespace

TEST(ChangelogFeed, DecodesStrictly)
{
    // An empty list is a valid feed with no releases, distinct from a failure to decode.
    EXPECT_TRUE(ChangelogFeed::decode(feedJson("[]")).has_value());
    EXPECT_TRUE(ChangelogFeed::decode(feedJson("[]"))->versions.isEmpty());
    EXPECT_FALSE(ChangelogFeed::decode(R"({"app": "tavlon", "versions": []})").has_value()) << "no schema";
    EXPECT_FALSE(ChangelogFeed::decode(R"({"schema": 1, "versions": []})").has_value()) << "no app";
    EXPECT_FALSE(ChangelogFeed::decode(feedJson(R"([{"version": "1", "build": "12", "date": "x", "sections": []}])")).has_value())
        << "a build written as text";
    // A fractional build has to be refused, not cut down to 1.
    EXPECT_FALSE(ChangelogFeed::decode(feedJson(R"([{"version": "1", "build": 1.5, "date": "x", "sections": []}])")).has_value());
    EXPECT_FALSE(ChangelogFeed::decode("<html>Not Found</html>").has_value());
    const auto feed = ChangelogFeed::decode(twoReleases);
    // Stops the test here on failure, since the lines below dereference the optional and index
    // into its lists.
    ASSERT_TRUE(feed.has_value());
    EXPECT_EQ(feed->versions.size(), 3);
    EXPECT_EQ(feed->versions[0].sections[0].items.size(), 3);
}

TEST(ChangelogFeed, DatesShowInTheLocalesAbbreviatedFormOrAsWritten)
{
    // The locale is passed in, so the expected text doesn't depend on the settings of the machine
    // running the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto entry = [](const char* date) { return ChangelogFeed::Entry { "1", 1, QString::fromUtf8(date), {} }; };
    EXPECT_EQ(entry("2025-03-04").displayDate(english), QStringLiteral("Mar 4, 2025"));
    // "2025-02-30" has the right shape but names no real day, so it has to come back as written
    // instead of rolling over into March.
    for (const char* unchanged : { "March 2025", "04.03.2025", "2025-02-30" })
        EXPECT_EQ(entry(unchanged).displayDate(english), QString::fromUtf8(unchanged));
    // Only the year and the day are checked, because the abbreviated month and the punctuation
    // come from Qt's locale data.
    const QString german = entry("2025-03-04").displayDate(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.contains(QStringLiteral("2025")) && german.contains(QStringLiteral("4"))) << german.toStdString();
}

TEST(ChangelogFeed, ItemsAreInlineMarkdownOnly)
{
    struct Case {
        const char* markdown;
        const char* html;
    };
    // The pairs cover both what converts and what must not: a marker with spaces on both sides is
    // text, a backslash takes a marker's meaning away, and "&" is escaped inside an address as
    // well as in text.
    const Case cases[] = {
        { "**bold** and *it* and `a<b`", "<b>bold</b> and <i>it</i> and <code>a&lt;b</code>" },
        { "# not a heading", "# not a heading" },
        { "- not a list", "- not a list" },
        { "1. not a list", "1. not a list" },
        { "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;" },
        { "  two  spaces", "  two  spaces" },
        { "a * b * c", "a * b * c" },
        { "\\*literal\\*", "*literal*" },
        { "[site](https://example.org/a?b=1&c=2)", "<a href=\"https://example.org/a?b=1&amp;c=2\">site</a>" },
        { "~~gone~~", "<s>gone</s>" },
        { "**unclosed", "**unclosed" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(inlineMarkdownToHtml(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.html)) << c.markdown;
}

TEST(ChangelogFeed, UnmatchedMarkersOfAHugeItemStayTextAtOnce)
{
    // Each kind of opener that finds no closer, a hundred thousand times over: the result is the
    // text itself (escaped), and it comes without searching to the end once per opener.
    struct Case {
        const char* unit;
        const char* html;
    };
    // None of these units has a character that HTML escapes, so each one comes out exactly as long
    // as it went in.
    for (const Case& c : { Case { "~~a ", "~~a " }, Case { "*a ", "*a " }, Case { "`", "`" },
             Case { "[a](b c) ", "[a](b c) " }, Case { "[", "[" } }) {
        QString text;
        for (int i = 0; i < 100000; ++i)
            text += QString::fromUtf8(c.unit);
        const QString html = inlineMarkdownToHtml(text);
        // Length and first unit stand in for comparing the whole text: "~~a " repeated 100000
        // times must give 400000 characters, and a single added tag would change that.
        EXPECT_EQ(html.size(), qsizetype(100000) * qsizetype(strlen(c.html))) << c.unit;
        EXPECT_TRUE(html.startsWith(QString::fromUtf8(c.html))) << c.unit;
    }
    // Deep nesting stops at a bound instead of recursing without end, and still closes what it opened.
    QString deep;
    // Makes 10000 openers, a bracket and an asterisk in each round, with no closer for any of
    // them.
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("[*a ");
    const QString nested = inlineMarkdownToHtml(deep + QStringLiteral("x"));
    // The final "x" lies behind all the openers, so finding it at the end shows that text past the
    // nesting bound isn't dropped.
    EXPECT_TRUE(nested.endsWith(QStringLiteral("x")));
}

TEST(ChangelogView, LoadsFailsRetriesAndShowsTheReleases)
{
    LocalHttpServer server;
    server.setResponse(QStringLiteral("/tavlon/changelog.json"), { 404, "<html>Not Found</html>", "text/html" });
    ChangelogView view(server.url(QStringLiteral("/tavlon/changelog.json")));
    QList<QUrl> opened;
    view.setLinkOpener([&](const QUrl& url) { opened.append(url); });
    view.resize(480, 560);
    view.show();
    // The answer can arrive only once the event loop runs, so the state right after showing is
    // still loading.
    EXPECT_EQ(view.state(), ChangelogView::State::loading);
    ASSERT_TRUE(waitUntil([&] { return view.state() == ChangelogView::State::failed; }, 20000));
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("orb.changelog.failure"))->text().contains(QStringLiteral("can't be read")));

    // The new answer has to be in place before the click, because the click starts the next
    // request.
    server.setResponse(QStringLiteral("/tavlon/changelog.json"), { 200, twoReleases });
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("orb.changelog.tryAgain")), Qt::LeftButton);
    EXPECT_EQ(view.state(), ChangelogView::State::loading) << "the spinner until the new answer";
    ASSERT_TRUE(waitUntil([&] { return view.state() == ChangelogView::State::loaded; }, 20000));

    auto* releases = view.findChild<QTextBrowser*>(QStringLiteral("orb.changelog.releases"));
    const QString text = releases->toPlainText();
    EXPECT_EQ(text.count(QStringLiteral("Latest")), 2) << "the first entry and the later one repeating its version";
    EXPECT_TRUE(text.contains(QStringLiteral("March 2025")));
    // Links: web links reach the opener; a file link opens nothing.
    emit releases->anchorClicked(QUrl(QStringLiteral("https://example.org/x")));
    // Emitting the signal stands in for a click and needs no layout or pointer position. The list
    // below must hold exactly one address, so it also proves that this one was not passed on.
    emit releases->anchorClicked(QUrl(QStringLiteral("file:///x.desktop")));
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/x")) });
}

TEST(ChangelogLoader, RefusesUnsafeAddressesAndOversizedBodies)
{
    // An empty text means the address is accepted; anything else is the reason for refusing it.
    EXPECT_FALSE(ChangelogLoader::refusal(QUrl(QStringLiteral("http://example.org/c.json"))).isEmpty());
    EXPECT_FALSE(ChangelogLoader::refusal(QUrl(QStringLiteral("file:///etc/passwd"))).isEmpty());
    EXPECT_TRUE(ChangelogLoader::refusal(QUrl(QStringLiteral("https://example.org/c.json"))).isEmpty());
    // Plain HTTP is accepted for the loopback address, which the tests with a local server depend
    // on.
    EXPECT_TRUE(ChangelogLoader::refusal(QUrl(QStringLiteral("http://127.0.0.1:8080/c.json"))).isEmpty());

    LocalHttpServer server;
    // Ten bytes over the limit; the size alone has to cause the error, before the content matters.
    server.setResponse(QStringLiteral("/big"), { 200, QByteArray(ChangelogLoader::maximumBodyBytes + 10, ' ') });
    // The outer optional tells whether the callback has run, the inner result whether loading
    // worked, hence the two separate checks below.
    std::optional<ChangelogLoader::Result> result;
    // Declared after the result, so it is destroyed first: should the test end early, no late
    // reply can write to a result that no longer exists.
    QObject context;
    ChangelogLoader::load(server.url(QStringLiteral("/big")), &context, [&](ChangelogLoader::Result r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(result->error().contains(QStringLiteral("larger")));

    // A reply for a context that is gone is dropped.
    server.setResponse(QStringLiteral("/feed"), { 200, twoReleases });
    bool delivered = false;
    auto* gone = new QObject;
    ChangelogLoader::load(server.url(QStringLiteral("/feed")), gone, [&](ChangelogLoader::Result) { delivered = true; });
    // Deleted before the event loop runs again, so the reply can't have been delivered while the
    // context still existed.
    delete gone;
    // Waiting for the request to reach the server shows that a reply was really on its way. The
    // further 100 ms give it time to arrive, since a callback that never comes can only be
    // observed by waiting.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/feed")) == 1; }, 20000));
    QTest::qWait(100);
    EXPECT_FALSE(delivered);
}

TEST(ChangelogWindowPresenter, OpensOnceAfterEachVersionChange)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // The feed's address need not answer, as only the window and the stored version are looked at.
    ChangelogWindowPresenter presenter(QStringLiteral("Tavlon"), QUrl(QStringLiteral("http://127.0.0.1:9/none.json")));

    // With nothing stored yet, the version is recorded without opening a window, so the second
    // call finds it unchanged and stays silent too.
    presenter.showIfNeeded(QStringLiteral("1.3"), settings);
    EXPECT_EQ(presenter.window(), nullptr) << "the first launch shows nothing";
    EXPECT_EQ(settings.value(ChangelogWindowPresenter::lastSeenVersionKey).toString(), QStringLiteral("1.3"));
    presenter.showIfNeeded(QStringLiteral("1.3"), settings);
    EXPECT_EQ(presenter.window(), nullptr);

    // The stored version comes first and the running one second. Any difference counts, not just a
    // newer version, down to the trailing space in the next check.
    EXPECT_TRUE(ChangelogWindowPresenter::shouldShow(QStringLiteral("1.3"), QStringLiteral("1.2"))) << "a downgrade shows too";
    EXPECT_TRUE(ChangelogWindowPresenter::shouldShow(QStringLiteral("1.3 "), QStringLiteral("1.3")));
    EXPECT_FALSE(ChangelogWindowPresenter::shouldShow(std::nullopt, QStringLiteral("1.3")));

    // Puts the stored version back to 1.2, as if the application had just been updated to 1.3.
    settings.setValue(ChangelogWindowPresenter::lastSeenVersionKey, QStringLiteral("1.2"));
    presenter.showIfNeeded(QStringLiteral("1.3"), settings);
    ASSERT_NE(presenter.window(), nullptr);
    QWidget* window = presenter.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("What's New in Tavlon"));
    EXPECT_EQ(window->size(), QSize(480, 560));
    EXPECT_TRUE(window->isVisible());

    // A size other than the opening 480 by 560, so that finding 500 by 600 later proves the window
    // was kept, not built anew.
    window->resize(500, 600);
    window->close();
    EXPECT_FALSE(window->isVisible());
    presenter.show();
    // The second call finds the window already visible and must neither replace it nor reset its
    // size.
    presenter.show();
    EXPECT_EQ(presenter.window(), window) << "one window, shown again";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(500, 600));
}

// The desktop's Close key is the application's to give its windows: the feature library's test
// of every secondary window presses it in What's New.
TEST(ChangelogWindowPresenter, OpensWhereTheApplicationPlacesItAndClosesWithEscape)
{
    int placements = 0;
    ChangelogWindowPresenter presenter(QStringLiteral("Tavlon"), QUrl(QStringLiteral("http://127.0.0.1:9/none.json")),
        [&](QWidget* window, QSize wanted) {
            ++placements;
            EXPECT_EQ(wanted, ChangelogWindowPresenter::contentSize);
            // This differs from the 480 by 560 the window gets without a callback, so the geometry
            // check passes only if the presenter leaves the placement alone.
            window->setGeometry(QRect(QPoint(30, 40), QSize(420, 330)));
        });
    presenter.show();
    QWidget* window = presenter.window();
    ASSERT_TRUE(window && QTest::qWaitForWindowActive(window));
    EXPECT_EQ(placements, 1);
    EXPECT_EQ(window->geometry(), QRect(QPoint(30, 40), QSize(420, 330)));
    // Keys as the desktop delivers them: to an open pop-up's window (it holds the keyboard), else
    // to the focused window.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Looked up anew for each key, because the first Escape closes the pop-up and the next has
        // to reach the window. Sending to the window handle instead of a widget leaves it to Qt to
        // find the receiver, shortcuts included.
        const QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup->windowHandle() : window->windowHandle(), key, modifiers);
    };

    // A pop-up open in it (the text's context menu) takes the first Escape alone.
    auto* menu = new QMenu(window);
    menu->addAction(QStringLiteral("Copy"));
    menu->popup(window->mapToGlobal(QPoint(50, 50)));
    // Without this wait the first Escape could go to the window itself and close it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == menu; }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    EXPECT_TRUE(window->isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << "Escape";

    presenter.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The callback places the window on its first showing only; calling it again would undo a move
    // by the user.
    EXPECT_EQ(placements, 1) << "shown again where it was";
    press(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << "Escape again";
}

TEST(ChangelogView, ALongFeedArrivesWhole)
{
    QByteArray versions = "[";
    // Counts down so that the newest release comes first, with a comma after every object but the
    // last. The first argument fills both "%1" markers: for 40 the version is "v40" and the build
    // 40.
    for (int n = 40; n > 0; --n)
        versions += QStringLiteral(R"({"version": "v%1", "build": %1, "date": "2025-01-01", "sections": []}%2)")
                        .arg(n)
                        .arg(n > 1 ? "," : "")
                        .toUtf8();
    versions += "]";
    ChangelogView view(QUrl(QStringLiteral("http://127.0.0.1:9/unused.json")));
    // Hands the feed over directly, without the loader, so the view's address is never needed.
    view.showFeed(*ChangelogFeed::decode(feedJson(versions)));
    auto* releases = view.findChild<QTextBrowser*>(QStringLiteral("orb.changelog.releases"));
    // Every release shows its date once; the later ones arrive after the first paint.
    ASSERT_TRUE(waitUntil([&] { return releases->toPlainText().count(QStringLiteral("2025")) == 40; }, 10000));
    const QString text = releases->toPlainText();
    EXPECT_LT(text.indexOf(QStringLiteral("v40")), text.indexOf(QStringLiteral("v39")));
    // All forty versions differ, so only the first entry may carry the mark.
    EXPECT_EQ(text.count(QStringLiteral("Latest")), 1);
}

// A release's links: resting the pointer on one shows where it leads; one that reads as another
// address than its target asks before it opens (Return cancels); one of words opens at once.
TEST(ChangelogView, LinksShowTheirTargetsAndOneReadingAsAnotherAddressAsksFirst)
{
    ChangelogView view(QUrl(QStringLiteral("http://127.0.0.1:9/unused.json")));
    QList<QUrl> opened;
    view.setLinkOpener([&](const QUrl& url) { opened.append(url); });
    // The first link's text is an address on another host than its target; the second link's text
    // is a plain word and names no address.
    view.showFeed(*ChangelogFeed::decode(feedJson(R"json([
        {"version": "1.3", "build": 13, "date": "2025-03-04", "sections": [{"name": "New", "type": "new",
            "items": ["Download from [https://tavlon.example/get](https://evil.example/get)", "Read [the guide](https://tavlon.example/guide)"]}]}])json")));
    view.resize(480, 560);
    view.show();
    auto* releases = view.findChild<QTextBrowser*>(QStringLiteral("orb.changelog.releases"));
    ASSERT_TRUE(waitUntil([&] { return releases->isVisible() && releases->toPlainText().contains(QStringLiteral("guide")); }));
    // Lets pending layout and paint events run, since the points taken next depend on where the
    // text lies.
    QApplication::processEvents();
    const auto disguised = tavlon::testing::pointOnText(*releases, QStringLiteral("tavlon.example/get"));
    const auto guide = tavlon::testing::pointOnText(*releases, QStringLiteral("guide"));
    ASSERT_TRUE(disguised && guide);

    EXPECT_EQ(tavlon::testing::tooltipAt(*releases, *disguised), QStringLiteral("https://evil.example/get"));
    EXPECT_EQ(tavlon::testing::tooltipAt(*releases, *guide), QStringLiteral("https://tavlon.example/guide"));
    // With no button named, the question is answered with Return. The result holds what was asked
    // and is empty when no question came up.
    const auto asked = tavlon::testing::clickAndAnswer(*releases, *disguised);
    ASSERT_TRUE(asked) << "a click asks first";
    EXPECT_TRUE(asked->informativeText.contains(QStringLiteral("https://evil.example/get")));
    EXPECT_TRUE(opened.isEmpty()) << "Return cancels";
    ASSERT_TRUE(tavlon::testing::clickAndAnswer(*releases, *disguised, LinkGuard::openButtonText));
    EXPECT_FALSE(tavlon::testing::clickAndAnswer(*releases, *guide));
    // Three clicks, two addresses: the cancelled one left nothing, and the others arrived in click
    // order.
    EXPECT_EQ(opened, (QList<QUrl> { QUrl(QStringLiteral("https://evil.example/get")), QUrl(QStringLiteral("https://tavlon.example/guide")) }));
}

TEST(ChangelogView, AFailureQuotingTheFeedShowsItAsText)
{
    // A version written as markup in an entry that fails to read: the failure panel quotes it as
    // the characters it is.
    LocalHttpServer server;
    // The entry has no "date", which is what makes decoding fail; its version is valid JSON text
    // that happens to look like markup.
    server.setResponse(QStringLiteral("/c.json"),
        { 200, feedJson(R"json([{"version": "<img src='file:///etc/hosts'><b>1.3</b>", "build": 1, "sections": []}])json") });
    ChangelogView view(server.url(QStringLiteral("/c.json")));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.state() == ChangelogView::State::failed; }, 20000));
    auto* failure = view.findChild<QLabel*>(QStringLiteral("orb.changelog.failure"));
    ASSERT_TRUE(failure->text().contains(QStringLiteral("<b>1.3</b>"))) << failure->text().toStdString();
    // A label returns its text unchanged in any format, so the check above can't tell whether the
    // tags would be rendered; the format settles it.
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
}

// Generated feeds with texts that read as markup (<, >, &, quotes), runs of spaces and letters
// beyond ASCII: the releases show every version, date, section name and item verbatim and in feed
// order, with "Latest" exactly after the entries repeating the first version.
TEST(ChangelogView, GeneratedFeedsShowEveryTextVerbatimAndInOrder)
{
    // A fixed start value gives the same feeds on every run, so the round named in a failure can
    // be repeated. The numbers are reduced with a plain remainder because the standard's
    // distributions may differ between libraries.
    constexpr unsigned startValue = 26102u;
    std::mt19937 random(startValue);
    // No fragment contains a Markdown marker, so items must come out exactly as written, and none
    // can form "Latest" or "2025" by accident. "&amp;" has to show as those five characters, not
    // as "&".
    const QStringList fragments { "a", "B", "1.2", "<b>", "</i>", "&amp;", "&", "\"q\"", "'", "  ", " ", "\u00e9",
        "\U0001F600", "<img src=x>", "x<y", "-", "#" };
    const auto text = [&](int most) {
        QString made;
        const int count = 1 + int(random() % most);
        for (int i = 0; i < count; ++i)
            made += fragments[int(random() % fragments.size())];
        // A text of spaces alone would be found almost anywhere and prove nothing, so it gets an
        // "x" in front.
        return made.trimmed().isEmpty() ? QStringLiteral("x") + made : made;
    };
    const auto json = [](const QString& s) {
        // Wraps the text in an array because a JSON document is built from an array or object,
        // then cuts off the two brackets: ["a"] leaves "a" with its quotes and escapes.
        return QString::fromUtf8(QJsonDocument(QJsonArray { s }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    // One view serves all rounds, so each feed also has to replace the one before it.
    ChangelogView view(QUrl(QStringLiteral("http://127.0.0.1:9/unused.json")));
    auto* releases = view.findChild<QTextBrowser*>(QStringLiteral("orb.changelog.releases"));
    for (int round = 0; round < 150; ++round) {
        QStringList expected;
        QStringList entries;
        QString first;
        const int versions = 1 + int(random() % 4);
        for (int v = 0; v < versions; ++v) {
            // From the second entry on, about one in four repeats the first version. The others
            // can equal it by chance, so the expected mark below depends on comparing the texts,
            // not on this choice.
            const QString version = v > 0 && random() % 4 == 0 ? first : text(4);
            if (v == 0)
                first = version;
            expected << version;
            if (version == first)
                expected << QStringLiteral("Latest");
            // Only the year is expected, which keeps the check independent of how the date is
            // abbreviated.
            expected << QStringLiteral("2025");
            QStringList sections;
            // Nought to two sections, each with nought to two items, so empty lists come up as
            // well.
            const int sectionCount = int(random() % 3);
            for (int s = 0; s < sectionCount; ++s) {
                const QString name = text(3);
                expected << name;
                QStringList items;
                const int itemCount = int(random() % 3);
                for (int i = 0; i < itemCount; ++i) {
                    const QString item = text(6);
                    expected << item;
                    items << json(item);
                }
                sections << QStringLiteral(R"({"name": %1, "type": "fixed", "items": [%2]})").arg(json(name), items.join(','));
            }
            // Chained replacement is sound here because no fragment contains a percent sign that a
            // later argument could fill. With at most four entries the day runs from 01 to 04, so
            // one digit after the zero is enough.
            entries << QStringLiteral(R"({"version": %1, "build": %2, "date": "2025-01-0%3", "sections": [%4]})")
                           .arg(json(version))
                           .arg(v)
                           .arg(1 + v)
                           .arg(sections.join(','));
        }
        const auto feed = ChangelogFeed::decode(feedJson(("[" + entries.join(',') + "]").toUtf8()));
        ASSERT_TRUE(feed.has_value()) << round;
        view.showFeed(*feed);
        // A no-break space would not equal the plain space in the expected texts, so both are
        // compared as plain ones.
        const QString shown = releases->toPlainText().replace(QChar(0x00a0), QLatin1Char(' '));
        // Marks the end of the last match. Each text is searched for from there on, so order is
        // checked and a repeated text needs an occurrence of its own.
        qsizetype at = 0;
        for (const QString& wanted : expected) {
            const qsizetype found = shown.indexOf(wanted, at);
            ASSERT_GE(found, 0) << "start value " << startValue << ", round " << round << ": \"" << wanted.toStdString()
                                << "\" not shown (in order) in\n"
                                << shown.toStdString();
            at = found + wanted.size();
        }
        // The ordered search skips over anything extra, so a mark on the wrong entry shows only in
        // the count: versions a, b, a must give two.
        EXPECT_EQ(shown.count(QStringLiteral("Latest")), expected.count(QStringLiteral("Latest")))
            << "start value " << startValue << ", round " << round;
    }
}
