// The comparison as a search host: the texts it hands its search, the reveal of a hit, and the
// boxes and current hit its panes draw, mapped onto the rows of the shown (folded) documents, for
// its own search or a review's search linked to it.
#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QTimer>

#include <algorithm>

#include "RowModel/DiffDocumentBuilder.h"

namespace tavlon {

namespace {

// Keeps, in order, the boxes whose row lies in no run of the plan and moves each to its row in the
// folded numbering. The boxes are in ascending row order, so boxes and runs are walked together
// once (a box costs no search of the runs).
std::vector<SearchBox> foldBoxes(std::vector<SearchBox> boxes, const CollapsePlan& plan)
{
    const std::vector<CollapseRun>& runs = plan.runs();
    if (runs.empty())
        return boxes;
    const std::vector<std::int64_t>& removedBefore = plan.removedBefore();
    const std::int64_t removedInAll = plan.hiddenRowCount();
    std::size_t run = 0;
    std::size_t kept = 0;
    for (SearchBox& box : boxes) {
        while (run < runs.size() && runs[run].rows.upperBound <= box.row)
            ++run;
        if (run < runs.size() && runs[run].rows.contains(box.row))
            continue; // inside a shut fold: not drawn
        box.row -= run < runs.size() ? removedBefore[run] : removedInAll;
        boxes[kept++] = box;
    }
    boxes.resize(kept);
    return boxes;
}

bool isSorted(const std::vector<SearchBox>& boxes)
{
    return std::is_sorted(
        boxes.begin(), boxes.end(), [](const SearchBox& a, const SearchBox& b) { return a.row < b.row; });
}

SearchPanel panelOf(DiffPane side)
{
    return side == DiffPane::left ? SearchPanel::leading : SearchPanel::trailing;
}

// The fields whose change means the searched texts may be others now.
bool changesSearchedTexts(FileDiffViewModel::Field field)
{
    using Field = FileDiffViewModel::Field;
    switch (field) {
    case Field::state:
    case Field::viewMode:
    case Field::rawLeftDocument:
    case Field::rawRightDocument:
    case Field::rawFluidLeftDocument:
    case Field::rawFluidRightDocument:
    case Field::rawUnifiedDocument:
    case Field::activePlans:
    case Field::isSwapped:
    case Field::isOriginalLeftDirty:
    case Field::isOriginalRightDirty:
        return true;
    default:
        return false;
    }
}

// The fields whose change moves what the panes draw of the search without a new run: folds move
// rows, and a side with unsaved edits draws no linked boxes.
bool movesDrawnHits(FileDiffViewModel::Field field)
{
    using Field = FileDiffViewModel::Field;
    return changesSearchedTexts(field) || field == Field::leftDocument || field == Field::rightDocument
        || field == Field::fluidLeftDocument || field == Field::fluidRightDocument || field == Field::unifiedDocument;
}

// A document's row offsets, held with the document (its text is held by the search anyway).
template <class Document>
std::shared_ptr<const std::vector<std::int64_t>> offsetsOf(const std::shared_ptr<const Document>& document)
{
    return { document, &document->charStartOffsets };
}

// The rows `rows` names, of a map `owner` keeps alive, as a deferred source reads them: each run
// written as the pane's document writes those rows.
template <class Row, class Write>
SearchSource::Rows mapRows(std::shared_ptr<const void> owner, std::span<const Row> rows, Write write)
{
    return { .count = static_cast<std::int64_t>(rows.size()),
        .read = [owner = std::move(owner), rows, write = std::move(write)](
                    std::int64_t first, std::int64_t end, const std::function<bool()>& isCancelled) {
            RowsText read = write(
                rows.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)), isCancelled);
            return SearchSource::Text { std::move(read.text), std::move(read.charStartOffsets) };
        } };
}

} // namespace

// --- Wiring ---

