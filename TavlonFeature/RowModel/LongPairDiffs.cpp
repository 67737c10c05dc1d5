/*
 * Walks the aligned rows once, compares the long pairs among them and stores each result under its
 * two line numbers. Lookups afterwards only read the map.
 */
#include "RowModel/LongPairDiffs.h"

namespace tavlon {

namespace {

// Gives nothing for a row that is not changed, has no line or names one outside the file, so
// compute can index the lines unchecked.
std::optional<std::int64_t> changedLine(const DisplayRow& row, const TextFile& file)
{
    const std::optional<std::int64_t> line = row.line();
    if (row.kind() != RowKind::changed || !line || *line < 0 || *line >= std::int64_t(file.lines.size()))
        return std::nullopt;
    return line;
}

} // namespace

std::shared_ptr<const LongPairDiffs> LongPairDiffs::compute(
    const TextFile& before, const TextFile& after, const AlignmentMap& alignment, DiffOptions::Whitespace whitespace)
{
    auto diffs = std::make_shared<LongPairDiffs>();
    diffs->whitespace_ = whitespace;
    // Stops at the shorter column, since a row without a counterpart has no pair.
    const std::size_t rows = std::min(alignment.leftRows.size(), alignment.rightRows.size());
    for (std::size_t row = 0; row < rows; ++row) {
        const std::optional<std::int64_t> left = changedLine(alignment.leftRows[row], before);
        const std::optional<std::int64_t> right = changedLine(alignment.rightRows[row], after);
        if (!left || !right)
            continue;
        const std::string_view a = before.contentBytes(before.lines[std::size_t(*left)]);
        const std::string_view b = after.contentBytes(after.lines[std::size_t(*right)]);
        if (detail::isLongPair(a, b))
            diffs->pairs_.emplace(std::pair { *left, *right }, detail::inlineSpansAndCarets(a, b, whitespace));
    }
    return diffs;
}

const detail::InlineSpansAndCarets* LongPairDiffs::find(std::int64_t beforeLine, std::int64_t afterLine) const
{
    const auto found = pairs_.find({ beforeLine, afterLine });
    // The pointer refers into the map, so it is valid only while this object lives.
    return found == pairs_.end() ? nullptr : &found->second;
}

} // namespace tavlon
