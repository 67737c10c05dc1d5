#include "Panes/PaneTextEdit.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace tavlon {

namespace {

// Row starts from `at` on, `erased` of them, give way to `inserted`, and every start after the
// erased ones moves by `delta`: the later starts are read and written once, on their way to their
// new places (a long document's row table is one pass, not an addition over it and then a move).
//
// With as many inserted as erased, only the starts up to `shiftEnd` move: the ones after it are
// the caller's to move (a text buffer's pending shift).
void spliceShifted(std::vector<std::int64_t>& values, std::size_t at, std::size_t erased,
    const std::vector<std::int64_t>& inserted, std::int64_t delta, std::size_t shiftEnd = SIZE_MAX)
{
    const std::size_t size = values.size();
    const std::size_t tail = at + erased;
    std::int64_t* data = values.data();
    if (inserted.size() == erased) {
        for (std::size_t i = tail; delta != 0 && i < std::min(size, shiftEnd); ++i)
            data[i] += delta;
        std::copy(inserted.begin(), inserted.end(), values.begin() + static_cast<std::ptrdiff_t>(at));
        return;
    }
    if (inserted.size() <= erased) {
        // The later starts move towards the front: front to back.
        const std::size_t fewer = erased - inserted.size();
        for (std::size_t i = tail; i < size; ++i)
            data[i - fewer] = data[i] + delta;
        std::copy(inserted.begin(), inserted.end(), values.begin() + static_cast<std::ptrdiff_t>(at));
        values.resize(size - fewer);
        return;
    }
    const std::size_t more = inserted.size() - erased;
    values.resize(size + more);
    data = values.data();
    for (std::size_t i = size; i > tail; --i)
        data[i - 1 + more] = data[i - 1] + delta;
    std::copy(inserted.begin(), inserted.end(), values.begin() + static_cast<std::ptrdiff_t>(at));
}

// Values from `at` on, `erased` of them, give way to `inserted` copies of one value.
template <typename T>
void spliceCopies(std::vector<T>& values, std::size_t at, std::size_t erased, std::size_t inserted, const T& value)
{
    const std::size_t common = std::min(erased, inserted);
    std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(at), common, value);
    if (erased > common) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(at + common);
        values.erase(first, first + static_cast<std::ptrdiff_t>(erased - common));
    } else if (inserted > common) {
        values.insert(values.begin() + static_cast<std::ptrdiff_t>(at + common), inserted - common, value);
    }
}

// A row that a typed line feed starts: a copy of the row it split, a context row for a filler.
DisplayRow newRowFrom(const std::vector<DisplayRow>& rows, std::int64_t splitRow)
{
    for (std::int64_t row = std::min<std::int64_t>(splitRow, std::int64_t(rows.size()) - 1), steps = 0;
         row >= 0 && steps < 64; --row, ++steps) {
        const DisplayRow& candidate = rows[static_cast<std::size_t>(row)];
        if (!candidate.isFiller())
            return row == splitRow ? candidate : DisplayRow::source(*candidate.line(), RowKind::context);
    }
    return DisplayRow::source(0, RowKind::context);
}

} // namespace

std::int64_t TextEdit::mapRow(std::int64_t oldRow) const
{
    if (oldRow < firstRow)
        return oldRow;
    if (oldRow < firstRow + removedRows)
        return firstRow + addedRows;
    return oldRow + rowDelta();
}

