// Folds of unchanged runs: the collapse plans, the default fold state and the user's overrides,
// the shown documents and span sources rebuilt from the raw ones, and what the panes ask about
// folds (blocks on shown rows, the lines a fold hides, counts).

#include "Comparison/FileDiffViewModel.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "RowModel/CollapsedSpanSource.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/FluidSpanSource.h"
#include "RowModel/LineText.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

// A plan's folded rows for rows asked in ascending order, its runs walked once; a row asked out
// of order is looked up.
class PlanWalk {
public:
    explicit PlanWalk(const CollapsePlan& plan)
        : plan_(plan)
    {
    }

    RowRange displayRows(RowRange rows)
    {
        const std::int64_t row = rows.lowerBound;
        if (row < last_)
            return plan_.displayRows(rows);
        last_ = row;
        const std::vector<CollapseRun>& runs = plan_.runs();
        // `next_`: the runs that start at or before the row.
        while (next_ < runs.size() && runs[next_].rows.lowerBound <= row)
            ++next_;
        std::int64_t start = row;
        if (next_ > 0) {
            const RowRange run = runs[next_ - 1].rows;
            const std::int64_t removed = plan_.removedBefore()[next_ - 1];
            start = run.contains(row) ? run.lowerBound - removed + 1
                                      : row - removed - (run.count() - CollapsePlan::bandHeight);
        }
        return { start, start + rows.count() };
    }

private:
    const CollapsePlan& plan_;
    std::size_t next_ = 0;
    std::int64_t last_ = std::numeric_limits<std::int64_t>::min();
};

} // namespace

void FileDiffViewModel::setCollapseUnchanged(bool collapse)
{
    const bool previous = collapseUnchanged_;
    assign(collapseUnchanged_, collapse, Field::collapseUnchanged);
    // A new default resets every individual choice; deciding the default at the first load
    // leaves the rebuild to the load.
    if (previous != collapse && !isResolvingCollapse_) {
        assign(overriddenFolds_, std::set<std::int64_t>(), Field::overriddenFolds);
        rebuildDocuments();
    }
}

void FileDiffViewModel::updateCollapsePlans(CollapsePlans* made)
{
    // The context is read at every load, so a changed setting takes effect at the next one. A
    // load that made the plans for the context set now hands them over.
    assign(plans_,
        made ? std::move(*made)
             : CollapsePlans(alignment_.get(), alignment_ ? &fluidOutline_ : nullptr,
                   alignment_ ? &unifiedOutline_ : nullptr, settings_.collapseContext(), DiffSettings::collapseMinimumRun),
        Field::plans);
    // The default is decided once per model; later loads keep it and the overrides.
    if (didResolveCollapse_)
        return;
    assign(didResolveCollapse_, true, Field::didResolveCollapse);
    assign(isResolvingCollapse_, true, Field::isResolvingCollapse);
    setCollapseUnchanged(ComparisonLoad::collapsesByDefault(settings_.collapseUnchanged(), plans_, rawMaxRowCount()));
    assign(isResolvingCollapse_, false, Field::isResolvingCollapse);
}

bool FileDiffViewModel::isFoldOpen(std::int64_t id) const
{
    // An override flips the default.
    return overriddenFolds_.contains(id) == collapseUnchanged_;
}

void FileDiffViewModel::setFoldOpen(std::int64_t id, bool open)
{
    std::set<std::int64_t> folds = overriddenFolds_;
    if (open == collapseUnchanged_)
        folds.insert(id);
    else
        folds.erase(id);
    assign(overriddenFolds_, std::move(folds), Field::overriddenFolds);
}

void FileDiffViewModel::setAllFoldsOpen(bool open)
{
    const std::unordered_set<std::int64_t> ids = plans_.runIDs();
    if (ids.empty())
        return;
    std::set<std::int64_t> wanted;
    if (open == collapseUnchanged_)
        wanted.insert(ids.begin(), ids.end());
    if (wanted == overriddenFolds_)
        return;
    assign(overriddenFolds_, std::move(wanted), Field::overriddenFolds);
    rebuildDocuments();
}

