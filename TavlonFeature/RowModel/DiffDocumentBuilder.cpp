#include "RowModel/DiffDocumentBuilder.h"

#include <algorithm>
#include <future>

#include "RowModel/DocumentText.h"

namespace tavlon {

namespace {

const LineRecord* lineRecord(const TextFile& file, const DisplayRow& row)
{
    const std::optional<std::int64_t> line = row.line();
    if (!line || *line < 0 || *line >= static_cast<std::int64_t>(file.lines.size()))
        return nullptr;
    return &file.lines[static_cast<std::size_t>(*line)];
}

// The document of `rows` showing lines of `file`. With a `source`, a document of the same file,
// the lines it shows are copied from its text instead of decoded again.
PaneDocument buildPane(std::span<const DisplayRow> rows, const TextFile& file,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled,
    const PaneDocument* source = nullptr)
{
    const std::vector<std::int32_t> sourceRows
        = source ? detail::rowsShowingLines(*source, file) : std::vector<std::int32_t>();
    PaneDocument document;
    const auto count = static_cast<std::int64_t>(rows.size());
    std::int64_t bytes = 0;
    for (const DisplayRow& row : rows)
        if (const LineRecord* record = lineRecord(file, row))
            bytes += record->content.count();

    document.charStartOffsets.reserve(rows.size());
    document.lineEndings.reserve(rows.size());
    detail::DocumentTextWriter writer(document.text, bytes, count);
    // The source row showing row `i`'s line; -1 when it has none.
    const auto sourceRowOf = [&](std::int64_t i) -> std::int32_t {
        if (sourceRows.empty())
            return -1;
        const LineRecord* record = lineRecord(file, rows[static_cast<std::size_t>(i)]);
        return record ? sourceRows[static_cast<std::size_t>(*rows[static_cast<std::size_t>(i)].line())] : -1;
    };
    for (std::int64_t i = 0; i < count; ++i) {
        if (isCancelled && detail::isCancellationCheckpoint(i) && isCancelled())
            break;
        const DisplayRow& row = rows[static_cast<std::size_t>(i)];
        if (const std::int32_t from = sourceRowOf(i); from >= 0) {
            // Rows showing consecutive rows of the source are copied as one stretch of its text,
            // line feeds included: a switch of layout copies long runs instead of row by row.
            std::int64_t last = i;
            while (last + 1 < count && !detail::isCancellationCheckpoint(last + 1)
                && sourceRowOf(last + 1) == from + (last + 1 - i))
                ++last;
            const std::int64_t sourceStart = source->rowStart(from);
            const std::int64_t start = writer.offset();
            for (std::int64_t r = i; r <= last; ++r) {
                const std::int64_t sourceRow = from + (r - i);
                document.charStartOffsets.push_back(start + source->rowStart(sourceRow) - sourceStart);
                document.maxLineLength = std::max(document.maxLineLength, source->rowLength(sourceRow));
                document.lineEndings.push_back(lineRecord(file, rows[static_cast<std::size_t>(r)])->ending);
            }
            const std::int64_t lastRow = from + (last - i);
            writer.appendDecodedRow(QStringView(source->text)
                    .mid(sourceStart, source->rowStart(lastRow) + source->rowLength(lastRow) - sourceStart));
            i = last;
            continue;
        }
        document.charStartOffsets.push_back(writer.offset());
        if (const LineRecord* record = lineRecord(file, row)) {
            const std::int64_t length = writer.appendRow(file.contentBytes(*record));
            document.maxLineLength = std::max(document.maxLineLength, length);
            document.lineEndings.push_back(record->ending);
        } else {
            writer.appendEmptyRow();
            document.lineEndings.push_back(LineEnding::none);
        }
    }
    writer.finish();
    document.rows.assign(rows.begin(), rows.end());
    document.language = language;
    return document;
}

LineEnding endingOf(std::span<const LineEnding> endings, std::int64_t sourceRow)
{
    if (sourceRow < 0 || sourceRow >= static_cast<std::int64_t>(endings.size()))
        return LineEnding::none;
    return endings[static_cast<std::size_t>(sourceRow)];
}

} // namespace

PaneDocument DiffDocumentBuilder::paneDocument(
    std::span<const DisplayRow> rows, const TextFile& file, const std::optional<SyntaxLanguage>& language)
{
    return buildPane(rows, file, language, {});
}

PaneDocumentPair DiffDocumentBuilder::paneDocuments(std::span<const DisplayRow> leftRows,
    std::span<const DisplayRow> rightRows, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled, const PaneDocument* leftSource,
    const PaneDocument* rightSource)
{
    auto left = std::async(
        std::launch::async, [&] { return buildPane(leftRows, before, language, isCancelled, leftSource); });
    PaneDocumentPair result;
    result.right = buildPane(rightRows, after, language, isCancelled, rightSource);
    result.left = left.get();
    return result;
}

DiffDocuments DiffDocumentBuilder::documents(const AlignmentMap& alignment, const FluidMap& fluid,
    const UnifiedMap& unified, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled)
{
    const auto pane = [&](const std::vector<DisplayRow>& rows, const TextFile& file) {
        return std::async(std::launch::async, [&] { return buildPane(rows, file, language, isCancelled); });
    };
    auto blocksLeft = pane(alignment.leftRows, before);
    auto blocksRight = pane(alignment.rightRows, after);
    auto fluidLeft = pane(fluid.leftRows, before);
    auto fluidRight = pane(fluid.rightRows, after);
    DiffDocuments result;
    result.unified = UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, language, isCancelled);
    result.blocksLeft = blocksLeft.get();
    result.blocksRight = blocksRight.get();
    result.fluidLeft = fluidLeft.get();
    result.fluidRight = fluidRight.get();
    return result;
}

