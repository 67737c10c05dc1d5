/*
 * Checks how new comparisons are opened, empty or from pasted text, by calling NewComparison on a
 * SessionStore and reading back the tabs and the files behind them. The fixture overrides the
 * application folders before it builds the store, and the override lasts as long as the store
 * does. Refusals are checked from both ends: the call returns false and the store has no tab.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>

#include "ScratchTestSupport.h"
#include "Sessions/ScratchComparison.h"
#include "Windows/NewComparison.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// A marker is returned for a file that cannot be opened, because an empty result would look just
// like an empty file. Without the Text flag the bytes come back as stored, so white space and line
// ends compare exactly.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class NewComparisonTest : public ::testing::Test {
protected:
    // Must stay above the store: members are built in this order and destroyed in reverse.
    ApplicationFoldersOverride folders;
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
};

TEST_F(NewComparisonTest, EachNewComparisonIsItsOwnUnrecordedScratchPair)
{
    ASSERT_TRUE(NewComparison::start(*store));
    ASSERT_TRUE(NewComparison::start(*store));

    ASSERT_EQ(store->tabs().size(), 2);
    for (const SessionTab& tab : store->tabs()) {
        ASSERT_TRUE(tab.session.has_value());
        EXPECT_TRUE(ScratchComparison::isScratch(tab.session->request));
        EXPECT_EQ(tab.session->labels, ScratchComparison::labels());
        const auto [left, right] = tab.session->request.sideURLs();
        EXPECT_EQ(contents(left), QByteArray());
        EXPECT_EQ(contents(right), QByteArray());
    }
    EXPECT_NE(store->tabs()[0].session->request, store->tabs()[1].session->request);
    EXPECT_TRUE(store->recents().items().isEmpty());
}

TEST_F(NewComparisonTest, PastedTextGoesLeftEvenWhenItIsOnlyWhiteSpace)
{
    QMimeData clipboard;
    clipboard.setText(QStringLiteral(" \n\t"));

    ASSERT_TRUE(NewComparison::pasteToCompare(*store, &clipboard));

    ASSERT_EQ(store->tabs().size(), 1);
    const auto [left, right] = store->activeSession()->request.sideURLs();
    EXPECT_EQ(contents(left), QByteArray(" \n\t"));
    EXPECT_EQ(contents(right), QByteArray());
    EXPECT_TRUE(store->recents().items().isEmpty());
}

TEST_F(NewComparisonTest, AClipboardWithoutTextOpensNothing)
{
    // QMimeData can offer a list of URLs as plain text, so the "files" case guards against copied
    // files being pasted as their paths.
    const std::vector<std::pair<const char*, std::function<void(QMimeData&)>>> cases = {
        { "empty text", [](QMimeData& data) { data.setText(QString()); } },
        { "nothing", [](QMimeData&) {} },
        { "an image", [](QMimeData& data) { data.setImageData(QImage(4, 4, QImage::Format_RGB32)); } },
        { "files", [](QMimeData& data) { data.setUrls({ QUrl::fromLocalFile("/work/a.txt") }); } },
    };
    for (const auto& [name, fill] : cases) {
        QMimeData clipboard;
        fill(clipboard);
        EXPECT_FALSE(NewComparison::pasteToCompare(*store, &clipboard)) << name;
    }
    EXPECT_FALSE(NewComparison::pasteToCompare(*store, nullptr));
    // One check covers the whole table and the null clipboard, since they share the store.
    EXPECT_TRUE(store->tabs().isEmpty());
}

TEST_F(NewComparisonTest, AScratchFolderThatCannotBeMadeOpensNothing)
{
    // The caches folder would have to be made inside a regular file.
    TempFolder blocked;
    const QString file = blocked.write("not-a-folder", "x");
    ApplicationFoldersOverride unwritable(file);

    EXPECT_FALSE(NewComparison::start(*store, QStringLiteral("text")));
    EXPECT_TRUE(store->tabs().isEmpty());
}

} // namespace