std::unordered_set<std::int64_t> FileDiffViewModel::openFoldIDs() const
{
    return ComparisonLoad::openRunIDs(plans_, collapseUnchanged_, overriddenFolds_);
}

LayoutDocuments FileDiffViewModel::shownLayoutDocuments(DiffViewMode mode, const CollapsePlans& active,
    const std::unordered_set<std::int64_t>& openIDs, bool fromFiles) const
{
    LayoutDocuments raw;
    ComparisonLoad::LayoutRows rows;
    switch (mode) {
    case DiffViewMode::blocks:
        raw = { rawLeftDocument_, rawRightDocument_, nullptr };
        if (alignment_)
            rows = { &alignment_->leftRows, &alignment_->rightRows, nullptr };
        break;
    case DiffViewMode::fluid:
        raw = { rawFluidLeftDocument_, rawFluidRightDocument_, nullptr };
        if (fluidMap_)
            rows = { &fluidMap_->leftRows, &fluidMap_->rightRows, nullptr };
        break;
    case DiffViewMode::unified:
        raw.unified = rawUnifiedDocument_;
        rows.unified = unifiedMap_.get();
        break;
    }
    return ComparisonLoad::shownDocuments(
        mode, raw, rows, plans_, active, openIDs, leftFile_.get(), rightFile_.get(), documentLanguage_, fromFiles);
}

bool FileDiffViewModel::foldsBothPanes(DiffViewMode mode, const CollapsePlans& active) const
{
    return ComparisonLoad::foldsEveryPane(mode, active);
}

bool FileDiffViewModel::buildLayoutDocuments(DiffViewMode mode, RecycledTexts* recycled)
{
    if (!alignment_ || !leftFile_ || !rightFile_)
        return false;
    switch (mode) {
    case DiffViewMode::blocks:
        if (rawLeftDocument_ && rawRightDocument_)
            return false;
        break;
    case DiffViewMode::fluid:
        if (rawFluidLeftDocument_ && rawFluidRightDocument_)
            return false;
        break;
    case DiffViewMode::unified:
        if (rawUnifiedDocument_)
            return false;
        break;
    }
    // Where nothing of the layout folds (folding off, every fold opened), the unfolded documents
    // list the open folds themselves and are the shown ones: no copy of a long document is made
    // to add them.
    const std::unordered_set<std::int64_t> openIDs = openFoldIDs();
    const auto listOpenFolds = [&openIDs](auto& document, const CollapsePlan& active, const CollapsePlan& plan) {
        if (active.runs().empty())
            document.openFolds = CollapsePlan().openFolds(document.rows, CollapsePlans::runs(plan.runs(), openIDs));
    };
    LayoutDocuments built;
    if (mode == DiffViewMode::fluid) {
        if (!fileDiff_)
            return false;
        // The documents take the rows of a map built for them alone, and no map is kept beside
        // them: the rows would be held twice. A map kept for folded panes is let go first.
        fluidMap_.reset();
        FluidMap map(*fileDiff_, alignment_->hunks());
        PaneDocumentPair pair = DiffDocumentBuilder::paneDocuments(std::move(map.leftRows), std::move(map.rightRows),
            *leftFile_, *rightFile_, documentLanguage_, recycled);
        listOpenFolds(pair.left, activePlans_.fluidLeft, plans_.fluidLeft);
        listOpenFolds(pair.right, activePlans_.fluidRight, plans_.fluidRight);
        built.left = std::make_shared<const PaneDocument>(std::move(pair.left));
        built.right = std::make_shared<const PaneDocument>(std::move(pair.right));
    } else if (mode == DiffViewMode::unified) {
        buildLayoutMap(mode);
        if (!unifiedMap_)
            return false;
        UnifiedDocument document = UnifiedDocumentBuilder::build(
            unifiedMap_->rows, unifiedMap_->blocks, *leftFile_, *rightFile_, documentLanguage_);
        listOpenFolds(document, activePlans_.unified, plans_.unified);
        built.unified = std::make_shared<const UnifiedDocument>(std::move(document));
    } else {
        // Decoded from the files' bytes in parts on several threads: as fast as copying another
        // layout's text for ASCII, and it needs no other layout's documents kept beside the new ones.
        PaneDocumentPair pair = DiffDocumentBuilder::paneDocuments(alignment_->leftRows, alignment_->rightRows,
            *leftFile_, *rightFile_, documentLanguage_, {}, nullptr, nullptr, recycled);
        listOpenFolds(pair.left, activePlans_.blocksLeft, plans_.blocksLeft);
        listOpenFolds(pair.right, activePlans_.blocksRight, plans_.blocksRight);
        built.left = std::make_shared<const PaneDocument>(std::move(pair.left));
        built.right = std::make_shared<const PaneDocument>(std::move(pair.right));
    }
    setLayoutDocuments(mode, std::move(built), true);
    return true;
}

