/*
 * Checks how a comparison session is matched to a view and what that view is given to work with.
 * The kind of view follows from the kind of request plus one outside answer, whether the two files
 * are an image pair, and the model store gives that answer from real files. The factories then
 * turn a context into a widget, here the placeholders that default factories make. The last test
 * follows the history provider of a context back to the store, which must hand out one shared
 * history object for the same tab and location.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "Syntax/LanguageChangeNotifier.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

TEST(ComparisonViews, TheRequestCaseAndTheImageAnswerPickTheView)
{
    // The image answer is passed in, so these paths do not have to exist. It matters for a file
    // comparison alone: the last row sets it for two folders and still gets the folder view.
    const struct {
        ComparisonRequest request;
        bool isImagePair;
        ComparisonViewKind kind;
    } cases[] = {
        { ComparisonRequest::merge("/w/b", "/w/l", "/w/r", "/w/o", QUuid::createUuid()), false,
            ComparisonViewKind::merge },
        { ComparisonRequest::folderDiff("/w/l", "/w/r"), false, ComparisonViewKind::folder },
        { ComparisonRequest::gitChanges("/w/repo", GitDiffScope::workingTree()), false, ComparisonViewKind::review },
        { ComparisonRequest::pairsReview("/w/pairs.json"), false, ComparisonViewKind::review },
        { ComparisonRequest::fileDiff("/w/a", "/w/b"), true, ComparisonViewKind::image },
        { ComparisonRequest::fileDiff("/w/a", "/w/b"), false, ComparisonViewKind::file },
        // Only a two-file comparison can be an image comparison.
        { ComparisonRequest::folderDiff("/w/l", "/w/r"), true, ComparisonViewKind::folder },
    };
    for (const auto& test : cases)
        EXPECT_EQ(viewKind(test.request, test.isImagePair), test.kind) << test.request.title().toStdString();
}

TEST(ComparisonViews, APngAgainstTextIsAnImageComparisonAndSvgIsText)
{
    TempFolder folder;
    QImage image(8, 8, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    const QString png = folder.filePath("picture.png");
    ASSERT_TRUE(image.save(png, "PNG"));
    const QString text = folder.write("notes.txt", "just text\n");
    const QByteArray svg
        = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";
    const QString svgLeft = folder.write("left.svg", svg);
    const QString svgRight = folder.write("right.svg", svg);

    WindowsFixture fixture;
    LanguageChangeNotifier languages;
    DiffViewModelStore models(fixture.settings, {}, &languages);
    // Joins the two steps that are separate above: the store looks at the files, then viewKind()
    // combines its answer with the request. Each call gets a fresh session id, so no two requests
    // share a session.
    const auto kindOf = [&models](const ComparisonRequest& request) {
        const ComparisonSession session { QUuid::createUuid(), request };
        return viewKind(session.request, models.isImagePair(session));
    };
    // One image is enough, on either side; the text file opposite does not turn the pair into a
    // text comparison.
    EXPECT_EQ(kindOf(ComparisonRequest::fileDiff(png, text)), ComparisonViewKind::image);
    EXPECT_EQ(kindOf(ComparisonRequest::fileDiff(text, png)), ComparisonViewKind::image);
    EXPECT_EQ(kindOf(ComparisonRequest::fileDiff(svgLeft, svgRight)), ComparisonViewKind::file);
    EXPECT_EQ(kindOf(ComparisonRequest::fileDiff(text, text)), ComparisonViewKind::file);
}

TEST(ComparisonViews, PlaceholdersNameTheComparedItems)
{
    WindowsFixture fixture;
    LanguageChangeNotifier languages;
    DiffViewModelStore models(fixture.settings, {}, &languages);
    auto store = fixture.makeStore();
    const ComparisonSession session { QUuid::createUuid(), ComparisonRequest::pairsReview("/w/pairs.json") };
    ComparisonViewContext context { session, ComparisonViewKind::review, *store, models, fixture.settings, {}, {}, {},
        {}, {} };
    QWidget parent;
    // Factories with nothing set fall back to placeholders. The view becomes a child of the parent
    // passed in, which therefore deletes it.
    QWidget* view = ComparisonViewFactories().makeView(context, &parent);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parent(), &parent);
    EXPECT_EQ(view->objectName(), "tavlon.comparison.placeholder");
    EXPECT_TRUE(view->property("text").toString().contains("/w/pairs.json"));

    QWidget* welcome = ComparisonViewFactories().makeWelcome(*store, true, &parent);
    EXPECT_EQ(welcome->objectName(), "tavlon.welcome.placeholder");
    EXPECT_NE(welcome->findChild<QWidget*>("tavlon.welcome.compareFiles"), nullptr);
}

TEST(ComparisonViews, TheHistoryProviderAsksTheCacheForTheTabOfTheSession)
{
    WindowsFixture fixture;
    LanguageChangeNotifier languages;
    ModelFactories factories;
    int made = 0;
    // Counts how often a history object is really built, which tells a cached answer from a new
    // one.
    factories.historyContext = [&made](const GitFileLocation&, DiffSettings&, auto present) {
        ++made;
        return std::make_shared<FakeHistoryContext>(std::move(present));
    };
    DiffViewModelStore models(fixture.settings, factories, &languages);
    auto store = fixture.makeStore();
    const QUuid sessionID = store->open(files(1));
    // The session just opened is the active one, so the optional-like result can be dereferenced,
    // and its id is the one the store is asked with below.
    const ComparisonSession session = *store->activeSession();
    ComparisonViewContext context { session, ComparisonViewKind::file, *store, models, fixture.settings, {}, {}, {}, {},
        {} };
    const GitFileLocation location { "/w/repo", "src/main.c" };

    const auto provider = context.historyProvider();
    const auto first = provider(location);
    ASSERT_NE(first, nullptr);
    // Asking again for the same location returns the same object, and so does asking the store
    // directly with the session's id. All three requests therefore end in the single build counted
    // below.
    EXPECT_EQ(provider(location), first);
    EXPECT_EQ(models.historyContext(location, *store, sessionID), first);
    EXPECT_EQ(made, 1);
}

} // namespace
