#include "RowModel/InlineHighlighter.h"

namespace tavlon {

namespace {

std::optional<std::string_view> changedLine(const std::vector<DisplayRow>& rows, std::int64_t row, const TextFile& file)
{
    const DisplayRow& displayRow = rows[static_cast<std::size_t>(row)];
    const std::optional<std::int64_t> line = displayRow.line();
    if (displayRow.kind() != RowKind::changed || !line || *line < 0
        || *line >= static_cast<std::int64_t>(file.lines.size()))
        return std::nullopt;
    return file.contentBytes(file.lines[static_cast<std::size_t>(*line)]);
}

} // namespace

InlineHighlighter::InlineHighlighter(DiffOptions::Whitespace whitespace, std::shared_ptr<const TextFile> before,
    std::shared_ptr<const TextFile> after, std::shared_ptr<const AlignmentMap> alignment)
    : whitespace_(whitespace)
    , before_(before ? std::move(before) : std::make_shared<const TextFile>())
    , after_(after ? std::move(after) : std::make_shared<const TextFile>())
    , alignment_(alignment ? std::move(alignment) : std::make_shared<const AlignmentMap>())
{
}

InlineHighlighter::InlineHighlighter(
    DiffOptions::Whitespace whitespace, TextFile before, TextFile after, AlignmentMap alignment)
    : InlineHighlighter(whitespace, std::make_shared<const TextFile>(std::move(before)),
        std::make_shared<const TextFile>(std::move(after)), std::make_shared<const AlignmentMap>(std::move(alignment)))
{
}

std::optional<InlineHighlighter::LinePair> InlineHighlighter::changedPair(std::int64_t row) const
{
    const AlignmentMap& map = *alignment_;
    if (row < 0 || row >= static_cast<std::int64_t>(map.leftRows.size())
        || row >= static_cast<std::int64_t>(map.rightRows.size()))
        return std::nullopt;
    const std::optional<std::string_view> before = changedLine(map.leftRows, row, *before_);
    const std::optional<std::string_view> after = changedLine(map.rightRows, row, *after_);
    if (!before || !after)
        return std::nullopt;
    return LinePair { *before, *after };
}

std::vector<InlineSpan> InlineHighlighter::spans(std::int64_t row, DiffPane pane)
{
    auto it = cache_.find(row);
    if (it == cache_.end()) {
        detail::InlineSpanPair pair;
        if (const std::optional<LinePair> lines = changedPair(row)) {
            pair = detail::inlineSpans(lines->before, lines->after, whitespace_);
            ++inlineDiffCount_;
        }
        it = cache_.emplace(row, std::move(pair)).first;
    }
    return pane == DiffPane::left ? it->second.before : it->second.after;
}

std::vector<InlineCaret> InlineHighlighter::carets(std::int64_t row, DiffPane pane)
{
    auto it = caretCache_.find(row);
    if (it == caretCache_.end()) {
        detail::InlineCaretPair pair;
        if (const std::optional<LinePair> lines = changedPair(row)) {
            pair = detail::inlineCarets(lines->before, lines->after, whitespace_);
            ++inlineDiffCount_;
        }
        it = caretCache_.emplace(row, std::move(pair)).first;
    }
    return pane == DiffPane::left ? it->second.before : it->second.after;
}

} // namespace tavlon