void FileDiffViewModel::setLayoutDocuments(DiffViewMode mode, LayoutDocuments documents, bool unfolded)
{
    switch (mode) {
    case DiffViewMode::blocks:
        (unfolded ? rawLeftDocument_ : leftDocument_) = std::move(documents.left);
        (unfolded ? rawRightDocument_ : rightDocument_) = std::move(documents.right);
        break;
    case DiffViewMode::fluid:
        (unfolded ? rawFluidLeftDocument_ : fluidLeftDocument_) = std::move(documents.left);
        (unfolded ? rawFluidRightDocument_ : fluidRightDocument_) = std::move(documents.right);
        break;
    case DiffViewMode::unified:
        (unfolded ? rawUnifiedDocument_ : unifiedDocument_) = std::move(documents.unified);
        break;
    }
}

std::vector<FileDiffViewModel::Field> FileDiffViewModel::releaseLayoutDocumentsExcept(
    DiffViewMode kept, RecycledTexts* recycled)
{
    std::vector<Field> released;
    // A text is kept by sharing it before its document goes: once the document is gone the copy
    // is its only holder, unless a pane or a search still shares it (then it is not reused).
    const auto keep = [recycled](const auto& document, QString RecycledTexts::* side) {
        if (recycled && document && (recycled->*side).isNull())
            recycled->*side = document->text;
    };
    if (kept != DiffViewMode::blocks) {
        keep(rawLeftDocument_, &RecycledTexts::left);
        keep(rawRightDocument_, &RecycledTexts::right);
    }
    if (kept != DiffViewMode::fluid) {
        keep(rawFluidLeftDocument_, &RecycledTexts::left);
        keep(rawFluidRightDocument_, &RecycledTexts::right);
    }
    if (kept != DiffViewMode::unified)
        keep(rawUnifiedDocument_, &RecycledTexts::left);
    const auto release = [&released](auto& document, Field field) {
        if (!document)
            return;
        document.reset();
        released.push_back(field);
    };
    if (kept != DiffViewMode::blocks) {
        release(rawLeftDocument_, Field::rawLeftDocument);
        release(rawRightDocument_, Field::rawRightDocument);
        release(leftDocument_, Field::leftDocument);
        release(rightDocument_, Field::rightDocument);
    }
    if (kept != DiffViewMode::fluid) {
        release(rawFluidLeftDocument_, Field::rawFluidLeftDocument);
        release(rawFluidRightDocument_, Field::rawFluidRightDocument);
        release(fluidLeftDocument_, Field::fluidLeftDocument);
        release(fluidRightDocument_, Field::fluidRightDocument);
    }
    if (kept != DiffViewMode::unified) {
        release(rawUnifiedDocument_, Field::rawUnifiedDocument);
        release(unifiedDocument_, Field::unifiedDocument);
    }
    // The fluid map gives folded fluid panes their rows; it is built again when the layout is
    // shown again (or its rows are read meanwhile).
    if (kept != DiffViewMode::fluid)
        release(fluidMap_, Field::fluidMap);
    return released;
}