QString normalizedLineBreaks(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

namespace {

// The document's own string.
class StringStorage final : public PaneTextStorage {
public:
    explicit StringStorage(QString& text)
        : text_(text)
    {
    }
    std::int64_t length() const override { return text_.size(); }
    QChar at(std::int64_t index) const override { return text_.at(qsizetype(index)); }
    void replace(std::int64_t from, std::int64_t to, const QString& text) override
    {
        // Insertions and removals are asked for as such, which spares QString's general replacement
        // its extra work.
        if (to == from)
            text_.insert(qsizetype(from), text);
        else if (text.isEmpty())
            text_.remove(qsizetype(from), qsizetype(to - from));
        else
            text_.replace(qsizetype(from), qsizetype(to - from), text);
    }
    void replaceRanges(std::span<const TextReplacement> ranges) override
    {
        // The text is written once, the stretches between the ranges copied over as they come.
        qsizetype size = text_.size();
        for (const TextReplacement& range : ranges)
            size += range.text.size() - qsizetype(range.to - range.from);
        QString written;
        written.reserve(size);
        qsizetype kept = 0;
        for (const TextReplacement& range : ranges) {
            written.append(QStringView(text_).sliced(kept, qsizetype(range.from) - kept));
            written.append(range.text);
            kept = qsizetype(range.to);
        }
        written.append(QStringView(text_).sliced(kept));
        text_ = std::move(written);
    }

private:
    QString& text_;
};

} // namespace

TextEdit replacePaneText(PaneDocument& document, std::int64_t from, std::int64_t to, const QString& text)
{
    StringStorage storage(document.text);
    return replacePaneText(document, storage, from, to, text);
}

TextEdit replacePaneText(PaneDocument& document, std::span<const TextReplacement> ranges)
{
    StringStorage storage(document.text);
    return replacePaneText(document, storage, ranges);
}

namespace {

// A document's row tables while its text changes. Work on the rows as if the (empty) text after
// the last line feed were a row as well, so every line feed ends exactly one row; that row is
// dropped again once the text changed while it is empty.
struct RowTables {
    explicit RowTables(PaneDocument& edited, const PaneTextStorage& storage)
        : document(edited)
        , keepsRows(edited.rows.size() == edited.charStartOffsets.size())
        , keepsEndings(edited.lineEndings.size() == edited.charStartOffsets.size())
        , hadEmptyTail(storage.length() == 0 || storage.at(storage.length() - 1) == u'\n')
    {
        if (!hadEmptyTail)
            return;
        document.charStartOffsets.push_back(storage.length());
        if (keepsRows)
            document.rows.push_back(DisplayRow::filler());
        if (keepsEndings)
            document.lineEndings.push_back(LineEnding::none);
    }

    // After the text changed. When the text after the last line feed stops being empty, its row
    // takes `tailRow` and `joinedEnding` (those of the row it joined, if it joined one). Answers
    // the rows the tail took away and added.
    std::pair<std::int64_t, std::int64_t> settleTail(
        const PaneTextStorage& storage, const DisplayRow& tailRow, std::optional<LineEnding> joinedEnding)
    {
        const std::int64_t length = storage.length();
        const bool hasEmptyTail = length == 0 || storage.at(length - 1) == u'\n';
        if (hasEmptyTail) {
            document.charStartOffsets.pop_back();
            if (keepsRows)
                document.rows.pop_back();
            if (keepsEndings)
                document.lineEndings.pop_back();
        } else if (hadEmptyTail) {
            if (keepsRows)
                document.rows.back() = tailRow;
            if (keepsEndings)
                document.lineEndings.back() = joinedEnding.value_or(LineEnding::lf);
        }
        return { hasEmptyTail && !hadEmptyTail ? 1 : 0, hadEmptyTail && !hasEmptyTail ? 1 : 0 };
    }

    // Folds move with the rows after an edit whose line feeds `breaks` counts; the rows it wrote may
    // be longer than the longest so far.
    void edited(const PaneTextStorage& storage, const TextEdit& breaks)
    {
        if (breaks.rowDelta() != 0) {
            for (FoldRow& fold : document.folds) {
                fold.row = breaks.mapRow(fold.row);
                fold.gapRows = { breaks.mapRow(fold.gapRows.lowerBound), breaks.mapRow(fold.gapRows.upperBound) };
            }
            for (OpenFold& fold : document.openFolds)
                fold.rows = { breaks.mapRow(fold.rows.lowerBound), breaks.mapRow(fold.rows.upperBound) };
        }
        const auto& offsets = document.charStartOffsets;
        const auto rowCount = static_cast<std::int64_t>(offsets.size());
        for (std::int64_t row = breaks.firstRow; row <= breaks.firstRow + breaks.addedRows && row < rowCount; ++row) {
            const std::int64_t start = offsets[static_cast<std::size_t>(row)];
            std::int64_t end = row + 1 < rowCount ? offsets[static_cast<std::size_t>(row + 1)] : storage.length();
            if (end > start && storage.at(end - 1) == u'\n')
                --end;
            document.maxLineLength = std::max(document.maxLineLength, end - start);
        }
    }

    PaneDocument& document;
    const bool keepsRows;
    const bool keepsEndings;
    const bool hadEmptyTail;
};

} // namespace

namespace {

TextEdit replaceRange(PaneDocument& document, PaneTextStorage& storage, std::int64_t from, std::int64_t to,
    const QString& text, const KnownEditRows* known)
{
    const std::int64_t length = storage.length();
    from = std::clamp<std::int64_t>(from, 0, length);
    to = std::clamp<std::int64_t>(to, from, length);
    auto& offsets = document.charStartOffsets;
    auto& rows = document.rows;
    auto& endings = document.lineEndings;
    RowTables tables(document, storage);
    const bool keepsRows = tables.keepsRows;
    const bool keepsEndings = tables.keepsEndings;

    const std::int64_t firstRow = known ? known->firstRow : rowAtOffset(offsets, from);
    const std::int64_t eraseEnd = known ? known->eraseEnd : rowAtOffset(offsets, to) + 1;
    const std::int64_t removedBreaks = eraseEnd - (firstRow + 1);
    std::vector<std::int64_t> addedStarts;
    for (qsizetype feed = text.indexOf(u'\n'); feed >= 0; feed = text.indexOf(u'\n', feed + 1))
        addedStarts.push_back(from + feed + 1);
    const auto addedBreaks = static_cast<std::int64_t>(addedStarts.size());
    Q_ASSERT(!known || (addedBreaks == removedBreaks && known->laterStartsFrom > eraseEnd));

    // Later rows move by the change in length (those the caller keeps aside); the removed line
    // feeds' row starts give way to the inserted ones.
    const std::int64_t delta = text.size() - (to - from);
    spliceShifted(offsets, static_cast<std::size_t>(firstRow + 1), static_cast<std::size_t>(removedBreaks), addedStarts,
        delta, known ? static_cast<std::size_t>(known->laterStartsFrom) : SIZE_MAX);

    const std::int64_t splitRow = firstRow + removedBreaks;
    // When the text after the last line feed stops being empty, its row takes the identity of the
    // row it joined (deleting the final line feed keeps the last row what it was).
    std::optional<DisplayRow> joinedRow;
    std::optional<LineEnding> joinedEnding;
    if (removedBreaks > 0) {
        if (keepsRows)
            joinedRow = rows[static_cast<std::size_t>(splitRow - 1)];
        if (keepsEndings)
            joinedEnding = endings[static_cast<std::size_t>(splitRow - 1)];
    }
    const DisplayRow tailRow = keepsRows ? joinedRow.value_or(newRowFrom(rows, splitRow)) : DisplayRow();
    if (keepsRows)
        spliceCopies(rows, static_cast<std::size_t>(firstRow), static_cast<std::size_t>(removedBreaks),
            static_cast<std::size_t>(addedBreaks), newRowFrom(rows, splitRow));
    if (keepsEndings) {
        LineEnding ending = endings[static_cast<std::size_t>(splitRow)];
        if (ending == LineEnding::none)
            ending = LineEnding::lf;
        spliceCopies(endings, static_cast<std::size_t>(firstRow), static_cast<std::size_t>(removedBreaks),
            static_cast<std::size_t>(addedBreaks), ending);
    }

    storage.replace(from, to, text);
    const auto [tailRemoved, tailAdded] = tables.settleTail(storage, tailRow, joinedEnding);

    TextEdit edit;
    edit.position = from;
    edit.removed = to - from;
    edit.added = text.size();
    edit.firstRow = firstRow;
    edit.removedRows = removedBreaks;
    edit.addedRows = addedBreaks;
    tables.edited(storage, edit);
    edit.removedRows += tailRemoved;
    edit.addedRows += tailAdded;
    return edit;
}

} // namespace

TextEdit replacePaneText(
    PaneDocument& document, PaneTextStorage& storage, std::int64_t from, std::int64_t to, const QString& text)
{
    return replaceRange(document, storage, from, to, text, nullptr);
}

TextEdit replacePaneText(PaneDocument& document, PaneTextStorage& storage, std::int64_t from, std::int64_t to,
    const QString& text, const KnownEditRows& rows)
{
    return replaceRange(document, storage, from, to, text, &rows);
}

namespace {

// What one range of a change of several does to the row table, found before anything moves.
struct RangeRows {
    std::int64_t from = 0;
    std::int64_t to = 0;
    // The row holding `from`, and one past the row holding `to` (in the rows before the change).
    std::int64_t firstRow = 0;
    std::int64_t eraseEnd = 0;
    std::int64_t addedBreaks = 0;
    std::int64_t removedBreaks() const { return eraseEnd - firstRow - 1; }
    std::int64_t rowDelta() const { return addedBreaks - removedBreaks(); }
};

} // namespace

TextEdit replacePaneText(PaneDocument& document, PaneTextStorage& storage, std::span<const TextReplacement> given)
{
    if (given.empty())
        return {};
    const std::int64_t length = storage.length();
    // In text order without overlaps; ranges from the first that reaches the end of the text on
    // are one (the row after the last line feed is then decided once, as for one range).
    std::vector<TextReplacement> merged;
    merged.reserve(given.size());
    std::int64_t reached = 0;
    for (const TextReplacement& range : given) {
        const std::int64_t from = std::clamp<std::int64_t>(range.from, reached, length);
        const std::int64_t to = std::clamp<std::int64_t>(range.to, from, length);
        if (!merged.empty() && merged.back().to == length) {
            merged.back().text += range.text;
            continue;
        }
        merged.push_back({ from, to, range.text });
        reached = to;
    }
    if (merged.size() == 1) {
        TextEdit edit = replacePaneText(document, storage, merged[0].from, merged[0].to, merged[0].text);
        edit.parts = std::make_shared<const std::vector<TextEdit>>(std::vector<TextEdit> { edit });
        return edit;
    }

    auto& offsets = document.charStartOffsets;
    auto& rows = document.rows;
    auto& endings = document.lineEndings;
    RowTables tables(document, storage);
    const bool keepsRows = tables.keepsRows;
    const bool keepsEndings = tables.keepsEndings;
    const auto count = static_cast<std::int64_t>(offsets.size());

    // Every range's rows in the table as it is; the room the rows need at most on the way.
    std::vector<RangeRows> plan;
    plan.reserve(merged.size());
    std::int64_t rowGrowth = 0;
    std::int64_t room = 0;
    for (const TextReplacement& range : merged) {
        RangeRows entry { range.from, range.to, rowAtOffset(offsets, range.from), rowAtOffset(offsets, range.to) + 1,
            static_cast<std::int64_t>(range.text.count(u'\n')) };
        rowGrowth += entry.rowDelta();
        room = std::max(room, rowGrowth);
        plan.push_back(entry);
    }

    // The tables are rewritten in place from the first range's row on, front to back: each entry
    // is written at or before where it is read, once the rows that grow (at most `room` more at any
    // point) have that much room ahead of them.
    const std::int64_t firstRow = plan.front().firstRow;
    const auto roomAt = [room](auto& values, std::int64_t at) {
        if (room > 0)
            values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(room),
                typename std::remove_reference_t<decltype(values)>::value_type {});
    };
    roomAt(offsets, firstRow + 1);
    if (keepsRows)
        roomAt(rows, firstRow);
    if (keepsEndings)
        roomAt(endings, firstRow);
    // Entry k of the table before the change (from the first range's row on) is read at k + room.
    std::int64_t readOffset = firstRow + 1;
    std::int64_t readRow = firstRow;
    std::int64_t writeOffset = firstRow + 1;
    std::int64_t writeRow = firstRow;
    std::int64_t textShift = 0;
    std::int64_t rowShift = 0;
    // The rows as the ranges before left them: those written so far, then those still to read.
    const auto rowSoFar = [&](std::int64_t row) -> const DisplayRow& {
        return rows[static_cast<std::size_t>(row < writeRow ? row : readRow + room + (row - writeRow))];
    };
    const auto newRowAt = [&](std::int64_t splitRow) {
        // As `newRowFrom`, over the rows so far.
        for (std::int64_t row = splitRow, steps = 0; row >= 0 && steps < 64; --row, ++steps) {
            const DisplayRow& candidate = rowSoFar(row);
            if (!candidate.isFiller())
                return row == splitRow ? candidate : DisplayRow::source(*candidate.line(), RowKind::context);
        }
        return DisplayRow::source(0, RowKind::context);
    };

    std::vector<TextEdit> parts;
    parts.reserve(plan.size());
    DisplayRow tailRow;
    std::optional<LineEnding> joinedEnding;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const RangeRows& range = plan[i];
        const QString& text = merged[i].text;
        // The rows up to this range's first, moved to where they are now.
        for (; readOffset <= range.firstRow; ++readOffset, ++writeOffset)
            offsets[static_cast<std::size_t>(writeOffset)]
                = offsets[static_cast<std::size_t>(readOffset + room)] + textShift;
        for (; readRow < range.firstRow; ++readRow, ++writeRow) {
            if (keepsRows)
                rows[static_cast<std::size_t>(writeRow)] = rows[static_cast<std::size_t>(readRow + room)];
            if (keepsEndings)
                endings[static_cast<std::size_t>(writeRow)] = endings[static_cast<std::size_t>(readRow + room)];
        }
        // The range's own line feeds start its new rows.
        const std::int64_t position = range.from + textShift;
        for (qsizetype feed = text.indexOf(u'\n'); feed >= 0; feed = text.indexOf(u'\n', feed + 1))
            offsets[static_cast<std::size_t>(writeOffset++)] = position + feed + 1;
        readOffset = range.eraseEnd;
        const std::int64_t splitRow = writeRow + range.removedBreaks();
        if (keepsRows) {
            const DisplayRow added = newRowAt(splitRow);
            if (i + 1 == plan.size())
                tailRow = range.removedBreaks() > 0 ? rowSoFar(splitRow - 1) : added;
            for (std::int64_t k = 0; k < range.addedBreaks; ++k)
                rows[static_cast<std::size_t>(writeRow + k)] = added;
        }
        if (keepsEndings) {
            LineEnding ending = endings[static_cast<std::size_t>(range.eraseEnd - 1 + room)];
            if (i + 1 == plan.size() && range.removedBreaks() > 0)
                joinedEnding = endings[static_cast<std::size_t>(range.eraseEnd - 2 + room)];
            if (ending == LineEnding::none)
                ending = LineEnding::lf;
            for (std::int64_t k = 0; k < range.addedBreaks; ++k)
                endings[static_cast<std::size_t>(writeRow + k)] = ending;
        }
        writeRow += range.addedBreaks;
        readRow = range.eraseEnd - 1;

        TextEdit part;
        part.position = position;
        part.removed = range.to - range.from;
        part.added = text.size();
        part.firstRow = range.firstRow + rowShift;
        part.removedRows = range.removedBreaks();
        part.addedRows = range.addedBreaks;
        parts.push_back(part);
        textShift += part.changeInLength();
        rowShift += range.rowDelta();
    }
    // The rows after the last range.
    for (; readOffset < count; ++readOffset, ++writeOffset)
        offsets[static_cast<std::size_t>(writeOffset)]
            = offsets[static_cast<std::size_t>(readOffset + room)] + textShift;
    for (; readRow < count; ++readRow, ++writeRow) {
        if (keepsRows)
            rows[static_cast<std::size_t>(writeRow)] = rows[static_cast<std::size_t>(readRow + room)];
        if (keepsEndings)
            endings[static_cast<std::size_t>(writeRow)] = endings[static_cast<std::size_t>(readRow + room)];
    }
    offsets.resize(static_cast<std::size_t>(writeOffset));
    if (keepsRows)
        rows.resize(static_cast<std::size_t>(writeRow));
    if (keepsEndings)
        endings.resize(static_cast<std::size_t>(writeRow));

    storage.replaceRanges(merged);
    const auto [tailRemoved, tailAdded] = tables.settleTail(storage, tailRow, joinedEnding);
    // Folds move with the rows after each range (the parts count line feeds until here).
    for (const TextEdit& part : parts)
        tables.edited(storage, part);
    parts.back().removedRows += tailRemoved;
    parts.back().addedRows += tailAdded;

    TextEdit edit;
    edit.position = merged.front().from;
    edit.removed = merged.back().to - merged.front().from;
    edit.added = edit.removed + textShift;
    edit.firstRow = firstRow;
    edit.removedRows = plan.back().eraseEnd - firstRow - 1 + tailRemoved;
    edit.addedRows = plan.back().eraseEnd - firstRow - 1 + rowGrowth + tailAdded;
    edit.parts = std::make_shared<const std::vector<TextEdit>>(std::move(parts));
    return edit;
}

} // namespace tavlon
