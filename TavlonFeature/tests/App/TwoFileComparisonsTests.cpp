/*
 * Checks the model and view factories that installTwoFileComparisons() registers, using real files
 * in a temporary folder. A session with a file request goes to the model store, which returns a
 * model that loads on its own; once it is ready, a context holding that model goes to the view
 * factories, which build the host widget with the diff view, toolbar and language menu. The
 * factories must be installed before either step, and tests wait for the ready state before
 * reading a document's language.
 */
#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include "App/TwoFileComparisons.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/ComparisonToolbar.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "Syntax/LanguageDefinition.h"
#include "Syntax/SyntaxLanguage.h"
#include "TestSupport.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

TEST(TwoFileComparisons, TheCacheMakesARealModelThatTheWindowShowsInAComparisonView)
{
    TempFolder folder;
    DiffSettings settings(folder.filePath("preferences.json"), std::nullopt);
    auto defaults = UserDefaults::open(folder.filePath("defaults.json"));
    SessionStore store(std::make_shared<RecentComparisons>(*defaults), HistoryStore(folder.filePath("History")));
    DiffViewModelStore models(settings);
    ComparisonViewFactories views;
    // Comes before fileModel() and makeView(), which both depend on the factories registered here.
    installTwoFileComparisons(models, views);

    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request
        = ComparisonRequest::fileDiff(folder.write("a.txt", "one\ntwo\n"), folder.write("b.txt", "one\n2\n"));
    // The store hands out a more general type, so the cast gives null if anything other than a
    // real two-file model was made.
    const auto model = std::dynamic_pointer_cast<FileDiffViewModel>(models.fileModel(session, settings));
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return model->state() == ComparisonState::ready(); }));

    QWidget window;
    const ComparisonViewContext context { session, ComparisonViewKind::file, store, models, settings, model };
    // The host is a child of the window, which deletes it. The window is declared after the model
    // and so goes first.
    QWidget* content = views.makeView(context, &window);
    auto* view = content->findChild<FileDiffView*>();
    ASSERT_TRUE(view);
    // Compares addresses: the view must show the very model the store made, not a second one for
    // the same files.
    EXPECT_EQ(&view->model(), model.get());
    // The comparison's toolbar is shown above the view.
    EXPECT_EQ(view->toolbar()->parentWidget(), content);

    // Without a model of that kind the host shows its placeholder rather than failing.
    const ComparisonViewContext empty { session, ComparisonViewKind::file, store, models, settings, nullptr };
    // The search starts at the new host, so the real view built earlier in the same window is not
    // found by mistake.
    EXPECT_FALSE(views.makeView(empty, &window)->findChild<FileDiffView*>());
}

namespace {

// A real two-file model from the application's factories, and its view in a window.
struct AppComparison {
    // Makes the model at once, so settings that a new comparison reads, such as the wrap default,
    // must be set before this is built. The model is null if the factory gives another type.
    explicit AppComparison(TempFolder& folder, DiffSettings& settings, const QString& left, const QString& right)
        : defaults(UserDefaults::open(folder.filePath("defaults.json")))
        , store(std::make_shared<RecentComparisons>(*defaults), HistoryStore(folder.filePath("History")))
        , models(settings)
    {
        installTwoFileComparisons(models, views);
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(left, right);
        model = std::dynamic_pointer_cast<FileDiffViewModel>(models.fileModel(session, settings));
    }

    // Declared before the store, whose recents refer to it: members are built in this order and
    // destroyed in reverse.
    std::unique_ptr<QSettings> defaults;
    SessionStore store;
    DiffViewModelStore models;
    ComparisonViewFactories views;
    ComparisonSession session;
    std::shared_ptr<FileDiffViewModel> model;
};

} // namespace

TEST(TwoFileComparisons, FilesGetTheirLanguagesAndProseOpensWrapped)
{
    TempFolder folder;
    DiffSettings settings(folder.filePath("preferences.json"), std::nullopt);
    // Set before either comparison exists. With the same setting, the Markdown pair then opens
    // wrapped and the C pair does not.
    settings.setWrapDefault(WrapDefault::prose);

    AppComparison readme(folder, settings, folder.write("README.md", "# One\n"), folder.write("NEW.md", "# Two\n"));
    ASSERT_TRUE(readme.model);
    ASSERT_TRUE(waitUntil([&] { return readme.model->state() == ComparisonState::ready(); }));
    // A document may have no language, so this is checked before the name is read through the
    // pointer.
    ASSERT_TRUE(readme.model->leftDocument()->language);
    EXPECT_EQ(readme.model->leftDocument()->language->displayName(), QStringLiteral("Markdown"));
    EXPECT_TRUE(readme.model->softWrap());

    AppComparison source(folder, settings, folder.write("main.c", "int a;\n"), folder.write("main2.c", "int b;\n"));
    ASSERT_TRUE(waitUntil([&] { return source.model->state() == ComparisonState::ready(); }));
    EXPECT_EQ(source.model->leftDocument()->language, SyntaxLanguage::builtIn(BuiltInLanguage::c));
    EXPECT_FALSE(source.model->softWrap());
}

TEST(TwoFileComparisons, TheLanguageMenuListsBuiltInAndInstalledLanguages)
{
    TempFolder folder;
    DiffSettings settings(folder.filePath("preferences.json"), std::nullopt);
    auto installed = LanguageDefinition::parse(R"({"id": "zed", "name": "Zed Script", "extensions": ["zed"]})", {});
    ASSERT_TRUE(installed);
    SyntaxLanguage::setInstalledDefinitions({ *installed });
    // The installed languages are shared by the whole process. A failed ASSERT returns from the
    // test at once, and the guard clears the list then too, so "zed" does not reach other tests.
    const auto uninstall = qScopeGuard([] { SyntaxLanguage::setInstalledDefinitions({}); });

    AppComparison comparison(folder, settings, folder.write("a.zed", "x\n"), folder.write("b.zed", "y\n"));
    ASSERT_TRUE(waitUntil([&] { return comparison.model->state() == ComparisonState::ready(); }));
    // Found by extension: "a.zed" matches the "zed" listed in the definition installed above.
    EXPECT_EQ(comparison.model->leftDocument()->language->id(), QStringLiteral("zed"));

    QWidget window;
    const ComparisonViewContext context { comparison.session, ComparisonViewKind::file, comparison.store,
        comparison.models, settings, comparison.model };
    QWidget* content = comparison.views.makeView(context, &window);
    auto* menu = content->findChild<SyntaxLanguageMenu*>(QStringLiteral("tavlon.diff.language"));
    ASSERT_TRUE(menu);
    // Fills the menu directly, without opening it on screen.
    menu->rebuild();
    QStringList titles;
    for (QAction* action : menu->languageMenu()->actions())
        titles.append(action->text());
    // The automatic entry names the detected language in brackets, and the same language is also
    // listed as an entry of its own.
    EXPECT_TRUE(titles.contains(QStringLiteral("Automatic (Zed Script)")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Zed Script")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Markdown")));
    EXPECT_TRUE(titles.contains(QStringLiteral("C++")));
    // A lower bound, so that adding languages does not break the test.
    EXPECT_GE(titles.size(), 47 + 2);

    // Choosing a built-in language applies it to the comparison.
    menu->choose(QStringLiteral("python"));
    // The state may still be ready from before the choice, so the language is part of the
    // condition. It is tested for null on each try, as the document can be replaced while waiting.
    ASSERT_TRUE(waitUntil([&] {
        return comparison.model->state() == ComparisonState::ready() && comparison.model->leftDocument()->language
            && comparison.model->leftDocument()->language->id() == QStringLiteral("python");
    }));
}