void FileDiffViewModel::installSearch()
{
    search_.setHost(this);
    connect(&search_, &SearchController::changed, this, [this](SearchController::Field field) {
        // A run's outcome (or the emptied results) came in: its hits are on the texts it read.
        if (field == SearchController::Field::sources)
            searchedTexts_ = searchReadTexts_;
        if (field == SearchController::Field::generation && !externalSearch_)
            bumpSearchGeneration();
        else if (field == SearchController::Field::isPresented || field == SearchController::Field::query)
            emit changed(Field::search); // the view shows the bar and the menu's records follow
    });
    connect(this, &FileDiffViewModel::changed, this, &FileDiffViewModel::searchInputsChanged);
}

void FileDiffViewModel::searchInputsChanged(Field field)
{
    if (field == Field::search)
        return;
    if (movesDrawnHits(field))
        bumpSearchGeneration();
    if (!changesSearchedTexts(field) || searchRefreshScheduled_)
        return;
    // A load or an edit writes several fields at once: one search run for all of them.
    searchRefreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        searchRefreshScheduled_ = false;
        search_.refresh();
    });
}

void FileDiffViewModel::bumpSearchGeneration()
{
    ++searchGeneration_;
    emit changed(Field::search);
}

void FileDiffViewModel::setExternalSearch(std::optional<ExternalSearch> link)
{
    disconnect(externalSearchConnection_);
    externalSearch_ = std::move(link);
    if (externalSearch_ && externalSearch_->controller) {
        externalSearchConnection_ = connect(externalSearch_->controller.data(), &SearchController::changed, this,
            [this](SearchController::Field field) {
                if (field == SearchController::Field::generation)
                    bumpSearchGeneration();
            });
    }
    bumpSearchGeneration();
}

const SearchController* FileDiffViewModel::activeSearch() const
{
    if (externalSearch_)
        return externalSearch_->controller.data();
    return &search_;
}

// --- The host ---

bool FileDiffViewModel::showsSearchedTexts() const
{
    if (!searchedTexts_ || searchedTexts_->viewMode != viewMode_)
        return false;
    // The same load: its alignment, by owner (a later load's alignment never compares equal,
    // even where it took the memory of one gone).
    const std::weak_ptr<const AlignmentMap>& read = searchedTexts_->alignment;
    return !read.owner_before(alignment_) && !alignment_.owner_before(read);
}

std::vector<SearchSource> FileDiffViewModel::searchSources()
{
    searchReadTexts_ = SearchedTexts { alignment_, viewMode_ };
    if (state_.kind() != ComparisonState::Kind::ready)
        return {};
    // The unfolded documents are searched. Where the layout's are built (nothing folds, or a fold
    // was opened) their texts are shared; where the panes are folded they are not built for the
    // search: the search reads the text each would have on its own thread, one pane at a time,
    // and lets it go once searched.
    const auto deferred = [](SearchPanel panel, QString label, SearchSource::Opener open) {
        return SearchSource::deferred(0, panel, std::move(label), std::move(open));
    };
    if (viewMode_ == DiffViewMode::unified) {
        if (isOriginalLeftDirty_ || isOriginalRightDirty_)
            return {};
        if (rawUnifiedDocument_)
            return { SearchSource::sharing(0, SearchPanel::center, QStringLiteral("Unified"), rawUnifiedDocument_->text,
                offsetsOf(rawUnifiedDocument_)) };
        if (!fileDiff_ || !alignment_ || !leftFile_ || !rightFile_)
            return {};
        return { deferred(SearchPanel::center, QStringLiteral("Unified"),
            [map = unifiedMap_, diff = fileDiff_, alignment = alignment_, before = leftFile_, after = rightFile_](
                const std::function<bool()>&) {
                const std::shared_ptr<const UnifiedMap> rows
                    = map ? map : std::make_shared<const UnifiedMap>(*diff, alignment->hunks());
                return mapRows(rows, std::span<const UnifiedRow>(rows->rows),
                    [before, after](std::span<const UnifiedRow> part, const std::function<bool()>& isCancelled) {
                        return DiffDocumentBuilder::unifiedText(part, *before, *after, isCancelled);
                    });
            }) };
    }
    const bool fluid = viewMode_ == DiffViewMode::fluid;
    const auto& leftDocument = fluid ? rawFluidLeftDocument_ : rawLeftDocument_;
    const auto& rightDocument = fluid ? rawFluidRightDocument_ : rawRightDocument_;
    const auto source = [&](DiffPane side) -> std::optional<SearchSource> {
        if (editState(side).isDirty)
            return std::nullopt;
        const bool left = side == DiffPane::left;
        const SearchPanel panel = left ? SearchPanel::leading : SearchPanel::trailing;
        QString label = left ? QStringLiteral("A") : QStringLiteral("B");
        if (const auto& document = left ? leftDocument : rightDocument)
            return SearchSource::sharing(0, panel, std::move(label), document->text, offsetsOf(document));
        const std::shared_ptr<const TextFile>& file = left ? leftFile_ : rightFile_;
        if (!alignment_ || !file || (fluid && !fileDiff_))
            return std::nullopt;
        const auto write = [file](std::span<const DisplayRow> part, const std::function<bool()>& isCancelled) {
            return DiffDocumentBuilder::paneText(part, *file, isCancelled);
        };
        if (!fluid)
            return deferred(
                panel, std::move(label), [alignment = alignment_, write, left](const std::function<bool()>&) {
                    return mapRows(alignment,
                        std::span<const DisplayRow>(left ? alignment->leftRows : alignment->rightRows), write);
                });
        return deferred(panel, std::move(label),
            [map = fluidMap_, diff = fileDiff_, alignment = alignment_, write, left](const std::function<bool()>&) {
                const std::shared_ptr<const FluidMap> rows
                    = map ? map : std::make_shared<const FluidMap>(*diff, alignment->hunks());
                return mapRows(rows, std::span<const DisplayRow>(left ? rows->leftRows : rows->rightRows), write);
            });
    };
    std::vector<SearchSource> sources;
    for (const DiffPane side : { DiffPane::left, DiffPane::right })
        if (std::optional<SearchSource> found = source(side))
            sources.push_back(std::move(*found));
    return sources;
}

