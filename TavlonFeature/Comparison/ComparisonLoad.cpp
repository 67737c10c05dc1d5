#include "Comparison/ComparisonLoad.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <span>
#include <type_traits>

#include "Diff.h"
#include "LargeMemory.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/HunkPairing.h"
#include "Settings/DiffSettings.h"
#include "Support/ComparedFile.h"
#include "Support/MemoryRelease.h"
#include "Support/SystemError.h"

namespace tavlon {

namespace {

// A side that can't be read, named as the user sees it: "Couldn't open the right file: /x/b.txt —
// No such file or directory".
QString openFailure(bool isLeft, const QString& path, const QString& reason)
{
    return QStringLiteral("Couldn\u2019t open the %1 file: %2 \u2014 %3")
        .arg(isLeft ? QStringLiteral("left") : QStringLiteral("right"), QDir::toNativeSeparators(path), reason);
}

} // namespace

TextFile ComparisonLoad::pendingText(const ComparisonLoadInput::PendingText& pending)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(pending.lines.size()));
    for (const QString& line : pending.lines)
        lines.push_back(line.toStdString());
    const std::vector<LineEnding> endings = pending.file->lineEndingsForEdit(lines);
    TextFile text;
    text.encoding = pending.file->encoding;
    text.hadBOM = pending.file->hadBOM;
    text.lines.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto start = static_cast<std::int64_t>(text.bytes.size());
        text.bytes += lines[index];
        // Past what a line record can hold the text is refused by its load; its bytes stay whole.
        // An empty last line without a line break is no line of the text (as its bytes read).
        const bool isLine = !(endings[index] == LineEnding::none && lines[index].empty());
        if (isLine && static_cast<std::int64_t>(text.bytes.size()) <= LineRecord::maxOffset)
            text.lines.push_back(
                LineRecord::spanning(start, static_cast<std::int64_t>(text.bytes.size()), endings[index]));
        switch (endings[index]) {
        case LineEnding::lf:
            text.bytes += '\n';
            break;
        case LineEnding::crlf:
            text.bytes += "\r\n";
            break;
        case LineEnding::cr:
            text.bytes += '\r';
            break;
        case LineEnding::none:
            break;
        }
    }
    return text;
}

