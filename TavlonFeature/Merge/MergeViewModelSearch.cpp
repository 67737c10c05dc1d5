// The merge as a search host: the texts its search reads (the local pane, the result as it stands
// with hand edits, the remote pane; the result alone in the unified layout), the reveal of a hit
// (opening the shut fold that hides it), and the boxes its editor draws.
#include "Merge/MergeViewModel.h"

#include <QtCore/QTimer>

#include <chrono>
#include <future>
#include <utility>

namespace tavlon {

void MergeViewModel::installSearch()
{
    search_.setHost(this);
    connect(&search_, &SearchController::changed, this, [this](SearchController::Field field) {
        switch (field) {
        case SearchController::Field::generation:
            ++searchGeneration_;
            Q_EMIT changed();
            break;
        case SearchController::Field::sources:
            // A run's hits came in (a run cancelled after reading its texts brings none).
            searchedFluid_ = searchReadFluid_;
            searchedPayload_ = searchReadPayload_;
            break;
        case SearchController::Field::isPresented:
        case SearchController::Field::query:
        case SearchController::Field::hits:
        case SearchController::Field::currentIndex:
            Q_EMIT changed(); // the view shows the bar and the menu's records follow
            break;
        default:
            break;
        }
    });
}

void MergeViewModel::scheduleSearchRefresh()
{
    // A load or a change of the result writes several values at once: one run for all of them. A
    // run that started after the change (the user typed a query meanwhile) already reads the new
    // texts; refreshing would cancel it and with it the reveal of its first hit.
    searchRunWasStale_ = searchRunWasStale_ || search_.isRunning();
    if (searchRefreshScheduled_)
        return;
    searchRefreshScheduled_ = true;
    QPointer<MergeViewModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        const bool startedSince = self->search_.isRunning() && !self->searchRunWasStale_;
        self->searchRefreshScheduled_ = false;
        self->searchRunWasStale_ = false;
        if (!startedSince)
            self->search_.refresh();
    });
}

void MergeViewModel::prepareSearch(std::function<void()> completion)
{
    const bool fluid = viewMode_ == DiffViewMode::fluid;
    if (!isReady() || !controller_ || !payload_ || viewMode_ == DiffViewMode::unified
        || (payload_->hasSideDocument(fluid, false) && payload_->hasSideDocument(fluid, true))) {
        completion();
        return;
    }
    // Each side's whole text again as UTF-16, over a hundred milliseconds for a 100 MB merge: made
    // on a thread of their own; the search reads them once made. A run started meanwhile (another
    // key typed) waits here for the same documents, made once.
    startSideDocuments({ fluid }, std::move(completion));
}

