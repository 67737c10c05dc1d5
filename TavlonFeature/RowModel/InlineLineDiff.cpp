/*
 * Turns the engine's byte-based comparison of two lines into the UTF-16 spans and carets that
 * panes draw. Short pairs run one engine call for spans and another for carets. Long pairs go
 * through a single chunked comparison, from whose segments both results are derived.
 */
#include "RowModel/InlineLineDiff.h"

#include "InlineDiff.h"
#include "RowModel/LineText.h"

namespace tavlon::detail {

namespace {

std::vector<InlineSpan> converted(const std::vector<ByteRange>& ranges, std::string_view line)
{
    std::vector<InlineSpan> spans;
    spans.reserve(ranges.size());
    // One converter serves the whole line, so ascending ranges cost a single pass. In "é=1" the
    // byte range 2 to 3 becomes units 1 to 2, since é takes two bytes but one unit.
    Utf16Offsets offsets(line);
    for (const ByteRange& range : ranges) {
        const std::int64_t start = offsets.at(range.lowerBound);
        spans.push_back({ start, offsets.at(range.upperBound) });
    }
    return spans;
}

InlineCaretPair caretsOf(std::span<const InlineSegment> segments, std::string_view before, std::string_view after)
{
    InlineCaretPair carets;
    Utf16Offsets beforeOffsets(before);
    Utf16Offsets afterOffsets(after);
    for (const InlineSegment& segment : segments) {
        // Inserted text has no place of its own in the before line, so its caret goes there, and a
        // deletion's goes in the after line. Other segments give no caret.
        if (segment.isInsertion())
            carets.before.push_back({ beforeOffsets.at(segment.before.lowerBound), RowKind::added });
        else if (segment.isDeletion())
            carets.after.push_back({ afterOffsets.at(segment.after.lowerBound), RowKind::removed });
    }
    return carets;
}

InlineSpanPair spansOf(const InlineChange& change, std::string_view before, std::string_view after)
{
    return { converted(change.beforeSpans, before), converted(change.afterSpans, after) };
}

} // namespace

bool isLongPair(std::string_view before, std::string_view after)
{
    // Sizes count UTF-8 bytes, and one line over the limit is enough; a line of exactly
    // maxLineBytes is not long.
    return std::int64_t(before.size()) > InlineDiffEngine::maxLineBytes
        || std::int64_t(after.size()) > InlineDiffEngine::maxLineBytes;
}

InlineSpanPair inlineSpans(std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace)
{
    if (isLongPair(before, after))
        return inlineSpansAndCarets(before, after, whitespace).spans;
    return spansOf(InlineDiffEngine::compute(before, after, whitespace), before, after);
}

InlineCaretPair inlineCarets(std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace)
{
    if (isLongPair(before, after))
        return inlineSpansAndCarets(before, after, whitespace).carets;
    return caretsOf(InlineDiffEngine::segments(before, after, whitespace), before, after);
}

InlineSpansAndCarets inlineSpansAndCarets(
    std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace)
{
    // The single-result functions send long pairs here and this sends short ones back. All three
    // must use the same test, or the calls would recurse without end.
    if (!isLongPair(before, after))
        return { inlineSpans(before, after, whitespace), inlineCarets(before, after, whitespace) };
    const std::vector<InlineSegment> segments = InlineDiffEngine::chunkedSegments(before, after, whitespace);
    return { spansOf(InlineDiffEngine::changeOf(segments), before, after), caretsOf(segments, before, after) };
}

} // namespace tavlon::detail
