/*
 * Supplies what a review tab needs: its model, the history context, the search and the view with
 * its toolbar. The first two go through the given model store and the view through the given view
 * factories, while the search hook is set on GitReviewViewModel itself and so applies to all
 * review models.
 */
#include "App/ReviewComparisons.h"

#include <QtWidgets/QVBoxLayout>

#include "History/FileHistoryContext.h"
#include "Review/GitReviewViewModel.h"
#include "Review/ReviewSearchHost.h"
#include "ReviewWindow/GitReviewView.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

namespace tavlon {

void installReviewComparisons(DiffViewModelStore& models, ComparisonViewFactories& views)
{
    // Starts from the installed factories, so only the review and history entries change when the
    // copy is set back.
    ModelFactories factories = models.factories();
    factories.review = [](const ComparisonSession& session, DiffSettings& settings,
                           SessionStore& store) -> std::shared_ptr<CachedReviewModel> {
        return std::make_shared<GitReviewViewModel>(session, settings, store);
    };
    // The settings argument is unused; the history depends on the location, and its results go to
    // the moved callback.
    factories.historyContext = [](const GitFileLocation& location, DiffSettings&,
                                   std::function<void(const FileHistoryLoad&)> present)
        -> std::shared_ptr<CachedHistoryContext> { return std::make_shared<FileHistoryContext>(location, std::move(present)); };
    models.setFactories(std::move(factories));
    // Every review searches its files through the find bar.
    GitReviewViewModel::searchFactory()
        = [](GitReviewViewModel& model) -> std::unique_ptr<ReviewSearch> { return std::make_unique<ReviewSearchHost>(model); };

    views.review = [](const ComparisonViewContext& context, QWidget* parent) -> QWidget* {
        // A missing or different model gives null here and leads to the placeholder.
        auto model = std::dynamic_pointer_cast<GitReviewViewModel>(context.reviewModel);
        if (!model)
            return ComparisonViewFactories::placeholderView(context, parent);
        auto* content = new QWidget(parent);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* view = new GitReviewView(*model, context.settings, content);
        view->toolbar()->setParent(content);
        // Changing a widget's parent hides it, so the toolbar has to be shown again explicitly.
        view->toolbar()->show();
        layout->addWidget(view->toolbar());
        // The stretch factor gives spare height to the review, while the toolbar keeps its own.
        layout->addWidget(view, 1);
        // The cache owns the model while the tab is open; the content keeps it alive until the
        // widgets showing it are gone.
        QObject::connect(content, &QObject::destroyed, [keepAlive = model] {});
        return content;
    };
}

} // namespace tavlon