void FileDiffViewModel::rebuildDocuments(FoldedLayout* folded)
{
    if (!alignment_)
        return;
    const std::unordered_set<std::int64_t> openIDs = openFoldIDs();
    CollapsePlans active = plans_.removingRuns(openIDs);
    // Shown documents a load made are taken as they are where they were made for the layout shown
    // and the folds shown now (the user may have switched either while it ran).
    if (folded && (folded->layout != viewMode_ || folded->active != active || !foldsBothPanes(viewMode_, active)))
        folded = nullptr;

    // The shown layout's documents, where all fold, are decoded folded from the files; a pane shown
    // unfolded is its unfolded document itself, which is built if a switch left it out.
    if (!foldsBothPanes(viewMode_, active))
        buildLayoutDocuments(viewMode_);
    else
        buildLayoutMap(viewMode_); // the rows the folded documents are decoded from
    // A layout whose documents are not built has none shown either.
    const auto shownOf = [&](DiffViewMode mode) {
        if (folded && mode == viewMode_)
            return LayoutDocuments { std::move(folded->left), std::move(folded->right), std::move(folded->unified) };
        return shownLayoutDocuments(mode, active, openIDs, mode == viewMode_);
    };
    LayoutDocuments blocks = shownOf(DiffViewMode::blocks);
    LayoutDocuments fluid = shownOf(DiffViewMode::fluid);
    LayoutDocuments unified = shownOf(DiffViewMode::unified);
    replace(leftDocument_, std::move(blocks.left), Field::leftDocument);
    replace(rightDocument_, std::move(blocks.right), Field::rightDocument);
    replace(fluidLeftDocument_, std::move(fluid.left), Field::fluidLeftDocument);
    replace(fluidRightDocument_, std::move(fluid.right), Field::fluidRightDocument);
    replace(unifiedDocument_, std::move(unified.unified), Field::unifiedDocument);

    assign(activePlans_, std::move(active), Field::activePlans);
    rebuildHighlighters();
    replace(modelGeneration_, modelGeneration_ + 1, Field::modelGeneration);
}

std::pair<const CollapsePlan*, const CollapsePlan*> FileDiffViewModel::layoutPlans(DiffViewMode mode) const
{
    if (mode == DiffViewMode::fluid)
        return { &activePlans_.fluidLeft, &activePlans_.fluidRight };
    return { &activePlans_.blocksLeft, &activePlans_.blocksRight };
}

void FileDiffViewModel::rebuildHighlighters()
{
    if (rawHighlighter_) {
        // The pair of the current layout: with no closed fold the panes get the raw highlighter
        // itself; otherwise a wrapper maps shown rows back to raw rows. The raw highlighter counts
        // side-by-side rows; a fluid pane's rows are its file's lines, which go through the
        // alignment first.
        const auto [left, right] = layoutPlans(viewMode_);
        std::shared_ptr<InlineSpanSource> source = rawHighlighter_;
        if (viewMode_ == DiffViewMode::fluid)
            source = std::make_shared<FluidSpanSource>(rawHighlighter_, alignment_);
        if (!left->runs().empty() || !right->runs().empty())
            source = std::make_shared<CollapsedSpanSource>(std::move(source), *left, *right);
        replace(highlighter_, std::move(source), Field::highlighter);
    }
    rebuildUnifiedHighlighter();
}

void FileDiffViewModel::rebuildUnifiedHighlighter()
{
    // None until the unified layout is first shown, which builds the map it reads.
    std::shared_ptr<InlineSpanSource> source = rawUnifiedHighlighter_;
    if (source && !activePlans_.unified.runs().empty())
        source
            = std::make_shared<CollapsedSpanSource>(rawUnifiedHighlighter_, activePlans_.unified, activePlans_.unified);
    replace(unifiedHighlighter_, std::move(source), Field::unifiedHighlighter);
}

const CollapsePlan& FileDiffViewModel::activePlan(DiffPane pane) const
{
    switch (viewMode_) {
    case DiffViewMode::unified:
        return activePlans_.unified;
    case DiffViewMode::fluid:
        return pane == DiffPane::left ? activePlans_.fluidLeft : activePlans_.fluidRight;
    case DiffViewMode::blocks:
        break;
    }
    return pane == DiffPane::left ? activePlans_.blocksLeft : activePlans_.blocksRight;
}

