/*
 * Keeps the segment ranges contiguous while the text under them changes, and derives row numbers
 * from them. An edit is applied in two steps, first the removal and then the insertion, so the
 * receiver of inserted text is looked up in ranges that have already shrunk.
 */
#include "Merge/SegmentSpans.h"

#include <algorithm>

namespace tavlon {

std::optional<std::size_t> SegmentSpans::index(std::int64_t location) const
{
    if (ranges.empty())
        return std::nullopt;
    // Ranges are contiguous and ascending: the first that ends after the location is the first
    // that can hold it; an empty range at that place holds nothing, so keep looking past it.
    auto found = std::upper_bound(ranges.begin(), ranges.end(), location,
        [](std::int64_t value, const TextRange& range) { return value < range.end(); });
    for (; found != ranges.end(); ++found) {
        if (found->contains(location))
            return static_cast<std::size_t>(found - ranges.begin());
        if (found->location > location)
            break;
    }
    return ranges.size() - 1;
}

std::vector<std::size_t> SegmentSpans::applyEdit(
    std::int64_t location, std::int64_t length, std::int64_t changeInLength, std::optional<std::size_t> owner)
{
    const std::int64_t a = location;
    const std::int64_t b = length;
    // The length of the removed text: 5 units now with a growth of 2 means that 3 were removed.
    const std::int64_t g = b - changeInLength;
    std::vector<std::size_t> touched;
    if (g > 0) {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const TextRange& range = ranges[i];
            if (range.location < a + g && a < range.end())
                touched.push_back(i);
        }
        // Where an old position lies after the removal: unchanged up to `a`, pulled back to `a`
        // inside the removed text, shifted left behind it. Removing 3 units at 2 turns the ranges
        // 0 to 4 and 4 to 10 into 0 to 2 and 2 to 7. Mapping both ends the same way keeps
        // neighbours contiguous.
        const auto map = [a, g](std::int64_t x) { return x <= a ? x : (x < a + g ? a : x - g); };
        for (TextRange& range : ranges) {
            const std::int64_t start = map(range.location);
            const std::int64_t end = map(range.end());
            range = { start, end - start };
        }
    }
    if (b > 0) {
        std::size_t receiver = 0;
        if (owner)
            receiver = *owner;
        else if (const auto found = index(a))
            receiver = *found;
        if (receiver < ranges.size()) {
            // The receiver grows at its end and the later ranges move by the same amount, which
            // leaves no gap.
            ranges[receiver].length += b;
            for (std::size_t i = receiver + 1; i < ranges.size(); ++i)
                ranges[i].location += b;
        }
        if (std::find(touched.begin(), touched.end(), receiver) == touched.end()) {
            // Inserting at the upper bound keeps the answer in ascending order.
            touched.insert(std::upper_bound(touched.begin(), touched.end(), receiver), receiver);
        }
    }
    return touched;
}

// One pass over the text: each step counts just the line feeds since the previous range start,
// which relies on ascending ranges. Starts past the end of the text are cut to its size. For
// "a\nb\nc" with ranges starting at 0, 2 and 4 the rows are 0, 1 and 2.
std::vector<std::int64_t> SegmentSpans::rowStarts(QStringView text) const
{
    std::vector<std::int64_t> starts;
    starts.reserve(ranges.size());
    std::int64_t position = 0;
    std::int64_t count = 0;
    const auto size = static_cast<std::int64_t>(text.size());
    for (const TextRange& range : ranges) {
        const std::int64_t upTo = std::min(size, range.location);
        if (position < upTo) {
            count += newlineCount(text.mid(position, upTo - position));
            position = upTo;
        }
        starts.push_back(count);
    }
    return starts;
}

std::int64_t newlineCount(QStringView text)
{
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), QChar(u'\n')));
}

std::int64_t longestLineLength(QStringView text)
{
    std::int64_t longest = 0;
    const QChar* lineStart = text.begin();
    for (const QChar* at = text.begin(); at != text.end(); ++at) {
        if (*at == u'\n') {
            longest = std::max<std::int64_t>(longest, at - lineStart);
            lineStart = at + 1;
        }
    }
    // The last line has no line feed behind it, so it is measured here.
    return std::max<std::int64_t>(longest, text.end() - lineStart);
}

} // namespace tavlon
