/*
 * Turns a question about a folded row into one about the unfolded row and passes it to the base
 * source. Spans and carets share sourceRow, which uses the right plan for the right pane and the
 * left plan otherwise. Without a base both answers are empty.
 */
#include "RowModel/CollapsedSpanSource.h"

namespace tavlon {

CollapsedSpanSource::CollapsedSpanSource(std::shared_ptr<InlineSpanSource> base, CollapsePlan left, CollapsePlan right)
    : base_(std::move(base))
    , left_(std::move(left))
    , right_(std::move(right))
{
}

std::int64_t CollapsedSpanSource::sourceRow(std::int64_t row, DiffPane pane) const
{
    return (pane == DiffPane::right ? right_ : left_).sourceRow(row);
}

std::vector<InlineSpan> CollapsedSpanSource::spans(std::int64_t row, DiffPane pane)
{
    if (!base_)
        return {};
    return base_->spans(sourceRow(row, pane), pane);
}

std::vector<InlineCaret> CollapsedSpanSource::carets(std::int64_t row, DiffPane pane)
{
    if (!base_)
        return {};
    return base_->carets(sourceRow(row, pane), pane);
}

} // namespace tavlon