namespace {

// One side as far as it is known before any file is read whole: its file opened, measured and
// told text or binary by its first bytes, or its edited bytes, or its edited text made; or why it
// cannot be compared.
struct OpenedSide {
    std::optional<ComparedFile> file;
    std::optional<TextFile> madeText;
    std::optional<ComparisonState> refusal; // it cannot be opened, or it is too large
    std::int64_t size = 0;                  // its byte count: the file's, the edited bytes' or text's
    bool binary = false;
};

OpenedSide openSide(const QString& path, const std::optional<QByteArray>& pending,
    const std::optional<ComparisonLoadInput::PendingText>& pendingText, bool isLeft,
    const std::function<bool()>& isCancelled)
{
    OpenedSide side;
    if (pendingText && pendingText->file) {
        side.madeText = ComparisonLoad::pendingText(*pendingText);
        side.size = static_cast<std::int64_t>(side.madeText->bytes.size());
    } else if (pending) {
        side.size = pending->size();
    } else {
        std::expected<ComparedFile, QString> file = ComparedFile::open(path, comparisonDecodingLimit, isCancelled);
        if (!file) {
            side.refusal = ComparisonState::failed(openFailure(isLeft, path, file.error()));
            return side;
        }
        side.size = file->size();
        side.binary = file->kind() == ComparedFile::Kind::binary;
        side.file = std::move(*file);
    }
    if (side.size > comparisonDecodingLimit)
        side.refusal = ComparisonState::tooLarge(side.size, comparisonDecodingLimit);
    return side;
}

// A side's decoded text: the edited text as it was made, else its bytes (edited or read whole)
// decoded. Decoding can still find binary content the first bytes did not show (edited bytes, a
// file changed since it was opened): then the answer is a binary state, its counts still to fill
// in, and `count` holds the byte count.
std::expected<TextFile, ComparisonState> sideText(OpenedSide& opened, const QString& path,
    const std::optional<QByteArray>& pending, const std::optional<TextFile::Form>& pendingForm, bool isLeft,
    std::int64_t& count)
{
    count = opened.size;
    if (opened.madeText)
        return std::move(*opened.madeText);
    std::string bytes;
    if (pending)
        bytes.assign(pending->constData(), static_cast<std::size_t>(pending->size()));
    else if (std::optional<QString> error = opened.file->read(bytes))
        return std::unexpected(ComparisonState::failed(openFailure(isLeft, path, *error)));
    count = static_cast<std::int64_t>(bytes.size());
    std::expected<TextFile, DiffError> text = pending && pendingForm
        ? TextFile::fromData(std::move(bytes), comparisonDecodingLimit, *pendingForm)
        : TextFile::fromData(std::move(bytes), comparisonDecodingLimit);
    if (text)
        return std::move(*text);
    if (const DiffError::InputTooLarge* tooLarge = text.error().asInputTooLarge())
        return std::unexpected(ComparisonState::tooLarge(tooLarge->bytes, tooLarge->limit));
    return std::unexpected(ComparisonState::binary(0, 0));
}

// Whether two binary sides are the same bytes: only two files of one size are read, a chunk at a
// time up to their first difference. None when the load was cancelled meanwhile.
std::optional<std::expected<bool, QString>> sameBinaryBytes(
    const OpenedSide& left, const OpenedSide& right, const std::function<bool()>& isCancelled)
{
    if (!left.binary || !right.binary)
        return false;
    switch (ComparedFile::compare(*left.file, *right.file, isCancelled)) {
    case ContentComparison::same:
        return true;
    case ContentComparison::different:
        return false;
    case ContentComparison::unreadable:
        return std::unexpected(systemErrorText(errno));
    case ContentComparison::cancelled:
        break;
    }
    return std::nullopt;
}

ComparisonLoadOutcome ended(ComparisonState state)
{
    ComparisonLoadOutcome outcome;
    outcome.kind = std::move(state);
    return outcome;
}

std::optional<QString> firstLine(const TextFile& text)
{
    if (text.lines.empty())
        return std::nullopt;
    const std::optional<std::string> line = text.line(0);
    return QString::fromStdString(line.value_or(std::string()));
}

} // namespace

std::int64_t fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

std::optional<SyntaxLanguage> ComparisonLoad::language(
    const ComparisonLoadInput& input, const TextFile& leftText, const TextFile& rightText)
{
    if (input.languageOverride)
        return input.languageOverride;
    if (auto right = input.languages.language(QFileInfo(input.rightPath).fileName(), firstLine(rightText)))
        return right;
    return input.languages.language(QFileInfo(input.leftPath).fileName(), firstLine(leftText));
}