std::vector<ChangeBlock> FileDiffViewModel::displayedBlocks(bool fluid) const
{
    const std::vector<ChangeBlock>* blocks = nullptr;
    if (fluid && alignment_)
        blocks = &fluidOutline_.blocks;
    else if (!fluid && alignment_)
        blocks = &alignment_->blocks;
    if (!blocks)
        return {};
    const CollapsePlan& left = fluid ? activePlans_.fluidLeft : activePlans_.blocksLeft;
    const CollapsePlan& right = fluid ? activePlans_.fluidRight : activePlans_.blocksRight;
    if (left.runs().empty() && right.runs().empty())
        return *blocks;
    // Blocks never lie inside a run, so each keeps its length and only moves up. They come in row
    // order: each side's runs are walked once, for tens of thousands of blocks.
    std::vector<ChangeBlock> shown;
    shown.reserve(blocks->size());
    PlanWalk leftWalk(left);
    PlanWalk rightWalk(right);
    for (const ChangeBlock& block : *blocks) {
        ChangeBlock& moved = shown.emplace_back(block);
        moved.leftRows = leftWalk.displayRows(block.leftRows);
        moved.rightRows = rightWalk.displayRows(block.rightRows);
    }
    return shown;
}

QStringList FileDiffViewModel::foldLines(DiffPane pane, const FoldRow& fold, bool fluid)
{
    return frozenFoldText(pane, fluid)(fold);
}

QStringList FileDiffViewModel::foldedLines(const std::vector<DisplayRow>& rows, const TextFile& file, const FoldRow& fold)
{
    return DiffDocumentBuilder::foldedLines(rows, file, fold);
}

std::int64_t FileDiffViewModel::hiddenLineCount() const
{
    const std::vector<FoldRow>* folds = nullptr;
    switch (viewMode_) {
    case DiffViewMode::unified:
        folds = unifiedDocument_ ? &unifiedDocument_->folds : nullptr;
        break;
    case DiffViewMode::fluid:
        folds = fluidRightDocument_ ? &fluidRightDocument_->folds : nullptr;
        break;
    case DiffViewMode::blocks:
        folds = rightDocument_ ? &rightDocument_->folds : nullptr;
        break;
    }
    std::int64_t count = 0;
    if (folds)
        for (const FoldRow& fold : *folds)
            count += fold.lineCount;
    return count;
}

std::int64_t FileDiffViewModel::maxRowCount() const
{
    // The right blocks document has the rows of the left one. A layout whose documents are not
    // built counts the rows they would have, from its outline and active plan.
    const auto shownRows = [](const auto& document, const CollapsePlan& plan, std::int64_t rawRows) {
        return document ? document->rowCount() : std::max<std::int64_t>(rawRows - plan.hiddenRowCount(), 0);
    };
    return std::max({ shownRows(leftDocument_, activePlans_.blocksLeft,
                          alignment_ ? static_cast<std::int64_t>(alignment_->leftRows.size()) : 0),
        shownRows(fluidLeftDocument_, activePlans_.fluidLeft, fluidOutline_.leftRowCount),
        shownRows(fluidRightDocument_, activePlans_.fluidRight, fluidOutline_.rightRowCount),
        shownRows(unifiedDocument_, activePlans_.unified, unifiedOutline_.rowCount) });
}

std::int64_t FileDiffViewModel::rawMaxRowCount() const
{
    const auto rawRows = [](const auto& document, std::int64_t outlineRows) {
        return document ? document->rowCount() : outlineRows;
    };
    return std::max({ rawRows(rawLeftDocument_, alignment_ ? static_cast<std::int64_t>(alignment_->leftRows.size()) : 0),
        rawRows(rawFluidLeftDocument_, fluidOutline_.leftRowCount),
        rawRows(rawFluidRightDocument_, fluidOutline_.rightRowCount),
        rawRows(rawUnifiedDocument_, unifiedOutline_.rowCount) });
}

} // namespace tavlon
