/*
 * Turns unified rows into one text plus tables with an entry per row. Each row first gets the file
 * line it shows; that line's bytes then go through one of two writers. Without source documents
 * the rows are written in parts, through callbacks that fill tables sized beforehand. With at
 * least one source, a single loop copies lines the source already shows decoded and decodes the
 * others. Either way a cancel function can stop the work early, and the result then covers only
 * part of the rows.
 */
#include "RowModel/UnifiedDocument.h"

#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/DocumentText.h"

namespace tavlon {

namespace {

// Absent, negative and past-the-end line numbers all give null: in a file of 3 lines, 2 is the
// last one accepted. The pointer goes into `file.lines`, so it holds only while that vector is
// left unchanged; buildFromSources relies on this to get the line number back.
const LineRecord* lineRecord(const TextFile& file, std::optional<std::int64_t> line)
{
    if (!line || *line < 0 || *line >= static_cast<std::int64_t>(file.lines.size()))
        return nullptr;
    return &file.lines[static_cast<std::size_t>(*line)];
}

// Both pointers are set together or both are null, so testing `record` is enough. They borrow from
// the files given to shownLine.
struct ShownLine {
    const TextFile* file = nullptr;
    const LineRecord* record = nullptr;
};

// An after-side row shows its after line; any other row its before line, else its after line.
ShownLine shownLine(const UnifiedRow& row, const TextFile& before, const TextFile& after)
{
    // When the after line is absent or out of range, control falls through to the before line
    // instead of leaving the row blank.
    if (row.side == DiffPane::right)
        if (const LineRecord* record = lineRecord(after, row.bLine))
            return { &after, record };
    if (const LineRecord* record = lineRecord(before, row.aLine))
        return { &before, record };
    if (const LineRecord* record = lineRecord(after, row.bLine))
        return { &after, record };
    return {};
}

// The rows' text with the lines the sources show copied from them and the others decoded; false
// when cancelled.
bool buildFromSources(UnifiedDocument& document, std::span<const UnifiedRow> rows, const TextFile& before,
    const TextFile& after, const std::function<bool()>& isCancelled, const PaneDocument* beforeSource,
    const PaneDocument* afterSource);

// Appends one string per line record in file order, so an index into the list is the file's line
// number.
QStringList decodedLines(const TextFile& file)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(file.lines.size()));
    LineDecoder decoder;
    for (const LineRecord& record : file.lines)
        lines.append(decoder.decoded(file.contentBytes(record)));
    return lines;
}

} // namespace

UnifiedDocument UnifiedDocumentBuilder::build(std::span<const UnifiedRow> rows, std::span<const UnifiedBlock> blocks,
    const TextFile& before, const TextFile& after, const std::optional<SyntaxLanguage>& language)
{
    // The empty braces make an empty cancel function and the sources default to null, so this
    // overload takes the branch that writes in parts.
    return build(rows, blocks, before, after, language, {});
}

UnifiedDocument UnifiedDocumentBuilder::build(std::span<const UnifiedRow> rows, std::span<const UnifiedBlock> blocks,
    const TextFile& before, const TextFile& after, const std::optional<SyntaxLanguage>& language,
    const std::function<bool()>& isCancelled, const PaneDocument* beforeSource, const PaneDocument* afterSource)
{
    UnifiedDocument document;
    const auto count = static_cast<std::int64_t>(rows.size());
    bool cancelled = false;
    if (!beforeSource && !afterSource) {
        // The rows' tables are filled by the parts along with the text.
        document.rows.resize(rows.size());
        document.gutterRows.resize(rows.size());
        // The row callback assigns only element i of tables that already have their full size. No
        // call makes them grow, and calls for different rows touch different elements.
        const detail::WrittenRows written = detail::writeRowsInParts(
            count,
            [&](std::int64_t i) {
                // A row without a line yields a default ShownBytes. A line that is merely empty
                // still carries its ending and the true flag, so the two cases stay distinct.
                const ShownLine shown = shownLine(rows[static_cast<std::size_t>(i)], before, after);
                return shown.record
                    ? detail::ShownBytes { shown.file->contentBytes(*shown.record), shown.record->ending(), true }
                    : detail::ShownBytes {};
            },
            [&](std::int64_t i) {
                const UnifiedRow& row = rows[static_cast<std::size_t>(i)];
                document.rows[static_cast<std::size_t>(i)]
                    = DisplayRow::source(row.aLine.value_or(row.bLine.value_or(0)), row.kind);
                document.gutterRows[static_cast<std::size_t>(i)] = row;
            },
            document.text, document.charStartOffsets, document.lineEndings, isCancelled);
        document.maxLineLength = written.maxLineLength;
        cancelled = !written.complete;
        // The tables were sized for all rows in advance, so after a stop `rows` is brought to the
        // number of offsets written. `gutterRows` gets all input rows, as it does in the branch
        // with sources.
        if (cancelled) {
            document.rows.resize(document.charStartOffsets.size());
            document.gutterRows.assign(rows.begin(), rows.end());
        }
    } else {
        cancelled = !buildFromSources(document, rows, before, after, isCancelled, beforeSource, afterSource);
        document.gutterRows.assign(rows.begin(), rows.end());
    }

    // A cancelled document is discarded, so the copies of both files are not worth making.
    if (language && !cancelled) {
        document.beforeLines = decodedLines(before);
        document.afterLines = decodedLines(after);
    }
    // A stopped build still receives its blocks and language and returns normally, with no flag
    // set here. Whoever passed `isCancelled` has to decide whether to discard the document.
    document.blocks.assign(blocks.begin(), blocks.end());
    document.language = language;
    return document;
}

