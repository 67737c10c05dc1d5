/*
 * Writes the text, row offsets and line endings of diff panes, and makes folded documents either
 * from finished ones or straight from rows and files. Pane documents go through buildPane, which
 * copies from a document of the same file when given one and otherwise decodes the file's bytes.
 * The folding methods first let the plan collapse the rows, then bring text, endings, gutter rows
 * and blocks to the same folded numbering. Every row, a filler too, takes one line of text, which
 * is what keeps these parallel arrays in step. Work on several panes is spread over threads that
 * write to separate documents.
 */
#include "RowModel/DiffDocumentBuilder.h"

#include <algorithm>
#include <future>
#include <optional>

#include "RowModel/DocumentText.h"

namespace tavlon {

namespace {

// Threads a side's copied text is written by.
constexpr std::int64_t copyThreads = 4;

const LineRecord* lineRecord(const TextFile& file, const DisplayRow& row)
{
    const std::optional<std::int64_t> line = row.line();
    if (!line || *line < 0 || *line >= static_cast<std::int64_t>(file.lines.size()))
        return nullptr;
    return &file.lines[static_cast<std::size_t>(*line)];
}

// The document of `rows` when `source` shows every line they show (the blocks panes for the fluid
// ones). The rows are cut in a few parts done at once: each part first finds its rows' places and
// lengths, then, once every part's start is known, copies its text in long stretches of
// consecutive source rows with their line feeds. None when a line is missing from the source or
// the build was cancelled.
std::optional<PaneDocument> copiedPane(std::span<const DisplayRow> rows, const TextFile& file,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled,
    const PaneDocument& source, std::span<const std::int32_t> sourceRows)
{
    // Offsets and endings get their full size here, so that each part can write its own rows by
    // index; appending from several threads would not be possible.
    PaneDocument document;
    const auto count = static_cast<std::int64_t>(rows.size());
    document.charStartOffsets.resize(rows.size());
    document.lineEndings.resize(rows.size());
    // The source row of each row; -1 for a filler.
    std::vector<std::int32_t> from(rows.size(), -1);

    // One cache line each: parts written from different threads must not share one.
    struct alignas(64) Part {
        // The part covers rows from `first` up to but not including `end`.
        std::int64_t first = 0;
        std::int64_t end = 0;
        // Where the part starts in the text, then its length.
        std::int64_t start = 0;
        std::int64_t length = 0;
        std::int64_t maxLineLength = 0;
        // Cleared when a line can't be copied or the build is cancelled; one such part makes the
        // whole copy fail.
        bool complete = true;
    };
    // Writing tens of megabytes is bound by memory and page faults, which threads share out.
    std::vector<Part> parts = detail::rowParts<Part>(count, copyThreads);

    // Each row's offset within its part, its ending and its source row.
    detail::inParts(parts, [&](Part& part, bool asksCancel) {
        std::int64_t length = 0;
        for (std::int64_t i = part.first; i < part.end; ++i) {
            if (asksCancel && isCancelled && detail::isCancellationCheckpoint(i) && isCancelled()) {
                part.complete = false;
                return;
            }
            const auto at = static_cast<std::size_t>(i);
            // Counted from the part's own start, since the lengths of the parts before it aren't
            // known yet. With rows of 3 and 0 characters, the first part has offsets 0 and 4 and
            // length 5; the second part then starts at 5, and that is added to its offsets in the
            // second pass.
            document.charStartOffsets[at] = length;
            const LineRecord* record = lineRecord(file, rows[at]);
            if (!record) {
                document.lineEndings[at] = LineEnding::none;
                // A filler is just its line feed. Its entry in `from` stays -1, which the second
                // pass goes by.
                length += 1;
                continue;
            }
            const std::int32_t sourceRow = sourceRows[static_cast<std::size_t>(*rows[at].line())];
            // The source doesn't show this line, so there is no text to copy. buildPane then goes
            // on to its row-by-row path, which can mix copied and decoded rows.
            if (sourceRow < 0) {
                part.complete = false;
                return;
            }
            from[at] = sourceRow;
            const std::int64_t rowLength = source.rowLength(sourceRow);
            part.maxLineLength = std::max(part.maxLineLength, rowLength);
            document.lineEndings[at] = record->ending();
            // The extra one is the line feed after the row.
            length += rowLength + 1;
        }
        part.length = length;
    });
    std::int64_t length = 0;
    // Needs the lengths of all parts, so it runs between the two passes, on the calling thread. A
    // running sum gives each part its start, and the final sum is the size of the text.
    for (Part& part : parts) {
        if (!part.complete)
            return std::nullopt;
        part.start = length;
        length += part.length;
        document.maxLineLength = std::max(document.maxLineLength, part.maxLineLength);
    }

    // The characters are left unset to save filling them twice. The second pass must therefore
    // write each one: every row's text and its line feed, exactly what the first pass counted.
    document.text = QString(static_cast<qsizetype>(length), Qt::Uninitialized);
    // Taken once, before the threads start, because data() may detach the string. From here on
    // each part writes only to its own stretch.
    QChar* const out = document.text.data();
    const QChar* const in = source.text.constData();
    detail::inParts(parts, [&](Part& part, bool) {
        // Made absolute for the whole part first, as the copying below reads its target positions
        // from these offsets.
        for (std::int64_t i = part.first; i < part.end; ++i)
            document.charStartOffsets[static_cast<std::size_t>(i)] += part.start;
        for (std::int64_t i = part.first; i < part.end;) {
            QChar* at = out + document.charStartOffsets[static_cast<std::size_t>(i)];
            const std::int32_t sourceRow = from[static_cast<std::size_t>(i)];
            if (sourceRow < 0) {
                *at = QChar(u'\n');
                ++i;
                continue;
            }
            std::int64_t last = i;
            // Extends the stretch while the source rows go up by one. For source rows 4, 5, 6, 9
            // it copies 4 to 6 at once, then 9 alone. A filler's -1 can never match, as sourceRow
            // is at least 0, so fillers end a stretch too.
            while (last + 1 < part.end && from[static_cast<std::size_t>(last + 1)] == sourceRow + (last + 1 - i))
                ++last;
            const std::int32_t lastRow = from[static_cast<std::size_t>(last)];
            const std::int64_t start = source.rowStart(sourceRow);
            // The stretch takes in the line feeds between its rows but not the one after its last
            // row. That one is written separately, so the source's final row doesn't need to have
            // one.
            const std::int64_t stop = source.rowStart(lastRow) + source.rowLength(lastRow);
            at = std::copy(in + start, in + stop, at);
            *at = QChar(u'\n');
            i = last + 1;
        }
    });
    document.rows.assign(rows.begin(), rows.end());
    document.language = language;
    return document;
}

// The document of `rows` showing lines of `file`. With a `source`, a document of the same file,
// the lines it shows are copied from its text instead of decoded again.
PaneDocument buildPane(std::span<const DisplayRow> rows, const TextFile& file,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled,
    const PaneDocument* source = nullptr, QString* recycled = nullptr, std::vector<DisplayRow>* ownedRows = nullptr)
{
    // The document takes `ownedRows` (the vector `rows` shows) once its text is written.
    const auto takeRows = [&](PaneDocument& document) {
        // `rows` views this very vector, so it must not be read once the vector has been moved.
        if (ownedRows)
            document.rows = std::move(*ownedRows);
        else
            document.rows.assign(rows.begin(), rows.end());
    };
    const std::vector<std::int32_t> sourceRows
        = source ? detail::rowsShowingLines(*source, file) : std::vector<std::int32_t>();
    // The copy is tried first. Its rows are copied from `rows`, so `ownedRows` and `recycled` are
    // left untouched when it succeeds.
    if (source)
        if (std::optional<PaneDocument> copied = copiedPane(rows, file, language, isCancelled, *source, sourceRows))
            return std::move(*copied);
    PaneDocument document;
    // Without a source all lines are decoded from the file, by a helper that splits the rows into
    // parts.
    if (!source) {
        // Moved in as the string to be written to, so that its storage can serve again; the
        // caller's string is given up.
        if (recycled)
            document.text = std::move(*recycled);
        const detail::WrittenRows written = detail::writeRowsInParts(
            static_cast<std::int64_t>(rows.size()),
            [&](std::int64_t i) {
                const LineRecord* record = lineRecord(file, rows[static_cast<std::size_t>(i)]);
                return record ? detail::ShownBytes { file.contentBytes(*record), record->ending(), true }
                              : detail::ShownBytes {};
            },
            [](std::int64_t) {}, document.text, document.charStartOffsets, document.lineEndings, isCancelled);
        document.maxLineLength = written.maxLineLength;
        takeRows(document);
        document.language = language;
        return document;
    }
    const auto count = static_cast<std::int64_t>(rows.size());
    // Reached only with a source whose copy failed. The bytes are added up beforehand because the
    // writer is given the byte and row totals when it is made.
    std::int64_t bytes = 0;
    for (const DisplayRow& row : rows)
        if (const LineRecord* record = lineRecord(file, row))
            bytes += record->content().count();

    document.charStartOffsets.reserve(rows.size());
    document.lineEndings.reserve(rows.size());
    detail::DocumentTextWriter writer(document.text, bytes, count);
    for (std::int64_t i = 0; i < count; ++i) {
        // Stopping here leaves fewer offsets and endings than rows, since the document still takes
        // all of its rows below. collapsedText allows for such a document and shows the rows
        // without an offset as empty lines.
        if (isCancelled && detail::isCancellationCheckpoint(i) && isCancelled())
            break;
        document.charStartOffsets.push_back(writer.offset());
        const DisplayRow& row = rows[static_cast<std::size_t>(i)];
        if (const LineRecord* record = lineRecord(file, row)) {
            // Decided row by row: a line the source shows is taken from its decoded text, and one
            // it lacks is decoded from the file's bytes.
            const std::int32_t from = sourceRows.empty() ? -1 : sourceRows[static_cast<std::size_t>(*row.line())];
            const std::int64_t length = from >= 0
                ? writer.appendDecodedRow(detail::rowView(*source, from))
                : writer.appendRow(file.contentBytes(*record));
            document.maxLineLength = std::max(document.maxLineLength, length);
            document.lineEndings.push_back(record->ending());
        } else {
            writer.appendEmptyRow();
            document.lineEndings.push_back(LineEnding::none);
        }
    }
    writer.finish();
    takeRows(document);
    document.language = language;
    return document;
}

// None for a band's row, whose source row is -1, and for rows past the endings of a document that
// was cut short.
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

// Writes the text and offsets of a pane without making a document. The helper needs somewhere to
// put the endings as well; they are dropped on return.
RowsText DiffDocumentBuilder::paneText(
    std::span<const DisplayRow> rows, const TextFile& file, const std::function<bool()>& isCancelled)
{
    RowsText written;
    std::vector<LineEnding> endings;
    detail::writeRowsInParts(
        static_cast<std::int64_t>(rows.size()),
        [&](std::int64_t i) {
            const LineRecord* record = lineRecord(file, rows[static_cast<std::size_t>(i)]);
            return record ? detail::ShownBytes { file.contentBytes(*record), record->ending(), true }
                          : detail::ShownBytes {};
        },
        [](std::int64_t) {}, written.text, written.charStartOffsets, endings, isCancelled);
    return written;
}

// The left pane is written on another thread while this one writes the right. `isCancelled` may
// thus be called from several threads at once. The left task works on references to the arguments,
// which stay valid because get() waits for it, and so does the destructor of a future from
// std::async if the right side throws.
PaneDocumentPair DiffDocumentBuilder::paneDocuments(std::span<const DisplayRow> leftRows,
    std::span<const DisplayRow> rightRows, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled, const PaneDocument* leftSource,
    const PaneDocument* rightSource, RecycledTexts* recycled)
{
    auto left = std::async(std::launch::async, [&] {
        return buildPane(leftRows, before, language, isCancelled, leftSource, recycled ? &recycled->left : nullptr);
    });
    PaneDocumentPair result;
    result.right
        = buildPane(rightRows, after, language, isCancelled, rightSource, recycled ? &recycled->right : nullptr);
    result.left = left.get();
    return result;
}

// Gives the row vectors away instead of copying them: each is moved into its document after the
// text is written, so the caller's vectors must not be relied on afterwards. No source and no
// cancelling here.
PaneDocumentPair DiffDocumentBuilder::paneDocuments(std::vector<DisplayRow>&& leftRows,
    std::vector<DisplayRow>&& rightRows, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language, RecycledTexts* recycled)
{
    auto left = std::async(std::launch::async, [&] {
        return buildPane(leftRows, before, language, {}, nullptr, recycled ? &recycled->left : nullptr, &leftRows);
    });
    PaneDocumentPair result;
    result.right
        = buildPane(rightRows, after, language, {}, nullptr, recycled ? &recycled->right : nullptr, &rightRows);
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
    // Four panes are started on threads of their own, and the unified document is built on this
    // one meanwhile. The results are collected only after that, so the call takes about as long as
    // the slowest of the five. `isCancelled` must bear being called from all of them at once.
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

// Cuts the hidden rows out of a text and puts each fold's gap rows, as empty lines, in their
// place. For rows "ab", "cd", "ef", "gh" and a fold hiding rows 1 and 2 behind one gap row, the
// text becomes "ab", an empty line and "gh", with offsets 0, 3, 4 and source rows 0, -1, 3. The
// walk below relies on folds in ascending row order.
CollapsedText DiffDocumentBuilder::collapsedText(const QString& text, std::span<const std::int64_t> charStartOffsets,
    std::int64_t rowCount, std::span<const FoldRow> folds)
{
    CollapsedText result;
    const std::int64_t length = text.size();
    const std::int64_t n = std::max<std::int64_t>(rowCount, 0);
    // Rows below m have an offset; rows past them (a document cut short) show as empty lines.
    const std::int64_t m = std::min(n, static_cast<std::int64_t>(charStartOffsets.size()));
    const bool endsWithLineFeed = length > 0 && text.back() == QChar(u'\n');
    // Clamped to the text, so an offset past its end gives an empty row, not a read outside the
    // string.
    const auto start = [&](std::int64_t row) {
        return std::clamp<std::int64_t>(charStartOffsets[static_cast<std::size_t>(row)], 0, length);
    };
    // A row ends before its line feed, one character ahead of the next row's start. With offsets
    // 0, 3, 6 and a text of 9 characters ending in a line feed, the rows end at 2, 5 and 8. The
    // last row with an offset has no next start, so it ends at the text's end, less a final line
    // feed if there is one.
    const auto end = [&](std::int64_t row) {
        const std::int64_t e = row + 1 < m ? charStartOffsets[static_cast<std::size_t>(row + 1)] - 1
                                           : (endsWithLineFeed ? length - 1 : length);
        return std::clamp<std::int64_t>(e, start(row), length);
    };

    // The folded text and rows are measured first and given exactly their room: a folded
    // document is often a small part of the unfolded one, and is kept as long as it is shown.
    std::int64_t foldedLength = 0;
    std::int64_t foldedRows = 0;
    // Counts just what copyRows below appends, and must be changed along with it. The + 1 is the
    // line feed that closes a copied stretch. A range with hi at or below lo adds nothing.
    const auto measureRows = [&](std::int64_t lo, std::int64_t hi) {
        const std::int64_t copiedEnd = std::min(hi, m);
        if (lo < copiedEnd)
            foldedLength += end(copiedEnd - 1) - start(lo) + 1;
        const std::int64_t empty = std::max<std::int64_t>(hi - std::max(lo, copiedEnd), 0);
        foldedLength += empty;
        foldedRows += std::max<std::int64_t>(copiedEnd - lo, 0) + empty;
    };
    {
        std::int64_t p = 0;
        for (const FoldRow& fold : folds) {
            // `p` is the first row not yet dealt with. The visible rows before the fold come
            // first, then its gap rows, and p moves on past the hidden ones. In the example above
            // the measure is 3 + 1 + 3 = 7 characters and 3 rows.
            measureRows(p, std::min(fold.hiddenRows.lowerBound, n));
            foldedLength += fold.gapRows.count();
            foldedRows += fold.gapRows.count();
            p = std::max(p, fold.hiddenRows.upperBound);
        }
        measureRows(p, n);
    }
    result.text.reserve(static_cast<qsizetype>(foldedLength));
    result.charStartOffsets.reserve(static_cast<std::size_t>(foldedRows));
    result.sourceRows.reserve(static_cast<std::size_t>(foldedRows));
    const QStringView whole(text);
    // Rows lo up to hi (unfolded numbering) stay visible: those with an offset are copied as one
    // substring, the rest become empty lines.
    const auto copyRows = [&](std::int64_t lo, std::int64_t hi) {
        const std::int64_t copiedEnd = std::min(hi, m);
        if (lo < copiedEnd) {
            const std::int64_t base = result.text.size();
            const std::int64_t first = start(lo);
            for (std::int64_t row = lo; row < copiedEnd; ++row) {
                // Moves the row's offset from the unfolded text to the folded one: in a stretch
                // starting at 9 and copied to 4, a row at 12 lands at 7.
                result.charStartOffsets.push_back(base + start(row) - first);
                result.sourceRows.push_back(row);
                result.maxLineLength = std::max(result.maxLineLength, end(row) - start(row));
            }
            // One append brings the line feeds between the rows along. The last row's own isn't
            // part of the stretch and is added after it, even where the unfolded text ended
            // without one.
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
            // -1 marks a gap row, which stands for no row of the unfolded document. The callers
            // give it no line ending and a filler in the gutter.
            result.sourceRows.push_back(-1);
            result.text.append(QChar(u'\n'));
        }
        // The maximum keeps p from going back, so no row is copied twice.
        p = std::max(p, fold.hiddenRows.upperBound);
    }
    copyRows(p, n);
    return result;
}

// Folds a finished document by cutting its text, so nothing is decoded again.
PaneDocument DiffDocumentBuilder::collapsed(
    const PaneDocument& document, const CollapsePlan& plan, std::span<const CollapseRun> openRuns)
{
    CollapsedRows folded = plan.collapse(document.rows, openRuns);
    // With no runs there is nothing to hide and the text stays as it is; only the open folds can
    // differ from the document's.
    if (plan.runs().empty()) {
        PaneDocument result = document;
        result.openFolds = std::move(folded.openFolds);
        return result;
    }
    // Reads folded.folds, so the folds may be moved into the result only after this call.
    CollapsedText text = collapsedText(document.text, document.charStartOffsets, document.rowCount(), folded.folds);
    PaneDocument result;
    result.text = std::move(text.text);
    result.rows = std::move(folded.rows);
    result.charStartOffsets = std::move(text.charStartOffsets);
    result.maxLineLength = text.maxLineLength;
    result.language = document.language;
    // sourceRows has one entry per folded row, so the endings come out in step with the rows.
    result.lineEndings.reserve(text.sourceRows.size());
    for (std::int64_t source : text.sourceRows)
        result.lineEndings.push_back(endingOf(document.lineEndings, source));
    result.folds = std::move(folded.folds);
    result.openFolds = std::move(folded.openFolds);
    return result;
}

// Folds the rows before any text is written, so the hidden lines are never decoded. This suits a
// pane that has no unfolded document to cut from.
PaneDocument DiffDocumentBuilder::collapsedPane(std::span<const DisplayRow> rows, const CollapsePlan& plan,
    std::span<const CollapseRun> openRuns, const TextFile& file, const std::optional<SyntaxLanguage>& language)
{
    CollapsedRows folded = plan.collapse(rows, openRuns);
    // A band's rows are fillers: empty lines without an ending, as `collapsed` writes them.
    PaneDocument result = buildPane(folded.rows, file, language, {});
    result.folds = std::move(folded.folds);
    result.openFolds = std::move(folded.openFolds);
    return result;
}

// Works as `collapsed` does, and also brings the gutter rows and the change blocks to the folded
// numbering.
UnifiedDocument DiffDocumentBuilder::collapsedUnified(
    const UnifiedDocument& document, const CollapsePlan& plan, std::span<const CollapseRun> openRuns)
{
    CollapsedRows folded = plan.collapse(document.rows, openRuns);
    if (plan.runs().empty()) {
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
        // Besides a band's rows, this gives fillers to rows past the gutter rows the document has,
        // so that the gutter keeps one entry per folded row.
        if (source >= 0 && source < gutterCount)
            result.gutterRows.push_back(document.gutterRows[static_cast<std::size_t>(source)]);
        else
            result.gutterRows.push_back({ std::nullopt, std::nullopt, RowKind::filler, std::nullopt });
        result.lineEndings.push_back(endingOf(document.lineEndings, source));
    }
    result.blocks.reserve(document.blocks.size());
    for (UnifiedBlock block : document.blocks) {
        // Blocks count in unfolded rows; the plan turns their range into the rows where they are
        // now displayed.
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

// Makes the folded unified document from the rows, building text only for what stays visible.
// Without runs it builds the whole document and lets collapsedUnified add the open folds.
UnifiedDocument DiffDocumentBuilder::collapsedUnifiedDocument(std::span<const UnifiedRow> rows,
    std::span<const UnifiedBlock> blocks, const CollapsePlan& plan, std::span<const CollapseRun> openRuns,
    const TextFile& before, const TextFile& after, const std::optional<SyntaxLanguage>& language)
{
    if (plan.runs().empty())
        return collapsedUnified(UnifiedDocumentBuilder::build(rows, blocks, before, after, language), plan, openRuns);
    // The rows the unfolded document would have, folded; the unified rows are folded alongside:
    // a band's rows show no line.
    std::vector<DisplayRow> displayRows;
    reserveWritten(displayRows, rows.size());
    for (const UnifiedRow& row : rows)
        displayRows.push_back(DisplayRow::source(row.aLine.value_or(row.bLine.value_or(0)), row.kind));
    CollapsedRows folded = plan.collapse(displayRows, openRuns);
    std::vector<UnifiedRow> shownRows;
    shownRows.reserve(folded.rows.size());
    const auto total = static_cast<std::int64_t>(rows.size());
    std::int64_t p = 0;
    // Does nothing when lo isn't below hi, as between two folds that touch.
    const auto keep = [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t row = lo; row < hi; ++row)
            shownRows.push_back(rows[static_cast<std::size_t>(row)]);
    };
    // The same walk as in collapsedText, so that shownRows matches folded.rows one to one. With 10
    // rows and a fold hiding rows 3 to 7 behind one gap row, it keeps 0 to 2, adds a filler and
    // keeps 8 and 9: 6 rows.
    for (const FoldRow& fold : folded.folds) {
        keep(p, std::min(fold.hiddenRows.lowerBound, total));
        shownRows.insert(shownRows.end(), static_cast<std::size_t>(fold.gapRows.count()),
            UnifiedRow { std::nullopt, std::nullopt, RowKind::filler, std::nullopt });
        p = std::max(p, fold.hiddenRows.upperBound);
    }
    keep(p, total);

    // Built without blocks, because theirs are still in unfolded rows and wouldn't fit shownRows;
    // they are mapped and added below. The rows the builder made are replaced by the plan's.
    UnifiedDocument result = UnifiedDocumentBuilder::build(shownRows, {}, before, after, language);
    result.rows = std::move(folded.rows);
    result.blocks.reserve(blocks.size());
    for (UnifiedBlock block : blocks) {
        block.rows = plan.displayRows(block.rows);
        result.blocks.push_back(block);
    }
    result.folds = std::move(folded.folds);
    result.openFolds = std::move(folded.openFolds);
    return result;
}

// The text of the lines a fold hides, in row order. The range is cut to the rows there are, so a
// fold reaching past the end is no error.
QStringList DiffDocumentBuilder::foldedLines(std::span<const DisplayRow> rows, const TextFile& file, const FoldRow& fold)
{
    LineDecoder decoder;
    QStringList lines;
    for (std::int64_t row = std::max<std::int64_t>(fold.hiddenRows.lowerBound, 0);
         row < std::min(fold.hiddenRows.upperBound, static_cast<std::int64_t>(rows.size())); ++row) {
        const std::optional<std::int64_t> line = rows[static_cast<std::size_t>(row)].line();
        // Fillers are left out, so the list can be shorter than the hidden range.
        if (!line)
            continue;
        if (*line < 0 || *line >= static_cast<std::int64_t>(file.lines.size())) {
            // A line outside the file still gets an entry, an empty one, unlike a filler.
            lines.append(QString());
            continue;
        }
        lines.append(decoder.decoded(file.contentBytes(file.lines[static_cast<std::size_t>(*line)])));
    }
    return lines;
}

} // namespace tavlon