ComparisonLoadOutcome ComparisonLoad::compute(
    const ComparisonLoadInput& input, const std::function<bool()>& isCancelled)
{
    const auto cancelled = [&] { return isCancelled && isCancelled(); };

    // Both sides are opened, measured and told text or binary by their first bytes before either
    // is read whole (the right one on a thread of its own, as telling may read a file through), so
    // that no binary file is ever read whole. Refusals come in order: the left side's opening or
    // size; a binary left side then reports the right side's size, which must at least open; then
    // the right side's refusal, then a binary right side.
    auto rightOpening = std::async(std::launch::async, [&] {
        return openSide(input.rightPath, input.rightPending, input.rightPendingText, false, isCancelled);
    });
    OpenedSide left = openSide(input.leftPath, input.leftPending, input.leftPendingText, true, isCancelled);
    OpenedSide right = rightOpening.get();
    if (left.refusal)
        return ended(*left.refusal);
    if (right.refusal && (!left.binary || right.refusal->kind() == ComparisonState::Kind::failed))
        return ended(*right.refusal);
    if (cancelled())
        return {};
    if (left.binary || right.binary) {
        const std::optional<std::expected<bool, QString>> identical = sameBinaryBytes(left, right, isCancelled);
        if (!identical)
            return {};
        if (!identical->has_value())
            return ended(ComparisonState::failed(QStringLiteral("Couldn\u2019t compare the bytes of %1 and %2 \u2014 %3")
                                                     .arg(QDir::toNativeSeparators(input.leftPath),
                                                         QDir::toNativeSeparators(input.rightPath), identical->error())));
        return ended(ComparisonState::binary(left.size, right.size, identical->value()));
    }

    // Text on both sides as far as their first bytes tell: read whole and decoded side by side.
    // Where decoding still finds binary content, the state gives both sides' byte counts; the left
    // side's refusal comes first.
    std::int64_t leftCount = 0;
    std::int64_t rightCount = 0;
    auto rightFuture = std::async(std::launch::async, [&] {
        return sideText(right, input.rightPath, input.rightPending, input.rightPendingForm, false, rightCount);
    });
    std::expected<TextFile, ComparisonState> leftText
        = sideText(left, input.leftPath, input.leftPending, input.leftPendingForm, true, leftCount);
    std::expected<TextFile, ComparisonState> rightText = rightFuture.get();
    const auto isBinary = [](const std::expected<TextFile, ComparisonState>& text) {
        return !text && text.error().kind() == ComparisonState::Kind::binary;
    };
    if (!leftText && !isBinary(leftText))
        return ended(leftText.error());
    if (!rightText && !isBinary(rightText) && (!isBinary(leftText) || rightText.error().kind() == ComparisonState::Kind::failed))
        return ended(rightText.error());
    if (isBinary(leftText) || isBinary(rightText))
        return ended(ComparisonState::binary(leftCount, rightCount));
    if (cancelled())
        return {};

    auto before = std::make_shared<const TextFile>(std::move(*leftText));
    auto after = std::make_shared<const TextFile>(std::move(*rightText));

    DiffOptions options;
    options.whitespace = input.whitespace;
    options.slider = DiffOptions::SliderMode::blankLines;
    options.maxInputBytes = comparisonDecodingLimit;
    std::expected<FileDiff, DiffError> computed = Diff::compute(*before, *after, input.algorithm, options);
    if (!computed)
        return ended(ComparisonState::failed(QString::fromStdString(computed.error().description())));
    auto diff = std::make_shared<const FileDiff>(std::move(*computed));
    if (cancelled())
        return {};

    const std::vector<DiffHunk> paired = HunkPairing::split(*before, *after, input.whitespace, *diff);
    auto alignment = std::make_shared<const AlignmentMap>(*diff, paired);
    // The long pairs' inline diffs beside the documents: milliseconds for a minified file's line
    // with a few changes, seconds for two unrelated lines of many megabytes.
    std::future<std::shared_ptr<const LongPairDiffs>> longPairs = std::async(std::launch::async,
        [&] { return LongPairDiffs::compute(*before, *after, *alignment, input.whitespace); });

    std::optional<SyntaxLanguage> language = ComparisonLoad::language(input, *before, *after);
    bool suppressed = false;
    if (std::max(leftCount, rightCount) > comparisonSyntaxLimit) {
        suppressed = language.has_value();
        language.reset();
    }

    // The rows of the fluid and unified maps only for a layout whose documents are built now.
    const auto builds = [&](DiffViewMode layout) { return !input.layout || *input.layout == layout; };
    std::shared_ptr<const FluidMap> fluidMap;
    std::shared_ptr<const UnifiedMap> unifiedMap;
    if (builds(DiffViewMode::fluid))
        fluidMap = std::make_shared<const FluidMap>(*diff, paired);
    if (builds(DiffViewMode::unified))
        unifiedMap = std::make_shared<const UnifiedMap>(*diff, paired);
    if (cancelled())
        return {};
    // The diff's working memory (line tokens, the interning table, the histogram's index) and the
    // pairing's are freed by now, but their pages stay with this thread's heap: handed back before
    // any document is built (here or, for a folded comparison, on the main thread once this load
    // is delivered), the documents do not come on top of them. A few milliseconds, for a long pair
    // only.
    if (leftCount + rightCount > comparisonProgressThreshold)
        releaseFreedMemoryNow();

    ComparisonLoadOutcome outcome;
    outcome.kind = ComparisonState::ready();
    outcome.fluidOutline = FluidMap::outline(*diff, paired);
    outcome.unifiedOutline = UnifiedMap::outline(*diff, paired);
    if (input.layout && input.foldedOnly) {
        outcome.foldedOnly = true;
        // The plans and, where every pane folds, the shown documents: the rows the folds leave
        // decoded here rather than on the main thread once the load is delivered.
        if (input.folding) {
            const ComparisonLoadInput::Folding& folding = *input.folding;
            FoldedLayout folded;
            folded.layout = *input.layout;
            folded.context = folding.context;
            folded.plans = CollapsePlans(alignment.get(), &outcome.fluidOutline, &outcome.unifiedOutline,
                folding.context, DiffSettings::collapseMinimumRun);
            // No document is built: the longest layout's rows are its outline's.
            const bool collapse = folding.collapse.value_or(collapsesByDefault(folding.collapseDefault, folded.plans,
                std::max({ static_cast<std::int64_t>(alignment->leftRows.size()), outcome.fluidOutline.leftRowCount,
                    outcome.fluidOutline.rightRowCount, outcome.unifiedOutline.rowCount })));
            const std::unordered_set<std::int64_t> openIDs
                = openRunIDs(folded.plans, collapse, folding.overriddenFolds);
            folded.active = folded.plans.removingRuns(openIDs);
            if (foldsEveryPane(folded.layout, folded.active)) {
                const LayoutRows rows = folded.layout == DiffViewMode::fluid
                    ? LayoutRows { fluidMap ? &fluidMap->leftRows : nullptr, fluidMap ? &fluidMap->rightRows : nullptr }
                    : LayoutRows { &alignment->leftRows, &alignment->rightRows, unifiedMap.get() };
                LayoutDocuments shown = shownDocuments(folded.layout, {}, rows, folded.plans, folded.active, openIDs,
                    before.get(), after.get(), language, true);
                folded.left = std::move(shown.left);
                folded.right = std::move(shown.right);
                folded.unified = std::move(shown.unified);
            } else if (folded.layout == DiffViewMode::blocks) {
                // A pane that does not fold (a file of one long line has no unchanged run) shows
                // its whole document, which the model would otherwise decode on the main thread
                // once the load is delivered: it is built here instead.
                const FluidMap noFluidRows;
                const UnifiedMap noUnifiedRows;
                LayoutDocuments unfolded = ComparisonLoad::layoutDocuments(DiffViewMode::blocks, *alignment,
                    noFluidRows, noUnifiedRows, *before, *after, language, isCancelled);
                outcome.left = std::move(unfolded.left);
                outcome.right = std::move(unfolded.right);
            }
            outcome.folded = std::move(folded);
        }
    } else if (input.layout) {
        const FluidMap noFluidRows;
        const UnifiedMap noUnifiedRows;
        const auto build = [&](DiffViewMode layout) {
            return ComparisonLoad::layoutDocuments(layout, *alignment, fluidMap ? *fluidMap : noFluidRows,
                unifiedMap ? *unifiedMap : noUnifiedRows, *before, *after, language, isCancelled);
        };
        // The shown layout's documents beside the blocks ones.
        std::future<LayoutDocuments> shown;
        if (*input.layout != DiffViewMode::blocks)
            shown = std::async(std::launch::async, build, *input.layout);
        LayoutDocuments blocks = build(DiffViewMode::blocks);
        outcome.left = std::move(blocks.left);
        outcome.right = std::move(blocks.right);
        if (shown.valid()) {
            LayoutDocuments documents = shown.get();
            outcome.fluidLeft = std::move(documents.left);
            outcome.fluidRight = std::move(documents.right);
            outcome.unifiedDocument = std::move(documents.unified);
        }
    } else {
        // The five documents at once, each on its own thread.
        DiffDocuments documents
            = DiffDocumentBuilder::documents(*alignment, *fluidMap, *unifiedMap, *before, *after, language);
        const auto share = [](auto&& document) {
            return std::make_shared<const std::remove_cvref_t<decltype(document)>>(std::move(document));
        };
        outcome.left = share(std::move(documents.blocksLeft));
        outcome.right = share(std::move(documents.blocksRight));
        outcome.fluidLeft = share(std::move(documents.fluidLeft));
        outcome.fluidRight = share(std::move(documents.fluidRight));
        outcome.unifiedDocument = share(std::move(documents.unified));
    }
    outcome.longPairs = longPairs.get();
    if (cancelled())
        return {};
    outcome.diff = std::move(diff);
    outcome.alignment = std::move(alignment);
    outcome.fluidMap = std::move(fluidMap);
    outcome.unifiedMap = std::move(unifiedMap);
    outcome.beforeFile = std::move(before);
    outcome.afterFile = std::move(after);
    outcome.syntaxSuppressedForSize = suppressed;
    outcome.language = language;
    return outcome;
}

