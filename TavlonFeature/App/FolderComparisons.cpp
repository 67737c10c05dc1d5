#include "App/FolderComparisons.h"

#include <QtWidgets/QVBoxLayout>

#include "Folder/FolderCompareView.h"
#include "Folder/FolderCompareViewModel.h"
#include "Reveal/SystemWorkspace.h"
#include "Sessions/SessionStore.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

namespace tavlon {

void installFolderComparisons(DiffViewModelStore& models, ComparisonViewFactories& views)
{
    ModelFactories factories = models.factories();
    factories.folder = [](const ComparisonSession& session, SessionStore& store) -> std::shared_ptr<CachedFolderModel> {
        return std::make_shared<FolderCompareViewModel>(session, std::nullopt, std::nullopt, store);
    };
    models.setFactories(std::move(factories));

    views.folder = [](const ComparisonViewContext& context, QWidget* parent) -> QWidget* {
        auto model = std::dynamic_pointer_cast<FolderCompareViewModel>(context.folderModel);
        if (!model)
            return ComparisonViewFactories::placeholderView(context, parent);
        auto* content = new QWidget(parent);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* view = new FolderCompareView(*model, context.settings, SystemWorkspace::shared(), content);
        view->toolbar()->setParent(content);
        layout->addWidget(view->toolbar());
        layout->addWidget(view, 1);
        content->setWindowTitle(view->windowTitle());
        // A new theme (or the desktop switching appearance) repaints the table in its colours.
        SyntaxThemeStore& themes = SyntaxThemeStore::shared();
        view->setThemeGeneration(themes.generation());
        QObject::connect(&themes, &SyntaxThemeStore::generationChanged, view,
            [view](qint64 generation) { view->setThemeGeneration(generation); });
        // The cache owns the model while the tab is open; the content keeps it alive until the
        // widgets showing it are gone.
        QObject::connect(content, &QObject::destroyed, [keepAlive = model]() {});
        return content;
    };
}

} // namespace tavlon