void MergeViewModel::startSideDocuments(std::vector<bool> arrangements, std::function<void()> completion,
    std::function<void(const std::atomic<bool>& abandoned)> work)
{
    std::erase_if(sideDocuments_, [](std::future<void>& made) {
        if (made.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        made.get();
        return true;
    });
    sideDocuments_.push_back(std::async(std::launch::async,
        [this, payload = payload_, local = &controller_->local(), remote = &controller_->remote(),
            arrangements = std::move(arrangements), abandoned = sideDocumentsAbandoned_,
            before = environment_.beforeSideDocuments, completion = std::move(completion),
            work = std::move(work)]() mutable {
            if (before)
                before(*abandoned);
            // The remote side of each meanwhile on a thread of its own. Not begun once the model
            // waits for this thread: the texts are about to go, and the documents with them.
            for (const bool fluid : arrangements) {
                if (!abandoned->load())
                    payload->makeSideDocuments(fluid, local, remote);
            }
            if (work && !abandoned->load())
                work(*abandoned);
            // What it holds (the documents the panes showed) goes now, not with this thread's
            // state when the model next looks at its threads.
            work = nullptr;
            // The model outlives this thread (it waits for it before it goes), not the queued call.
            QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
        }));
}

void MergeViewModel::finishSideDocuments()
{
    sideDocumentsAbandoned_->store(true);
    for (std::future<void>& made : std::exchange(sideDocuments_, {}))
        made.get();
    sideDocumentsAbandoned_ = std::make_shared<std::atomic<bool>>(false);
    // Completions still queued belong to the texts that go.
    ++layoutDocumentsGeneration_;
    makingLayoutDocuments_[0] = makingLayoutDocuments_[1] = false;
    preparingSides_.reset();
    preparedSides_.reset();
}

std::vector<SearchSource> MergeViewModel::searchSources()
{
    searchReadPayload_ = payload_;
    if (!isReady() || !controller_ || !payload_)
        return {};
    SearchSource result(0, SearchPanel::center, QStringLiteral("Result"), controller_->text());
    if (viewMode_ == DiffViewMode::unified)
        return { std::move(result) };
    const bool fluid = viewMode_ == DiffViewMode::fluid;
    searchReadFluid_ = fluid;
    // The sides' whole documents, made by `prepareSearch` (or here, where the arrangement changed
    // since).
    payload_->makeSideDocuments(fluid, &controller_->local(), &controller_->remote());
    const PaneDocument& local = payload_->sideDocument(fluid, false, controller_->local());
    const PaneDocument& remote = payload_->sideDocument(fluid, true, controller_->remote());
    std::vector<SearchSource> sources;
    sources.emplace_back(0, SearchPanel::leading, localSideTitle(), local.text, local.charStartOffsets);
    sources.push_back(std::move(result));
    sources.emplace_back(0, SearchPanel::trailing, remoteSideTitle(), remote.text, remote.charStartOffsets);
    return sources;
}

void MergeViewModel::revealSearchHit(const SearchHit& hit)
{
    int pane = 1;
    std::optional<std::int64_t> fold;
    switch (hit.panel) {
    case SearchPanel::leading:
        pane = 0;
        fold = closedSideFold(hit.row, false);
        break;
    case SearchPanel::center:
        fold = closedFold(hit.row);
        break;
    case SearchPanel::trailing:
        pane = 2;
        fold = closedSideFold(hit.row, true);
        break;
    }
    openFoldForReveal(fold);
    // A fold whose opening waits for the side documents: the hit is revealed once it shows.
    if (fold && awaitsSideDocuments()) {
        deferredRowReveal_ = MergeSplitSource::RowReveal { hit.row, pane };
        deferredRevealFluid_ = viewMode_ == DiffViewMode::fluid;
        return;
    }
    revealRow(hit.row, pane);
}

SearchHit MergeViewModel::hitInNextTexts(const SearchHit& hit) const
{
    // The result's rows stay with the arrangement; the unified layout searches the result alone.
    if (hit.panel == SearchPanel::center || viewMode_ == DiffViewMode::unified)
        return hit;
    SearchHit moved = hit;
    moved.row
        = sameLineRow(hit.row, hit.panel == SearchPanel::trailing, searchedFluid_, viewMode_ == DiffViewMode::fluid);
    return moved;
}

void MergeViewModel::revealRow(std::int64_t row, int pane)
{
    rowReveal_ = MergeSplitSource::RowReveal { row, pane };
    ++searchRevealNonce_;
    Q_EMIT changed();
}

MergeSplitSource::SearchBoxes MergeViewModel::searchBoxes() const
{
    // The same load, by owner: a later load's payload never compares equal to one gone.
    const bool sameLoad = !searchedPayload_.owner_before(payload_) && !payload_.owner_before(searchedPayload_);
    if (!sameLoad)
        return { {}, {}, {}, search_.currentIndex() };
    // Side rows are rows of one arrangement: in the other they would land on other lines.
    if (searchedFluid_ != (viewMode_ == DiffViewMode::fluid))
        return { {}, search_.boxes({ 0, SearchPanel::center }), {}, search_.currentIndex() };
    return { search_.boxes({ 0, SearchPanel::leading }), search_.boxes({ 0, SearchPanel::center }),
        search_.boxes({ 0, SearchPanel::trailing }), search_.currentIndex() };
}

} // namespace tavlon