namespace {

// The document a pane shows: the unfolded one itself when nothing is folded and it lists the open
// folds (so a long comparison shown unfolded holds its rows once, folding off included), else
// `collapse` of it.
template <class Document, class Collapse>
std::shared_ptr<const Document> shownDocument(const std::shared_ptr<const Document>& raw, const CollapsePlan& active,
    std::span<const CollapseRun> openRuns, Collapse collapse)
{
    if (active.runs().empty() && raw->openFolds == CollapsePlan().openFolds(raw->rows, openRuns))
        return raw;
    return std::make_shared<const Document>(collapse(*raw, active, openRuns));
}

} // namespace

LayoutDocuments ComparisonLoad::shownDocuments(DiffViewMode layout, const LayoutDocuments& raw, const LayoutRows& rows,
    const CollapsePlans& plans, const CollapsePlans& active, const std::unordered_set<std::int64_t>& openIDs,
    const TextFile* before, const TextFile* after, const std::optional<SyntaxLanguage>& language, bool fromFiles)
{
    const auto openRuns = [&openIDs](const CollapsePlan& plan) { return CollapsePlans::runs(plan.runs(), openIDs); };
    LayoutDocuments shown;
    if (layout == DiffViewMode::unified) {
        if (raw.unified)
            shown.unified
                = shownDocument(raw.unified, active.unified, openRuns(plans.unified), DiffDocumentBuilder::collapsedUnified);
        else if (fromFiles && !active.unified.runs().empty() && rows.unified && before && after)
            shown.unified = std::make_shared<const UnifiedDocument>(
                DiffDocumentBuilder::collapsedUnifiedDocument(rows.unified->rows, rows.unified->blocks, active.unified,
                    openRuns(plans.unified), *before, *after, language));
        return shown;
    }
    const bool isFluid = layout == DiffViewMode::fluid;
    const CollapsePlan& activeLeft = isFluid ? active.fluidLeft : active.blocksLeft;
    const CollapsePlan& activeRight = isFluid ? active.fluidRight : active.blocksRight;
    const CollapsePlan& planLeft = isFluid ? plans.fluidLeft : plans.blocksLeft;
    const CollapsePlan& planRight = isFluid ? plans.fluidRight : plans.blocksRight;
    const auto pane = [&](const std::shared_ptr<const PaneDocument>& document, const CollapsePlan& activePlan,
                          const CollapsePlan& plan, const std::vector<DisplayRow>* paneRows,
                          const TextFile* file) -> std::shared_ptr<const PaneDocument> {
        if (document)
            return shownDocument(document, activePlan, openRuns(plan), DiffDocumentBuilder::collapsed);
        if (!fromFiles || activePlan.runs().empty() || !paneRows || !file)
            return nullptr;
        return std::make_shared<const PaneDocument>(
            DiffDocumentBuilder::collapsedPane(*paneRows, activePlan, openRuns(plan), *file, language));
    };
    // The two sides of a long comparison are folded at the same time, the left one on a thread of
    // its own: a switch of layout waits for the longer of the two instead of both.
    constexpr std::int64_t rowsWorthAThread = 50'000;
    const std::int64_t leftRowCount
        = raw.left ? raw.left->rowCount() : (rows.left ? static_cast<std::int64_t>(rows.left->size()) : 0);
    std::future<std::shared_ptr<const PaneDocument>> leftShown;
    if (leftRowCount >= rowsWorthAThread)
        leftShown
            = std::async(std::launch::async, [&] { return pane(raw.left, activeLeft, planLeft, rows.left, before); });
    shown.right = pane(raw.right, activeRight, planRight, rows.right, after);
    shown.left = leftShown.valid() ? leftShown.get() : pane(raw.left, activeLeft, planLeft, rows.left, before);
    return shown;
}

