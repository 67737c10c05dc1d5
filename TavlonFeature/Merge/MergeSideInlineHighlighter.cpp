/*
 * Finds which parts of a shown side line differ from the base line it is paired with. A row is
 * turned into a line number through the active model, the cache of that side is asked, and only on
 * a miss does `lineSpans` compare the two lines. The caches are never cleared here, so the texts
 * and line maps must stay the same while the highlighter lives.
 */
#include "Merge/MergeSideInlineHighlighter.h"

#include "InlineDiff.h"
#include "RowModel/LineText.h"

namespace tavlon {

// Both line maps are kept by reference and the model by pointer, so they must outlive the
// highlighter or, for the model, be replaced through `setActiveModel`.
MergeSideInlineHighlighter::MergeSideInlineHighlighter(DiffOptions::Whitespace whitespace, MergeTexts texts,
    const MergeLineMap& localToBase, const MergeLineMap& remoteToBase, const MergeSideModel* activeModel)
    : whitespace_(whitespace)
    , texts_(texts)
    , localToBase_(localToBase)
    , remoteToBase_(remoteToBase)
    , activeModel_(activeModel)
{
}

std::vector<InlineSpan> MergeSideInlineHighlighter::spans(std::int64_t row, DiffPane pane)
{
    if (!activeModel_)
        return {};
    const bool local = pane == DiffPane::left;
    const auto& rows = local ? activeModel_->leftRows : activeModel_->rightRows;
    if (row < 0 || row >= static_cast<std::int64_t>(rows.size()))
        return {};
    const auto line = rows[static_cast<std::size_t>(row)].line();
    if (!line)
        return {};
    auto& cache = local ? localCache_ : remoteCache_;
    if (const auto found = cache.find(*line); found != cache.end())
        return found->second;
    auto computed
        = local ? lineSpans(texts_.local, localToBase_, *line) : lineSpans(texts_.remote, remoteToBase_, *line);
    // An empty result is kept too, so an unpaired line is looked up in the map only once.
    cache.emplace(*line, computed);
    return computed;
}

std::vector<InlineSpan> MergeSideInlineHighlighter::lineSpans(
    const TextFile& side, const MergeLineMap& toBase, std::int64_t line) const
{
    const auto found = toBase.find(line);
    if (found == toBase.end())
        return {};
    const MergeLineSource base = texts_.baseLine(found->second);
    if (base.line < 0 || base.line >= static_cast<std::int64_t>(base.file->lines.size()) || line < 0
        || line >= static_cast<std::int64_t>(side.lines.size()))
        return {};
    const std::string_view before = base.file->contentBytes(base.file->lines[static_cast<std::size_t>(base.line)]);
    const std::string_view after = side.contentBytes(side.lines[static_cast<std::size_t>(line)]);
    const InlineChange change = InlineDiffEngine::compute(before, after, whitespace_);
    // Byte offsets of the side line to UTF-16 offsets of its row text, counted as the pane decodes
    // the line (one U+FFFD for each ill-formed part, where Qt's own decoder writes one per byte).
    Utf16Offsets units(after);
    // For "né x" in UTF-8 the x is at bytes 4 to 5, since é takes two bytes, and its span becomes
    // units 3 to 4.
    std::vector<InlineSpan> spans;
    for (const ByteRange& range : change.afterSpans)
        spans.push_back({ units.at(range.lowerBound), units.at(range.upperBound) });
    return spans;
}

} // namespace tavlon
