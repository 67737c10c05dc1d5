#include "Panes/PaneTextEdit.h"

#include <algorithm>
#include <optional>

namespace tavlon {

namespace {

template <typename T>
void splice(std::vector<T>& values, std::size_t at, std::size_t erased, const std::vector<T>& inserted)
{
    const std::size_t common = std::min(erased, inserted.size());
    std::copy_n(inserted.begin(), common, values.begin() + static_cast<std::ptrdiff_t>(at));
    if (erased > common) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(at + common);
        values.erase(first, first + static_cast<std::ptrdiff_t>(erased - common));
    } else if (inserted.size() > common) {
        values.insert(values.begin() + static_cast<std::ptrdiff_t>(at + common),
            inserted.begin() + static_cast<std::ptrdiff_t>(common), inserted.end());
    }
}

// The same with `inserted` copies of one value, without a vector of them.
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

private:
    QString& text_;
};

} // namespace

TextEdit replacePaneText(PaneDocument& document, std::int64_t from, std::int64_t to, const QString& text)
{
    StringStorage storage(document.text);
    return replacePaneText(document, storage, from, to, text);
}

TextEdit replacePaneText(
    PaneDocument& document, PaneTextStorage& storage, std::int64_t from, std::int64_t to, const QString& text)
{
    const std::int64_t length = storage.length();
    from = std::clamp<std::int64_t>(from, 0, length);
    to = std::clamp<std::int64_t>(to, from, length);
    auto& offsets = document.charStartOffsets;
    auto& rows = document.rows;
    auto& endings = document.lineEndings;
    const bool keepsRows = rows.size() == offsets.size();
    const bool keepsEndings = endings.size() == offsets.size();

    // Work on the rows as if the (empty) text after the last line feed were a row as well, so
    // every line feed ends exactly one row; that row is dropped again below while it is empty.
    const bool hadEmptyTail = length == 0 || storage.at(length - 1) == u'\n';
    if (hadEmptyTail) {
        offsets.push_back(length);
        if (keepsRows)
            rows.push_back(DisplayRow::filler());
        if (keepsEndings)
            endings.push_back(LineEnding::none);
    }

    const std::int64_t firstRow = rowAtOffset(offsets, from);
    const std::int64_t eraseEnd = rowAtOffset(offsets, to) + 1;
    const std::int64_t removedBreaks = eraseEnd - (firstRow + 1);
    std::vector<std::int64_t> addedStarts;
    for (qsizetype feed = text.indexOf(u'\n'); feed >= 0; feed = text.indexOf(u'\n', feed + 1))
        addedStarts.push_back(from + feed + 1);
    const auto addedBreaks = static_cast<std::int64_t>(addedStarts.size());

    // Later rows move by the change in length; the removed line feeds' row starts give way to the
    // inserted ones.
    const std::int64_t delta = text.size() - (to - from);
    if (delta != 0)
        for (auto it = offsets.begin() + eraseEnd; it != offsets.end(); ++it)
            *it += delta;
    splice(offsets, static_cast<std::size_t>(firstRow + 1), static_cast<std::size_t>(removedBreaks), addedStarts);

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
    const std::int64_t newLength = storage.length();
    const bool hasEmptyTail = newLength == 0 || storage.at(newLength - 1) == u'\n';
    if (hasEmptyTail) {
        offsets.pop_back();
        if (keepsRows)
            rows.pop_back();
        if (keepsEndings)
            endings.pop_back();
    } else if (hadEmptyTail) {
        if (keepsRows)
            rows.back() = tailRow;
        if (keepsEndings)
            endings.back() = joinedEnding.value_or(LineEnding::lf);
    }

    TextEdit edit;
    edit.position = from;
    edit.removed = to - from;
    edit.added = text.size();
    edit.firstRow = firstRow;
    edit.removedRows = removedBreaks + (hasEmptyTail && !hadEmptyTail ? 1 : 0);
    edit.addedRows = addedBreaks + (hadEmptyTail && !hasEmptyTail ? 1 : 0);

    // Folds move with the rows after the change.
    TextEdit breaks = edit;
    breaks.removedRows = removedBreaks;
    breaks.addedRows = addedBreaks;
    if (breaks.rowDelta() != 0) {
        for (FoldRow& fold : document.folds) {
            fold.row = breaks.mapRow(fold.row);
            fold.gapRows = { breaks.mapRow(fold.gapRows.lowerBound), breaks.mapRow(fold.gapRows.upperBound) };
        }
        for (OpenFold& fold : document.openFolds)
            fold.rows = { breaks.mapRow(fold.rows.lowerBound), breaks.mapRow(fold.rows.upperBound) };
    }

    const auto rowCount = static_cast<std::int64_t>(offsets.size());
    for (std::int64_t row = firstRow; row <= firstRow + addedBreaks && row < rowCount; ++row) {
        const std::int64_t start = offsets[static_cast<std::size_t>(row)];
        std::int64_t end = row + 1 < rowCount ? offsets[static_cast<std::size_t>(row + 1)] : newLength;
        if (end > start && storage.at(end - 1) == u'\n')
            --end;
        document.maxLineLength = std::max(document.maxLineLength, end - start);
    }
    return edit;
}

} // namespace tavlon