void FileDiffViewModel::revealSearchHit(const SearchHit& hit)
{
    // A hit of texts the panes no longer show (a step taken before the run over the new layout or
    // load came in) names a row of other text: it would scroll there and open an unrelated fold.
    if (!showsSearchedTexts())
        return;
    DiffPane target = DiffPane::left;
    if (hit.panel == SearchPanel::trailing)
        target = DiffPane::right;
    else if (hit.panel == SearchPanel::center && viewMode_ != DiffViewMode::unified)
        return; // a stale hit of the unified layout
    if (const std::optional<CollapseRun> run = activePlan(target).run(hit.row); run && !isFoldOpen(run->id)) {
        setFoldOpen(run->id, true);
        rebuildDocuments();
    }
    // The plan is read again: the rebuild replaced it.
    revealRow(activePlan(target).displayRow(hit.row), target);
}

bool FileDiffViewModel::ownSearchPaneIsEdited(SearchPanel panel) const
{
    switch (panel) {
    case SearchPanel::leading:
        return editState(DiffPane::left).isDirty;
    case SearchPanel::trailing:
        return editState(DiffPane::right).isDirty;
    case SearchPanel::center:
        break;
    }
    // The unified text is searched only while neither side holds unsaved edits.
    return isOriginalLeftDirty_ || isOriginalRightDirty_;
}

std::optional<DiffPane> FileDiffViewModel::pane(SearchPanel panel) const
{
    switch (panel) {
    case SearchPanel::leading:
        return DiffPane::left;
    case SearchPanel::trailing:
        return DiffPane::right;
    case SearchPanel::center:
        break;
    }
    if (viewMode_ == DiffViewMode::unified)
        return DiffPane::left;
    return std::nullopt;
}

// --- What the panes draw ---

std::vector<SearchBox> FileDiffViewModel::searchHighlights(SearchPanel panel)
{
    if (externalSearch_) {
        const SearchController* linked = externalSearch_->controller.data();
        return linked ? externalHighlights(*linked, externalSearch_->file, panel) : std::vector<SearchBox> {};
    }
    // Hits of texts the panes no longer show (until the run over theirs comes in), or of a pane
    // since edited, would be drawn on other text.
    if (!showsSearchedTexts() || ownSearchPaneIsEdited(panel))
        return {};
    // In the unified layout both panes' plans are the unified plan.
    const CollapsePlan& plan = activePlan(panel == SearchPanel::trailing ? DiffPane::right : DiffPane::left);
    return foldBoxes(search_.boxes({ 0, panel }), plan);
}