// Chooses and writes lines the same way as the build branch without sources, but keeps no row
// tables, so its row callback does nothing. The endings are collected because the writer fills
// them, then dropped. The writer's result is not passed on either: after a cancel the caller gets
// whatever text was written.
RowsText DiffDocumentBuilder::unifiedText(std::span<const UnifiedRow> rows, const TextFile& before,
    const TextFile& after, const std::function<bool()>& isCancelled)
{
    RowsText written;
    std::vector<LineEnding> endings;
    detail::writeRowsInParts(
        static_cast<std::int64_t>(rows.size()),
        [&](std::int64_t i) {
            const ShownLine shown = shownLine(rows[static_cast<std::size_t>(i)], before, after);
            return shown.record
                ? detail::ShownBytes { shown.file->contentBytes(*shown.record), shown.record->ending(), true }
                : detail::ShownBytes {};
        },
        [](std::int64_t) {}, written.text, written.charStartOffsets, endings, isCancelled);
    return written;
}

namespace {

bool buildFromSources(UnifiedDocument& document, std::span<const UnifiedRow> rows, const TextFile& before,
    const TextFile& after, const std::function<bool()>& isCancelled, const PaneDocument* beforeSource,
    const PaneDocument* afterSource)
{
    // Each table is indexed by file line and holds the source row that shows it, negative when
    // there is none. A side without a source gets an empty table.
    const std::vector<std::int32_t> beforeRows
        = beforeSource ? detail::rowsShowingLines(*beforeSource, before) : std::vector<std::int32_t>();
    const std::vector<std::int32_t> afterRows
        = afterSource ? detail::rowsShowingLines(*afterSource, after) : std::vector<std::int32_t>();
    const auto count = static_cast<std::int64_t>(rows.size());
    std::int64_t bytes = 0;
    // This first pass adds up the content bytes of the lines to be shown, because the writer is
    // given the total before the first append. Rows without a line add nothing.
    for (const UnifiedRow& row : rows)
        if (const ShownLine shown = shownLine(row, before, after); shown.record)
            bytes += shown.record->content().count();

    document.rows.reserve(rows.size());
    document.charStartOffsets.reserve(rows.size());
    document.lineEndings.reserve(rows.size());
    detail::DocumentTextWriter writer(document.text, bytes, count);
    bool cancelled = false;
    for (std::int64_t i = 0; i < count; ++i) {
        // The check comes before the row touches any table, so a stop leaves offsets, endings and
        // rows equally long: stopping at row 16,384 leaves 16,384 entries in each.
        if (isCancelled && detail::isCancellationCheckpoint(i) && isCancelled()) {
            cancelled = true;
            break;
        }
        const UnifiedRow& row = rows[static_cast<std::size_t>(i)];
        // Taken before the row is appended, so it is the row's start. With rows "ab" and "c" the
        // second starts at 3, as a line feed follows each row's text.
        document.charStartOffsets.push_back(writer.offset());
        const ShownLine shown = shownLine(row, before, after);
        if (shown.record) {
            // The source of the line's side shows it already decoded, or it is decoded here.
            const bool isBefore = shown.file == &before;
            const std::vector<std::int32_t>& sourceRows = isBefore ? beforeRows : afterRows;
            // The line number comes from the record's position in its file, not from aLine or
            // bLine, because shownLine may have fallen back to the other side.
            const auto line = static_cast<std::size_t>(shown.record - shown.file->lines.data());
            // -1 covers a side without a source, and a negative entry a line its source does not
            // show; both are decoded below. A value of 0 or more implies a non-empty table, hence
            // a source pointer that is not null.
            const std::int32_t from = sourceRows.empty() ? -1 : sourceRows[line];
            const std::int64_t length = from >= 0
                ? writer.appendDecodedRow(detail::rowView(isBefore ? *beforeSource : *afterSource, from))
                : writer.appendRow(shown.file->contentBytes(*shown.record));
            document.maxLineLength = std::max(document.maxLineLength, length);
            document.lineEndings.push_back(shown.record->ending());
        } else {
            // A row without a line still takes up a row of text, which keeps row numbers in the
            // text and the tables in step.
            writer.appendEmptyRow();
            document.lineEndings.push_back(LineEnding::none);
        }
        document.rows.push_back(DisplayRow::source(row.aLine.value_or(row.bLine.value_or(0)), row.kind));
    }
    // Runs after a cancelled loop too, so the text is closed off for the rows already appended.
    writer.finish();
    return !cancelled;
}

} // namespace

} // namespace tavlon
