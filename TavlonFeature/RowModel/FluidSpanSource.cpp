/*
 * Translates a fluid row into its side-by-side row through the alignment and puts the question to
 * the base source with that row. The pane passes through unchanged, since it picks both the file
 * whose line is looked up and the side answered for.
 */
#include "RowModel/FluidSpanSource.h"

namespace tavlon {

FluidSpanSource::FluidSpanSource(std::shared_ptr<InlineSpanSource> base, std::shared_ptr<const AlignmentMap> alignment)
    : base_(std::move(base))
    , alignment_(std::move(alignment))
{
}

std::vector<InlineSpan> FluidSpanSource::spans(std::int64_t row, DiffPane pane)
{
    if (!base_ || !alignment_ || row < 0)
        return {};
    const std::optional<std::int64_t> aligned = alignment_->row(row, pane);
    return aligned ? base_->spans(*aligned, pane) : std::vector<InlineSpan> {};
}

std::vector<InlineCaret> FluidSpanSource::carets(std::int64_t row, DiffPane pane)
{
    if (!base_ || !alignment_ || row < 0)
        return {};
    const std::optional<std::int64_t> aligned = alignment_->row(row, pane);
    return aligned ? base_->carets(*aligned, pane) : std::vector<InlineCaret> {};
}

} // namespace tavlon