bool ComparisonLoad::foldsEveryPane(DiffViewMode layout, const CollapsePlans& active)
{
    switch (layout) {
    case DiffViewMode::blocks:
        return !active.blocksLeft.runs().empty() && !active.blocksRight.runs().empty();
    case DiffViewMode::fluid:
        return !active.fluidLeft.runs().empty() && !active.fluidRight.runs().empty();
    case DiffViewMode::unified:
        return !active.unified.runs().empty();
    }
    return false;
}

bool ComparisonLoad::collapsesByDefault(CollapseDefault setting, const CollapsePlans& plans, std::int64_t rawRows)
{
    switch (setting) {
    case CollapseDefault::never:
        return false;
    case CollapseDefault::always:
        return !plans.runIDs().empty();
    case CollapseDefault::automatic:
        // Fold long documents when folding hides at least a quarter of the longest one.
        return rawRows >= DiffSettings::autoCollapseMinimumRows && 4 * plans.maxHiddenRowCount() >= rawRows;
    }
    return false;
}

std::unordered_set<std::int64_t> ComparisonLoad::openRunIDs(
    const CollapsePlans& plans, bool collapse, const std::set<std::int64_t>& overridden)
{
    // An override flips the default.
    std::unordered_set<std::int64_t> open;
    for (const std::int64_t id : plans.runIDs())
        if (overridden.contains(id) == collapse)
            open.insert(id);
    return open;
}

LayoutDocuments ComparisonLoad::layoutDocuments(DiffViewMode layout, const AlignmentMap& alignment,
    const FluidMap& fluid, const UnifiedMap& unified, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled,
    const LayoutDocuments* blocks, RecycledTexts* recycled)
{
    LayoutDocuments result;
    if (layout == DiffViewMode::unified) {
        result.unified = std::make_shared<const UnifiedDocument>(
            UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, language, isCancelled,
                blocks ? blocks->left.get() : nullptr, blocks ? blocks->right.get() : nullptr));
        return result;
    }
    const bool isFluid = layout == DiffViewMode::fluid;
    PaneDocumentPair pair = DiffDocumentBuilder::paneDocuments(isFluid ? fluid.leftRows : alignment.leftRows,
        isFluid ? fluid.rightRows : alignment.rightRows, before, after, language, isCancelled,
        isFluid && blocks ? blocks->left.get() : nullptr, isFluid && blocks ? blocks->right.get() : nullptr, recycled);
    result.left = std::make_shared<const PaneDocument>(std::move(pair.left));
    result.right = std::make_shared<const PaneDocument>(std::move(pair.right));
    return result;
}

} // namespace tavlon
