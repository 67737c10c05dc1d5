/*
 * Connects merge sessions to their model and view. The model gets its knowledge of waiting jobs
 * through callbacks, so it asks the session stores without holding one.
 */
#include "App/MergeComparisons.h"

#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"

namespace tavlon {

void installMerges(DiffViewModelStore& models, ComparisonViewFactories& views)
{
    // Changes only the merge entry of a copy, which keeps the other factories as they were.
    ModelFactories factories = models.factories();
    factories.merge = [](const ComparisonSession& session) -> std::shared_ptr<CachedMergeModel> {
        MergeViewModel::Environment environment;
        environment.languages = LanguageDetection::standard();
        // The store is looked up on each call instead of being captured, so the answer follows the
        // store that holds the session at that moment. With no such store the session is not a job
        // merge.
        environment.isJobMerge = [](const QUuid& sessionID) {
            const SessionStore* store = SessionStore::storeHoldingSession(sessionID);
            return store && store->isJobMergeSession(sessionID);
        };
        // Without a store the list is empty, the same answer as for no inputs.
        environment.waitingToolInputs = [](const QUuid& sessionID) {
            const SessionStore* store = SessionStore::storeHoldingSession(sessionID);
            return store ? store->jobMergeToolInputs(sessionID) : QStringList();
        };
        environment.allWaitingToolInputs = [] { return SessionStore::allJobMergeToolInputs(); };
        return std::make_shared<MergeViewModel>(session, DiffSettings::shared(), std::move(environment));
    };
    models.setFactories(std::move(factories));

    views.merge = [](const ComparisonViewContext& context, QWidget* parent) -> QWidget* {
        auto model = std::dynamic_pointer_cast<MergeViewModel>(context.mergeModel);
        // Covers both a missing model and one of another type.
        if (!model)
            return ComparisonViewFactories::placeholderView(context, parent);
        // The view holds the model while it shows it; the cache owns it while the tab is open.
        auto* view = new MergeView(std::move(model), context.settings, context.session.title(), parent);
        view->setHistoryProvider(context.historyProvider());
        return view;
    };
}

} // namespace tavlon
