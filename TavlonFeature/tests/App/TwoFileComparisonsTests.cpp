#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "App/TwoFileComparisons.h"
#include "Comparison/ComparisonToolbar.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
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
    installTwoFileComparisons(models, views);

    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(folder.write("a.txt", "one\ntwo\n"), folder.write("b.txt", "one\n2\n"));
    const auto model = std::dynamic_pointer_cast<FileDiffViewModel>(models.fileModel(session, settings));
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return model->state() == ComparisonState::ready(); }));

    QWidget window;
    const ComparisonViewContext context { session, ComparisonViewKind::file, store, models, settings, model };
    QWidget* content = views.makeView(context, &window);
    auto* view = content->findChild<FileDiffView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(&view->model(), model.get());
    // The comparison's toolbar is shown above the view.
    EXPECT_EQ(view->toolbar()->parentWidget(), content);

    // Without a model of that kind the host shows its placeholder rather than failing.
    const ComparisonViewContext empty { session, ComparisonViewKind::file, store, models, settings, nullptr };
    EXPECT_FALSE(views.makeView(empty, &window)->findChild<FileDiffView*>());
}
