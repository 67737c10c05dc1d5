/*
 * Copies out of a merge's base text just the lines its result still needs, with lookups to find
 * them again. The factory walks the segments, gathers base ranges from decisions, from unchanged
 * lines neither side can supply and from the caller's extra lines, then sorts and joins them and
 * copies their bytes into one smaller text. While doing so it fills the map behind keptLine and
 * the list behind showsRemote. Segments must come in base order, since the side offsets build up
 * from one to the next.
 */
#include "Merge/MergeBaseExcerpt.h"

#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeSegmentLines.h"

#include <algorithm>

namespace tavlon {

namespace {

bool contains(const TextFile& file, std::int64_t line)
{
    // A base line plus a side's offset can fall before the start or past the end of that side, so
    // both bounds are tested.
    return line >= 0 && line < static_cast<std::int64_t>(file.lines.size());
}

} // namespace

std::optional<MergeBaseExcerpt> MergeBaseExcerpt::make(const TextFile& base, const TextFile& local,
    const TextFile& remote, const std::vector<MergeSegmentModel>& segments, std::span<const std::int64_t> alsoKept)
{
    if (!base.loneSurrogates.empty() || !local.loneSurrogates.empty() || !remote.loneSurrogates.empty())
        return std::nullopt;
    MergeBaseExcerpt excerpt;
    const auto lineCount = static_cast<std::int64_t>(base.lines.size());
    excerpt.baseLineCount_ = lineCount;

    // The kept stretches, as [from, to) base lines, in any order first.
    std::vector<std::pair<std::int64_t, std::int64_t>> kept;
    // Ranges are clamped to the base and empty ones dropped, so a pure insertion or an
    // out-of-range extra line adds nothing.
    const auto keep = [&](std::int64_t from, std::int64_t to) {
        from = std::max<std::int64_t>(from, 0);
        to = std::min(to, lineCount);
        if (from < to)
            kept.emplace_back(from, to);
    };
    MergeSideOffsets offsets;
    for (const MergeSegmentModel& segment : segments) {
        if (segment.kind.kind != MergeRegionKind::Case::unchanged) {
            keep(segment.baseRange.lowerBound, segment.baseRange.upperBound);
            // Offsets move on only after a decision, so the unchanged lines that follow are looked
            // up with the shifts of all decisions before them.
            advanceSideOffsets(offsets, segment);
            continue;
        }
        // The line the whole base shows (the renderer's one rule): a side's where it differs from
        // the base (a change the whitespace rule ignores), else the base's own, which the local
        // line then is byte for byte (or the remote one, past the local text's end).
        const MergeTexts whole { base, local, remote };
        for (std::int64_t line = segment.baseRange.lowerBound; line < segment.baseRange.upperBound; ++line) {
            if (!contains(base, line))
                continue;
            const MergeLineSource shown = MergeResultRenderer::unchangedLine(whole, line, offsets);
            const bool fromBase = shown.file == &base;
            if (shown.file == &local || (fromBase && contains(local, line + offsets.local)))
                continue;
            if (shown.file == &remote || contains(remote, line + offsets.remote))
                excerpt.remoteUnchanged_.push_back(line);
            else
                keep(line, line + 1);
        }
    }
    for (const std::int64_t line : alsoKept)
        keep(line, line + 1);

    // Sorting by start lets one pass join overlapping or touching ranges: [2,5), [4,7) and [9,10)
    // become [2,7) and [9,10). Each base line is then copied once, even if asked for twice.
    std::ranges::sort(kept);
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& range : kept) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }

    std::size_t bytes = 0;
    std::int64_t keptLines = 0;
    for (const auto& [from, to] : merged) {
        bytes += base.linesBytes(from, to).size();
        keptLines += to - from;
    }
    TextFile& text = excerpt.lines_;
    text.encoding = base.encoding;
    text.hadBOM = base.hadBOM;
    text.bytes.reserve(bytes);
    text.lines.reserve(static_cast<std::size_t>(keptLines));
    excerpt.kept_ = LineRowTable(lineCount);
    for (const auto& [from, to] : merged) {
        const std::string_view stretch = base.linesBytes(from, to);
        // Distance from base byte positions to positions in the copy, taken before the append
        // changes the size. If a stretch starts at base byte 100 and 40 bytes are already copied,
        // the shift is 60, and content at 112 to 120 lands at 52 to 60.
        const std::int64_t shift = std::int64_t { base.lines[static_cast<std::size_t>(from)].content().lowerBound }
            - static_cast<std::int64_t>(text.bytes.size());
        text.bytes.append(stretch);
        for (std::int64_t line = from; line < to; ++line) {
            excerpt.kept_.enter(line, static_cast<std::int64_t>(text.lines.size()));
            const LineRecord& record = base.lines[static_cast<std::size_t>(line)];
            const LineBytes content = record.content();
            text.lines.push_back(LineRecord::spanning(content.lowerBound - shift, content.upperBound - shift, record.ending()));
        }
    }
    return excerpt;
}

std::optional<std::int64_t> MergeBaseExcerpt::keptLine(std::int64_t baseLine) const
{
    return kept_.row(baseLine);
}

bool MergeBaseExcerpt::showsRemote(std::int64_t baseLine) const
{
    // The search needs the list ascending, which holds because it is filled in segment order.
    return std::ranges::binary_search(remoteUnchanged_, baseLine);
}

} // namespace tavlon
