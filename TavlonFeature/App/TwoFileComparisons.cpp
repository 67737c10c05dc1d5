#include "App/TwoFileComparisons.h"

#include <QtWidgets/QVBoxLayout>

#include "Comparison/ComparisonToolbar.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Sessions/SessionStore.h"
#include "Chrome/CompareFilePicker.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

namespace tavlon {

namespace {

// The operations of a two-file tab: the model's, and choosing a file in place of a pasted side.
FileDiffView::Operations operationsFor(FileDiffViewModel& model)
{
    FileDiffView::Operations operations = FileDiffView::Operations::of(model);
    operations.replaceSide = [&model](DiffPane shown) {
        // The button names the side as shown; the request keeps its own sides.
        const DiffPane side = model.isSwapped() == (shown == DiffPane::left) ? DiffPane::right : DiffPane::left;
        SessionStore* holder = SessionStore::storeHoldingSession(model.owningSessionID());
        CompareFilePicker::replaceSide(side, model.session(), holder ? *holder : SessionStore::shared());
    };
    return operations;
}

} // namespace

void installTwoFileComparisons(DiffViewModelStore& models, ComparisonViewFactories& views)
{
    ModelFactories factories = models.factories();
    factories.file = [](const ComparisonSession& session, DiffSettings& settings) -> std::shared_ptr<CachedFileModel> {
        return std::make_shared<FileDiffViewModel>(session, settings, session.id, LanguageDetection::standard());
    };
    models.setFactories(std::move(factories));

    views.file = [](const ComparisonViewContext& context, QWidget* parent) -> QWidget* {
        auto model = std::dynamic_pointer_cast<FileDiffViewModel>(context.fileModel);
        if (!model)
            return ComparisonViewFactories::placeholderView(context, parent);
        // The comparison's toolbar stands above it, inside the tab's content.
        auto* content = new QWidget(parent);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        FileDiffView::Options options;
        options.showsFileActions = true;
        options.historyProvider = context.historyProvider();
        options.operations = operationsFor(*model);
        options.languages = ComparisonBar::LanguageCatalogue::standard();
        auto* view = new FileDiffView(*model, context.settings, std::move(options), content);
        ComparisonToolbar* toolbar = view->toolbar();
        toolbar->setParent(content);
        toolbar->show();
        layout->addWidget(toolbar);
        layout->addWidget(view, 1);
        // The view and its toolbar borrow the model; the cache owns it while the tab is open, and
        // the content holds a reference until its children are gone, so a model pruned from the
        // cache outlives the widgets still showing it.
        view->setObjectName(QStringLiteral("tavlon.diff.view"));
        QObject::connect(content, &QObject::destroyed, [keepAlive = model]() {});
        return content;
    };
}

} // namespace tavlon
