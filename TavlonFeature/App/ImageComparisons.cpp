/*
 * Plugs image comparison into two extension points: the model factories, which create the model
 * and recognise images, and the view factories, which build the tab's content around that model.
 */
#include "App/ImageComparisons.h"

#include <QtWidgets/QVBoxLayout>

#include "Image/ImageComparison.h"
#include "Image/ImageDiffView.h"
#include "Image/ImageDiffViewModel.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

namespace tavlon {

void installImageComparisons(DiffViewModelStore& models, ComparisonViewFactories& views)
{
    // Works on a copy of the current factories, so those installed for other kinds of comparison
    // survive. Nothing takes effect until setFactories hands the copy back.
    ModelFactories factories = models.factories();
    factories.image = [](const ComparisonSession& session, DiffSettings& settings) -> std::shared_ptr<CachedImageModel> {
        return std::make_shared<ImageDiffViewModel>(session, settings);
    };
    factories.isImage = [](const QString& path) { return ImageComparison::looksLikeImage(path); };
    models.setFactories(std::move(factories));

    views.image = [](const ComparisonViewContext& context, QWidget* parent) -> QWidget* {
        // The cast gives null for a missing model as well as for one of another type, and both
        // show the placeholder.
        auto model = std::dynamic_pointer_cast<ImageDiffViewModel>(context.imageModel);
        if (!model)
            return ComparisonViewFactories::placeholderView(context, parent);
        auto* content = new QWidget(parent);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* view = new ImageDiffView(*model, content);
        // The toolbar is taken out of the view so that the layout can place it above.
        view->toolbar()->setParent(content);
        layout->addWidget(view->toolbar());
        layout->addWidget(view, 1);
        content->setWindowTitle(view->windowTitle());
        // The cache owns the model while the tab is open; the content keeps it alive until the
        // widgets showing it are gone.
        QObject::connect(content, &QObject::destroyed, [keepAlive = model]() {});
        return content;
    };
}

} // namespace tavlon
