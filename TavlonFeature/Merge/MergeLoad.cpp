#include "Merge/MergeLoad.h"

#include "Diff.h"
#include "Merge.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/FluidMap.h"
#include "Settings/DiffSettings.h"
#include "Support/ComparedFile.h"
#include "Support/MemoryRelease.h"

#include <QtCore/QFileInfo>

#include <future>

namespace tavlon {

namespace {

std::optional<QString> firstLine(const TextFile& text)
{
    if (text.lines.empty())
        return std::nullopt;
    return QString::fromStdString(repairedUTF8(text.contentBytes(text.lines.front())));
}

} // namespace

LineEnding MergeLoad::defaultEnding(const TextFile& base)
{
    for (const LineRecord& record : base.lines) {
        if (record.ending() != LineEnding::none)
            return record.ending();
    }
    return LineEnding::lf;
}

bool MergeLoad::settledCollapse(CollapseDefault rule, bool hasCandidates, std::int64_t rows, std::int64_t hidden)
{
    switch (rule) {
    case CollapseDefault::always:
        return hasCandidates;
    case CollapseDefault::never:
        return false;
    case CollapseDefault::automatic:
        // Long merges fold when folding hides at least a quarter of the longer side.
        return rows >= DiffSettings::autoCollapseMinimumRows && 4 * hidden >= rows;
    }
    return false;
}

const PaneDocument& MergePayload::sideDocument(bool fluid, bool remote, const TextFile& side) const
{
    LazyDocument& document = lazy(fluid, remote);
    std::call_once(document.once, [&] {
        const MergeSideModel& model = fluid ? fluidSideModel : sideModel;
        const std::vector<DisplayRow>& rows = remote ? model.rightRows : model.leftRows;
        document.document = DiffDocumentBuilder::paneDocument(rows, side, language);
        document.document.openFolds = CollapsePlan().openFolds(rows, wholeDocumentRuns[fluid ? (remote ? 2 : 1) : 0]);
        document.built = true;
    });
    return document.document;
}

void MergePayload::makeSideDocuments(bool fluid, const TextFile* local, const TextFile* remote) const
{
    std::future<void> remoteSide;
    if (remote && !hasSideDocument(fluid, true))
        remoteSide = std::async(std::launch::async, [&] { sideDocument(fluid, true, *remote); });
    if (local)
        sideDocument(fluid, false, *local);
    if (remoteSide.valid())
        remoteSide.get();
}

MergeLoadOutcome MergeLoad::build(const MergeLoadInput& input)
{
    // All three are opened first, measured and told text or binary by their first bytes, so that
    // an open failure wins over any decoding error and neither a binary input nor one over the
    // limit is read whole; then, in the order base, local, remote, an input over the limit or a
    // binary one ends the load. Only three text inputs are read whole and decoded.
    const QString paths[3] = { input.base, input.local, input.remote };
    std::optional<ComparedFile> files[3];
    for (int i = 0; i < 3; ++i) {
        auto opened = ComparedFile::open(paths[i], comparisonDecodingLimit);
        if (!opened)
            return { ComparisonState::failed(opened.error()), nullptr };
        files[i] = std::move(*opened);
    }
    for (const std::optional<ComparedFile>& file : files) {
        if (file->kind() == ComparedFile::Kind::tooLarge)
            return { ComparisonState::tooLarge(file->size(), comparisonDecodingLimit), nullptr };
        if (file->kind() == ComparedFile::Kind::binary)
            return { ComparisonState::binary(0, 0), nullptr };
    }
    std::string read[3];
    for (int i = 0; i < 3; ++i) {
        if (auto error = files[i]->read(read[i]))
            return { ComparisonState::failed(*error), nullptr };
    }
    std::int64_t largest = 0;
    for (const std::string& bytes : read)
        largest = std::max(largest, static_cast<std::int64_t>(bytes.size()));

    TextFile texts[3];
    for (int i = 0; i < 3; ++i) {
        auto decoded = TextFile::fromData(std::move(read[i]), comparisonDecodingLimit);
        if (!decoded) {
            if (const auto* tooLarge = decoded.error().asInputTooLarge())
                return { ComparisonState::tooLarge(tooLarge->bytes, comparisonDecodingLimit), nullptr };
            return { ComparisonState::binary(0, 0), nullptr };
        }
        texts[i] = std::move(*decoded);
    }

    auto payload = std::make_shared<MergePayload>();
    payload->base = std::move(texts[0]);
    payload->local = std::move(texts[1]);
    payload->remote = std::move(texts[2]);
    const TextFile& base = payload->base;
    const TextFile& local = payload->local;
    const TextFile& remote = payload->remote;

    // The two diffs, each once, over one interning of the three texts: the base's keys are held
    // once, and the interning is gone before the diffs run, in parallel.
    auto diffsTask = std::async(std::launch::async,
        [&] { return Diff::mergeDiffs(base, local, remote, input.algorithm, input.options); });

    // The language while the diffs run: the local name with the local first line, then the
    // remote name with the same line; none above the syntax size limit.
    const std::optional<QString> first = firstLine(local);
    std::optional<SyntaxLanguage> language = input.languages.language(QFileInfo(input.local).fileName(), first);
    if (!language)
        language = input.languages.language(QFileInfo(input.remote).fileName(), first);
    if (language && largest > comparisonSyntaxLimit) {
        language.reset();
        payload->syntaxSuppressedForSize = true;
    }
    payload->language = language;

    const std::expected<std::pair<FileDiff, FileDiff>, DiffError> diffs = diffsTask.get();
    // Only texts beyond what a line diff can number are refused, far above the input limit.
    if (!diffs)
        return { ComparisonState::failed(QString::fromStdString(diffs.error().description())), nullptr };
    const FileDiff& localDiff = diffs->first;
    const FileDiff& remoteDiff = diffs->second;
    const auto lineCount = [](const TextFile& t) { return static_cast<std::int64_t>(t.lines.size()); };

    // The merge and the side alignment share the diffs. The merge takes the three texts for its
    // document and gives them back: lent, not copied (a copy is the three inputs again while the
    // diffs and the alignment are alive); meanwhile nothing else reads them.
    const std::int64_t lineCounts[3] = { lineCount(base), lineCount(local), lineCount(remote) };
    auto alignTask = std::async(std::launch::async, [&] {
        return MergeSideAligner::align(localDiff, remoteDiff, lineCounts[0], lineCounts[1], lineCounts[2]);
    });
    {
        MergeDocument document = Diff::mergeHunks(std::move(payload->base), std::move(payload->local),
            std::move(payload->remote), localDiff.hunks, remoteDiff.hunks, input.labels);
        payload->segments = MergeSegmentModel::models(document);
        payload->conflictCount = static_cast<std::int64_t>(document.conflicts().size());
        payload->decisionCount = document.decisionCount();
        payload->additionCount = document.additionCount();
        payload->changeCount = document.changeCount();
        payload->base = std::move(document.base);
        payload->local = std::move(document.local);
        payload->remote = std::move(document.remote);
    }
    payload->defaultEnding = MergeLoad::defaultEnding(base);
    {
        // The fluid panes keep the maps' side rows; their base rows go now.
        FluidMap localFluid(localDiff);
        FluidMap remoteFluid(remoteDiff);
        payload->fluidSideModel = MergeSideModel::fluid(
            std::move(localFluid.rightRows), lineCount(local), std::move(remoteFluid.rightRows), lineCount(remote));
    }
    payload->sideModel = alignTask.get();

    // The folds, and whether they start closed: a first load settles the default here, so that
    // the side panes it leaves unfolded get their whole documents with the rest of the load.
    payload->folds = MergeFolds(payload->segments, payload->sideModel, payload->fluidSideModel, input.folding.context,
        DiffSettings::collapseMinimumRun);
    const MergeFolds& folds = payload->folds;
    payload->wholeDocumentRuns[0] = folds.blocks.runs();
    payload->wholeDocumentRuns[1] = folds.fluidLocal.runs();
    payload->wholeDocumentRuns[2] = folds.fluidRemote.runs();
    payload->collapseUnchanged = input.folding.collapse.value_or(
        MergeLoad::settledCollapse(input.folding.collapseDefault, !folds.candidates.empty(), payload->blocksRowCount(),
            std::max(folds.blocks.hiddenRowCount(), folds.fluidLocal.hiddenRowCount())));

    // The diffs' working memory (line tokens, the interning table, the histogram's index) and the
    // alignment's are freed by now, but their pages stay with the heaps of the threads that used
    // them: handed back before the result text and the maps are built, these do not come on top
    // of them. A few milliseconds, for a long merge only.
    const bool longMerge = lineCounts[0] + std::max(lineCounts[1], lineCounts[2]) > comparisonProgressThreshold;
    if (longMerge)
        releaseFreedMemoryNow();

    // Second stage: the two line maps, then the base cut down to what the merge reads of it, the
    // result text and the whole documents of the side panes that will show no closed fold (folded
    // ones are decoded straight from the sides' texts when shown). Each fold starts as the default
    // (a load forgets single folds opened).
    const DiffOptions::Whitespace rule = input.options.whitespace;
    auto remoteMap
        = std::async(std::launch::async, [&] { return mergeSideLineMap(remoteDiff, base, remote, rule); });
    payload->localToBase = mergeSideLineMap(localDiff, base, local, rule);
    payload->remoteToBase = remoteMap.get();

    // Past the maps the base is read only at its decisions' lines and at the lines the maps pair
    // with side lines: those are kept and the whole base goes before the result text is made, so
    // that the two are never held together.
    {
        std::vector<std::int64_t> mapped;
        mapped.reserve(payload->localToBase.size() + payload->remoteToBase.size());
        for (const MergeLineMap* map : { &payload->localToBase, &payload->remoteToBase })
            for (const auto& pair : *map)
                mapped.push_back(pair.second);
        payload->baseExcerpt = MergeBaseExcerpt::make(base, local, remote, payload->segments, mapped);
        if (payload->baseExcerpt) {
            // Moved out to go: assigning an empty text would keep the bytes' block.
            [[maybe_unused]] const TextFile gone = std::move(payload->base);
        }
    }
    // The base's line table lay in a thread's heap: handed back, the result text does not come on
    // top of it.
    if (longMerge && payload->baseExcerpt)
        releaseFreedMemoryNow();
    const MergeTexts merged = payload->baseExcerpt
        ? MergeTexts { payload->baseExcerpt->lines(), local, remote, &*payload->baseExcerpt }
        : MergeTexts { base, local, remote };

    const bool fluid = input.fluidSides;
    const auto unfolded = [&](bool side) {
        const CollapsePlan& plan = fluid ? (side ? folds.fluidRemote : folds.fluidLocal) : folds.blocks;
        return !payload->collapseUnchanged || plan.runs().empty();
    };
    std::future<void> wholeSides;
    if (unfolded(false) || unfolded(true)) {
        wholeSides = std::async(std::launch::async, [&] {
            payload->makeSideDocuments(fluid, unfolded(false) ? &local : nullptr, unfolded(true) ? &remote : nullptr);
        });
    }
    payload->rendered = MergeResultRenderer::render(payload->segments, merged);
    payload->prepared = prepareMergeResult(payload->segments, payload->rendered);
    if (wholeSides.valid())
        wholeSides.get();
    return { ComparisonState::ready(), std::move(payload) };
}

} // namespace tavlon
