/*
 * Turns match ranges in a pane's text into hits placed in its rows. lineStartOffsets supplies the
 * row starts where a source gives none, and hits looks ranges up in them. A deferred source has no
 * rows of its own, so loaded first reads it into a plain source under the same key and label.
 */
#include "Search/SearchSource.h"

#include <algorithm>

namespace tavlon {

std::vector<std::int64_t> lineStartOffsets(const QString& text)
{
    std::vector<std::int64_t> starts;
    const auto length = static_cast<std::int64_t>(text.size());
    if (length >= 40)
        starts.reserve(static_cast<std::size_t>(length / 40 + 1));
    starts.push_back(0);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    for (std::int64_t i = 0; i < length; ++i)
        if (units[i] == u'\n')
            starts.push_back(i + 1);
    // The size check keeps the single 0 of an empty text, whose length is 0 too.
    if (starts.size() >= 2 && starts.back() == length)
        starts.pop_back();
    return starts;
}

SearchSource::Rows SearchSource::opened(const std::function<bool()>& isCancelled) const
{
    return open_ ? open_(isCancelled) : Rows {};
}

SearchSource SearchSource::loaded(const std::function<bool()>& isCancelled) const
{
    if (!open_)
        return *this;
    const Rows rows = opened(isCancelled);
    Text read = rows.read ? rows.read(0, rows.count, isCancelled) : Text {};
    return SearchSource(file, panel, label, std::move(read.text), std::move(read.rowStarts));
}

std::vector<SearchHit> SearchSource::hits(std::span<const SearchRange> ranges) const
{
    std::vector<SearchHit> result;
    const std::vector<std::int64_t>& rowStarts = this->rowStarts();
    if (rowStarts.empty())
        return result;
    result.reserve(ranges.size());
    for (const SearchRange& range : ranges) {
        if (range.location < rowStarts.front())
            continue;
        // The last row whose start is not after the location.
        const auto after = std::upper_bound(rowStarts.begin(), rowStarts.end(), range.location);
        // With starts 0, 4 and 9, location 4 finds index 2, hence row 1 at offset 0. The skip
        // above keeps the row from becoming -1.
        const auto row = static_cast<std::int64_t>(after - rowStarts.begin()) - 1;
        result.push_back({ file, panel, row, range.location - rowStarts[static_cast<std::size_t>(row)], range.length });
    }
    return result;
}

} // namespace tavlon