std::vector<SearchBox> FileDiffViewModel::externalHighlights(
    const SearchController& controller, std::int64_t file, SearchPanel panel)
{
    const bool unified = viewMode_ == DiffViewMode::unified;
    std::vector<DiffPane> sides;
    if (unified && panel == SearchPanel::center)
        sides = { DiffPane::left, DiffPane::right };
    else if (!unified && panel == SearchPanel::leading)
        sides = { DiffPane::left };
    else if (!unified && panel == SearchPanel::trailing)
        sides = { DiffPane::right };
    const CollapsePlan& plan = activePlan(panel == SearchPanel::trailing ? DiffPane::right : DiffPane::left);
    std::vector<SearchBox> collected;
    for (const DiffPane side : sides) {
        // The review read the file as it is on disk: on a side with unsaved edits its rows would
        // land on other text.
        if (editState(side).isDirty)
            continue;
        std::vector<SearchBox> mapped;
        for (SearchBox box : controller.boxes({ file, panelOf(side) })) {
            const std::optional<std::int64_t> row = displayRow(box.row, side);
            if (!row)
                continue;
            box.row = *row;
            mapped.push_back(box);
        }
        if (!isSorted(mapped))
            std::stable_sort(
                mapped.begin(), mapped.end(), [](const SearchBox& a, const SearchBox& b) { return a.row < b.row; });
        std::vector<SearchBox> folded = foldBoxes(std::move(mapped), plan);
        collected.insert(collected.end(), folded.begin(), folded.end());
    }
    if (unified) {
        // A line both files share is one unified row: its match is drawn once, the left one.
        std::stable_sort(collected.begin(), collected.end(), [](const SearchBox& a, const SearchBox& b) {
            return std::pair(a.row, a.start) < std::pair(b.row, b.start);
        });
        collected.erase(std::unique(collected.begin(), collected.end(),
                            [](const SearchBox& a, const SearchBox& b) { return a.row == b.row && a.start == b.start; }),
            collected.end());
    }
    return collected;
}

std::optional<FileDiffViewModel::SearchHighlightRow> FileDiffViewModel::currentSearchHighlight()
{
    const SearchController* controller = activeSearch();
    const std::optional<SearchHit> hit = controller ? controller->currentHit() : std::nullopt;
    if (!hit)
        return std::nullopt;
    std::int64_t rawRow = hit->row;
    DiffPane shownPane = DiffPane::left;
    DiffPane planPane = DiffPane::left;
    if (externalSearch_) {
        if (hit->file != externalSearch_->file || hit->panel == SearchPanel::center)
            return std::nullopt;
        const DiffPane side = hit->panel == SearchPanel::leading ? DiffPane::left : DiffPane::right;
        if (editState(side).isDirty)
            return std::nullopt; // as its boxes, not drawn on edited text
        const std::optional<std::int64_t> row = displayRow(hit->row, side);
        if (!row)
            return std::nullopt;
        rawRow = *row;
        const bool unified = viewMode_ == DiffViewMode::unified;
        shownPane = unified ? DiffPane::left : side;
        planPane = side == DiffPane::right && !unified ? DiffPane::right : DiffPane::left;
    } else {
        const std::optional<DiffPane> shown = pane(hit->panel);
        if (!shown || !showsSearchedTexts() || ownSearchPaneIsEdited(hit->panel))
            return std::nullopt;
        shownPane = *shown;
        planPane = hit->panel == SearchPanel::trailing ? DiffPane::right : DiffPane::left;
    }
    const CollapsePlan& plan = activePlan(planPane);
    if (plan.run(rawRow))
        return std::nullopt; // folded away
    return SearchHighlightRow { plan.displayRow(rawRow), shownPane };
}

} // namespace tavlon
