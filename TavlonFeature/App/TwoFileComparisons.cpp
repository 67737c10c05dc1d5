#include "App/TwoFileComparisons.h"

#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

namespace tavlon {

void installTwoFileComparisons(DiffViewModelStore& models, ComparisonViewFactories& views)
{
    ModelFactories factories = models.factories();
    factories.file = [](const ComparisonSession& session, DiffSettings& settings) -> std::shared_ptr<CachedFileModel> {
        return std::make_shared<FileDiffViewModel>(session, settings, session.id);
    };
    models.setFactories(std::move(factories));

    views.file = [](const ComparisonViewContext& context, QWidget* parent) -> QWidget* {
        auto model = std::dynamic_pointer_cast<FileDiffViewModel>(context.fileModel);
        if (!model)
            return ComparisonViewFactories::placeholderView(context, parent);
        auto* view = new FileDiffView(*model, context.settings, parent);
        // The view borrows the model; the cache owns it for as long as the tab is open, and the
        // view keeps a reference so a pruned model outlives a view that is still on screen.
        view->setObjectName(QStringLiteral("tavlon.diff.view"));
        QObject::connect(view, &QObject::destroyed, [keepAlive = model]() {});
        return view;
    };
}

} // namespace tavlon