CollapsedText DiffDocumentBuilder::collapsedText(const QString& text, std::span<const std::int64_t> charStartOffsets,
    std::int64_t rowCount, std::span<const FoldRow> folds)
{
    CollapsedText result;
    const std::int64_t length = text.size();
    const std::int64_t n = std::max<std::int64_t>(rowCount, 0);
    // Rows below m have an offset; rows past them (a document cut short) show as empty lines.
    const std::int64_t m = std::min(n, static_cast<std::int64_t>(charStartOffsets.size()));
    const bool endsWithLineFeed = length > 0 && text.back() == QChar(u'\n');
    const auto start = [&](std::int64_t row) {
        return std::clamp<std::int64_t>(charStartOffsets[static_cast<std::size_t>(row)], 0, length);
    };
    const auto end = [&](std::int64_t row) {
        const std::int64_t e = row + 1 < m ? charStartOffsets[static_cast<std::size_t>(row + 1)] - 1
                                           : (endsWithLineFeed ? length - 1 : length);
        return std::clamp<std::int64_t>(e, start(row), length);
    };

    result.text.reserve(length);
    result.charStartOffsets.reserve(static_cast<std::size_t>(m));
    result.sourceRows.reserve(static_cast<std::size_t>(m));
    const QStringView whole(text);
    // Rows lo up to hi (unfolded numbering) stay visible: those with an offset are copied as one
    // substring, the rest become empty lines.
    const auto copyRows = [&](std::int64_t lo, std::int64_t hi) {
        const std::int64_t copiedEnd = std::min(hi, m);
        if (lo < copiedEnd) {
            const std::int64_t base = result.text.size();
            const std::int64_t first = start(lo);
            for (std::int64_t row = lo; row < copiedEnd; ++row) {
                result.charStartOffsets.push_back(base + start(row) - first);
                result.sourceRows.push_back(row);
                result.maxLineLength = std::max(result.maxLineLength, end(row) - start(row));
            }
            result.text.append(whole.mid(first, end(copiedEnd - 1) - first));
            result.text.append(QChar(u'\n'));
        }
        for (std::int64_t row = std::max(lo, copiedEnd); row < hi; ++row) {
            result.charStartOffsets.push_back(result.text.size());
            result.sourceRows.push_back(row);
            result.text.append(QChar(u'\n'));
        }
    };

    std::int64_t p = 0;
    for (const FoldRow& fold : folds) {
        copyRows(p, std::min(fold.hiddenRows.lowerBound, n));
        for (std::int64_t k = 0; k < fold.gapRows.count(); ++k) {
            result.charStartOffsets.push_back(result.text.size());
            result.sourceRows.push_back(-1);
            result.text.append(QChar(u'\n'));
        }
        p = std::max(p, fold.hiddenRows.upperBound);
    }
    copyRows(p, n);
    return result;
}

PaneDocument DiffDocumentBuilder::collapsed(
    const PaneDocument& document, const CollapsePlan& plan, std::span<const CollapseRun> openRuns)
{
    CollapsedRows folded = plan.collapse(document.rows, openRuns);
    if (plan.runs().empty()) {
        if (folded.openFolds.empty())
            return document;
        PaneDocument result = document;
        result.openFolds = std::move(folded.openFolds);
        return result;
    }
    CollapsedText text = collapsedText(document.text, document.charStartOffsets, document.rowCount(), folded.folds);
    PaneDocument result;
    result.text = std::move(text.text);
    result.rows = std::move(folded.rows);
    result.charStartOffsets = std::move(text.charStartOffsets);
    result.maxLineLength = text.maxLineLength;
    result.language = document.language;
    result.lineEndings.reserve(text.sourceRows.size());
    for (std::int64_t source : text.sourceRows)
        result.lineEndings.push_back(endingOf(document.lineEndings, source));
    result.folds = std::move(folded.folds);
    result.openFolds = std::move(folded.openFolds);
    return result;
}

UnifiedDocument DiffDocumentBuilder::collapsedUnified(
    const UnifiedDocument& document, const CollapsePlan& plan, std::span<const CollapseRun> openRuns)
{
    CollapsedRows folded = plan.collapse(document.rows, openRuns);
    if (plan.runs().empty()) {
        if (folded.openFolds.empty())
            return document;
        UnifiedDocument result = document;
        result.openFolds = std::move(folded.openFolds);
        return result;
    }
    CollapsedText text = collapsedText(document.text, document.charStartOffsets, document.rowCount(), folded.folds);
    UnifiedDocument result;
    result.text = std::move(text.text);
    result.rows = std::move(folded.rows);
    result.charStartOffsets = std::move(text.charStartOffsets);
    result.maxLineLength = text.maxLineLength;
    result.gutterRows.reserve(text.sourceRows.size());
    result.lineEndings.reserve(text.sourceRows.size());
    const auto gutterCount = static_cast<std::int64_t>(document.gutterRows.size());
    for (std::int64_t source : text.sourceRows) {
        if (source >= 0 && source < gutterCount)
            result.gutterRows.push_back(document.gutterRows[static_cast<std::size_t>(source)]);
        else
            result.gutterRows.push_back({ std::nullopt, std::nullopt, RowKind::filler, std::nullopt });
        result.lineEndings.push_back(endingOf(document.lineEndings, source));
    }
    result.blocks.reserve(document.blocks.size());
    for (UnifiedBlock block : document.blocks) {
        block.rows = plan.displayRows(block.rows);
        result.blocks.push_back(block);
    }
    result.language = document.language;
    result.beforeLines = document.beforeLines;
    result.afterLines = document.afterLines;
    result.folds = std::move(folded.folds);
    result.openFolds = std::move(folded.openFolds);
    return result;
}

} // namespace tavlon
