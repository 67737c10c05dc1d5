/*
 * Stands between one search controller and a review, passing calls and signals both ways. The
 * controller asks for texts and reveals hits through the SearchHost methods, which hand each
 * request to the review. Its signals bring match counts back, and the review's signals renew the
 * links of its comparisons. Hits, counts and links all name a file by its number in the review's
 * search files, so they must follow the same numbering. The review is held weakly and checked
 * before use.
 */
#include "Review/ReviewSearchHost.h"

#include "Comparison/FileDiffViewModel.h"
#include "Review/GitReviewViewModel.h"
#include "Search/FindBar.h"

namespace tavlon {

ReviewSearchHost::ReviewSearchHost(GitReviewViewModel& model)
    : model_(&model)
{
    controller_.setHost(this);
    connect(&controller_, &SearchController::changed, this, [this](SearchController::Field field) {
        using Field = SearchController::Field;
        switch (field) {
        case Field::isPresented:
        case Field::query:
        case Field::hits:
            emit changed();
            break;
        default: break;
        }
        // A run's hits (or none) came in: numbered as the files that run read.
        if (field == Field::sources && model_)
            model_->adoptSearchFiles();
        // Showing or hiding the bar is reported even when the counts are unchanged, since the
        // review receives both together.
        if (field == Field::isPresented || field == Field::matchesByFile)
            reportMatches();
    });
    connect(&model, &GitReviewViewModel::changed, this, [this](GitReviewViewModel::Field field) {
        // A new comparison, or the search files renumbered.
        if (field == GitReviewViewModel::Field::detailModels || field == GitReviewViewModel::Field::searchMatches)
            linkComparisons();
    });
}

ReviewSearchHost::~ReviewSearchHost()
{
    // The review is being destroyed around us: nothing is reported to it any more.
    controller_.disconnect(this);
}

QWidget* ReviewSearchHost::makeBar(QWidget* parent)
{
    return new FindBar(controller_, parent);
}

std::vector<SearchSource> ReviewSearchHost::searchSources()
{
    std::vector<SearchSource> sources;
    if (!model_)
        return sources;
    // The left pane becomes the leading panel and the right one the trailing; revealSearchHit()
    // maps them back.
    for (const GitReviewViewModel::SearchSource& each : model_->searchSources())
        sources.emplace_back(each.file, each.pane == DiffPane::left ? SearchPanel::leading : SearchPanel::trailing,
            each.label, each.text);
    return sources;
}

void ReviewSearchHost::revealSearchHit(const SearchHit& hit)
{
    if (model_)
        model_->revealSearchHit(
            int(hit.file), hit.panel == SearchPanel::trailing ? DiffPane::right : DiffPane::left, hit.row);
}

void ReviewSearchHost::prepareSearch(std::function<void()> completion)
{
    // The completion runs even without a review, so the caller is not left waiting;
    // searchSources() then gives an empty list.
    if (!model_)
        return completion();
    model_->loadSearchTexts(std::move(completion));
}

void ReviewSearchHost::linkComparisons()
{
    if (!model_)
        return;
    const auto& models = model_->detailModels();
    for (auto it = models.constBegin(); it != models.constEnd(); ++it) {
        const FileDiffViewModel::ExternalSearch link { &controller_, model_->detailSearchFile(it.key()) };
        const auto& current = it.value()->externalSearch();
        // Only a link that differs is set. If a comparison's file moves from number 3 to 4, it is
        // relinked; the others are left undisturbed.
        if (!current || current->controller != link.controller || current->file != link.file)
            it.value()->setExternalSearch(link);
    }
}

void ReviewSearchHost::reportMatches()
{
    if (!model_)
        return;
    // The table is built afresh for each report, so counts from an earlier query do not linger.
    QHash<int, int> matches;
    for (const auto& [file, count] : controller_.matchesByFile())
        matches.insert(int(file), int(count));
    model_->setSearchResults(controller_.isPresented(), matches);
}

} // namespace tavlon
