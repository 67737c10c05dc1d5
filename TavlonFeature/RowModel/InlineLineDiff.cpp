#include "RowModel/InlineLineDiff.h"

#include "InlineDiff.h"
#include "RowModel/LineText.h"

namespace tavlon::detail {

namespace {

std::vector<InlineSpan> converted(const std::vector<ByteRange>& ranges, std::string_view line)
{
    std::vector<InlineSpan> spans;
    spans.reserve(ranges.size());
    Utf16Offsets offsets(line);
    for (const ByteRange& range : ranges) {
        const std::int64_t start = offsets.at(range.lowerBound);
        spans.push_back({ start, offsets.at(range.upperBound) });
    }
    return spans;
}

} // namespace

InlineSpanPair inlineSpans(std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace)
{
    const InlineChange change = InlineDiffEngine::compute(before, after, whitespace);
    return { converted(change.beforeSpans, before), converted(change.afterSpans, after) };
}

InlineCaretPair inlineCarets(std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace)
{
    InlineCaretPair carets;
    Utf16Offsets beforeOffsets(before);
    Utf16Offsets afterOffsets(after);
    for (const InlineSegment& segment : InlineDiffEngine::segments(before, after, whitespace)) {
        if (segment.isInsertion())
            carets.before.push_back({ beforeOffsets.at(segment.before.lowerBound), RowKind::added });
        else if (segment.isDeletion())
            carets.after.push_back({ afterOffsets.at(segment.after.lowerBound), RowKind::removed });
    }
    return carets;
}

} // namespace tavlon::detail
