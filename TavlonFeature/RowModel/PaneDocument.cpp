/*
 * Maps between character offsets and rows by binary search over the ascending row starts, and cuts
 * single rows out of the pane's one text. Row lengths come from the distance between neighbouring
 * starts, so the starts and the text have to be changed together.
 */
#include "RowModel/PaneDocument.h"

#include <algorithm>

namespace tavlon {

std::int64_t rowAtOffset(std::span<const std::int64_t> rowStarts, std::int64_t offset)
{
    const auto after = std::upper_bound(rowStarts.begin(), rowStarts.end(), offset);
    if (after == rowStarts.begin())
        return 0;
    return static_cast<std::int64_t>(after - rowStarts.begin()) - 1;
}

std::vector<std::int64_t> rowsAtOffsets(std::span<const std::int64_t> rowStarts, std::span<const std::int64_t> offsets)
{
    std::vector<std::int64_t> rows;
    rows.reserve(offsets.size());
    const std::size_t count = rowStarts.size();
    std::size_t low = 0;
    std::int64_t previous = 0;
    for (const std::int64_t offset : offsets) {
        if (offset < previous)
            low = 0;
        previous = offset;
        // Every start up to `low` is at or before `offset` (or `low` is the first row): gallop on
        // to a start after it, then search the last stride only.
        std::size_t bound = low + 1;
        // The stride doubles until a start lies past the offset. With starts 0, 10, 20, 30, 40, 50
        // and offset 35, `low` goes 0, 1, 3 while `bound` goes 1, 3, 7; cut to 6, the search
        // covers rows 3 to 5 and finds row 3.
        std::size_t stride = 1;
        while (bound < count && rowStarts[bound] <= offset) {
            low = bound;
            stride *= 2;
            bound = low + stride;
        }
        bound = std::min(bound, count);
        const auto after = std::upper_bound(rowStarts.begin() + std::ptrdiff_t(std::min(low, count)),
            rowStarts.begin() + std::ptrdiff_t(bound), offset);
        const std::int64_t row = after == rowStarts.begin() ? 0 : std::int64_t(after - rowStarts.begin()) - 1;
        rows.push_back(row);
        low = std::size_t(row);
    }
    return rows;
}

std::int64_t PaneDocument::rowStart(std::int64_t row) const
{
    const auto count = static_cast<std::int64_t>(charStartOffsets.size());
    if (row < 0)
        return 0;
    if (row >= count)
        return text.size();
    return charStartOffsets[static_cast<std::size_t>(row)];
}

std::int64_t PaneDocument::rowLength(std::int64_t row) const
{
    const auto count = static_cast<std::int64_t>(charStartOffsets.size());
    if (row < 0 || row >= count)
        return 0;
    const std::int64_t start = charStartOffsets[static_cast<std::size_t>(row)];
    std::int64_t end;
    if (row + 1 < count) {
        // The one subtracted is the line feed: in "ab\n\ncd\n" with starts 0, 3, 4, row 0 has
        // length 2 and row 1 has 0.
        end = charStartOffsets[static_cast<std::size_t>(row + 1)] - 1;
    } else {
        end = text.size();
        // The last row has no next start to measure from, so its line feed is looked for in the
        // text itself.
        if (end > start && text.at(end - 1) == u'\n')
            --end;
    }
    return std::max<std::int64_t>(0, end - start);
}

QString PaneDocument::rowText(std::int64_t row) const
{
    const std::int64_t length = rowLength(row);
    if (length == 0)
        return {};
    return text.mid(rowStart(row), length);
}

} // namespace tavlon
